// verbal_driver.cc - the expression finder over lines of UTF-8 text: each
// line is written back with every expression replaced by its words. Used to
// score the finder on its own and to read what it changes in real text.
//
//   verbal_driver [--changes] < in.txt > out.txt
//
// --changes writes only the lines that changed, before and after, and the
// count of expressions of each class on the standard error stream.
// Characters outside Windows-1252 are passed through unread.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "lexicon/verbal_utf8.h"

int main(int argc, char **argv) {
    const bool changes = argc > 1 && strcmp(argv[1], "--changes") == 0;
    unsigned counts[VB_CLASS_COUNT] = {};
    std::string line, cp;
    while (std::getline(std::cin, line)) {
        if (!lexdata::toCp1252(line, &cp)) {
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
