// verbal_driver.cc - the expression finder over lines of UTF-8 text: each
// line is written back with every expression replaced by its words. Used to
// score the finder on its own and to read what it changes in real text.
//
//   verbal_driver [--changes] < in.txt > out.txt
//
// --changes writes only the lines that changed, before and after, and the
// count of expressions of each class on the standard error stream.
// The modifier letters that write ordinal endings and titles ("1ᵉʳ", "Mᵐᵉ")
// become plain letters first, as the reference host's best fit makes them;
// lines with other characters outside Windows-1252 are passed through unread.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "lexicon/verbal_utf8.h"

namespace {

// Modifier and superscript letters outside Windows-1252, as plain letters.
std::string plainLetters(const std::string &line) {
    static const struct {
        const char *from, *to;
    } kMap[] = {
        {"\u1D49", "e"}, {"\u02B3", "r"}, {"\u02E2", "s"}, {"\u1D48", "d"}, {"\u207F", "n"},
        {"\u1D50", "m"}, {"\u02E1", "l"}, {"\u1D52", "o"}, {"\u1D57", "t"}, {"\u1D43", "a"},
    };
    std::string out = line;
    for (const auto &m : kMap)
        for (size_t p; (p = out.find(m.from)) != std::string::npos;) out.replace(p, strlen(m.from), m.to);
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    const bool changes = argc > 1 && strcmp(argv[1], "--changes") == 0;
    unsigned counts[VB_CLASS_COUNT] = {};
    std::string line, cp;
    while (std::getline(std::cin, line)) {
        if (!lexdata::toCp1252(plainLetters(line), &cp)) {
            if (!changes) std::cout << line << '\n';
            continue;
        }
        const std::string said = verbaltext::replaceAll(cp, counts);
        if (!changes) {
            std::cout << verbaltext::toUtf8(said) << '\n';
        } else if (said != cp) {
            std::cout << "- " << line << "\n+ " << verbaltext::toUtf8(said) << '\n';
        }
        std::cout.flush();
    }
    if (changes)
        for (int k = 0; k < VB_CLASS_COUNT; k++)
            fprintf(stderr, "%s\t%u\n", vbClassName(static_cast<VbClass>(k)), counts[k]);
    return 0;
}
