// verbal-classes - what the library's expression finder says of stretches
// of text, for the verbalisation report (tools/verbalise_report.py).
//
// Each line of standard input is "FROM LIMIT HEX": a piece of Windows-1252
// text in hexadecimal and the stretch [FROM, LIMIT) of it to look in (the
// rest is context). Each line of standard output is the class of the first
// expression found there and its words ("cardinal\tdouze"), or "none".
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "lexicon/verbal.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int main() {
    std::string line;
    char words[VB_WORDS_MAX];
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        uint32_t from = 0, limit = 0;
        std::string hex;
        in >> from >> limit >> hex;
        std::string text;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0) break;
            text += static_cast<char>(hi * 16 + lo);
        }
        VbMatch match{};
        uint32_t length = static_cast<uint32_t>(text.size());
        if (limit > length) limit = length;
        if (from > limit) from = limit;
        if (!in.fail() && vbFind(text.data(), length, from, limit, words, sizeof words, &match))
            std::cout << vbClassName(match.kind) << '\t' << std::string(words, match.wordsLen) << '\n';
        else
            std::cout << "none\n";
    }
    return 0;
}
