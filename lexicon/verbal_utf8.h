// verbal_utf8.h - UTF-8 and Windows-1252 for the finder's tests and driver,
// and the whole-text replacement they both use. Not part of the library.
#pragma once

#include <cstdint>
#include <string>

#include "lexicon/lexdata_test.h"
#include "lexicon/verbal.h"

namespace verbaltext {

// Windows-1252 to UTF-8 (bytes the code page lacks become U+FFFD).
inline std::string toUtf8(const std::string &cp) {
    std::string out;
    for (char ch : cp) {
        const auto b = static_cast<uint8_t>(ch);
        uint32_t u = b;
        if (b >= 0x80 && b < 0xA0) u = lexdata::HIGH_BLOCK[b - 0x80] ? lexdata::HIGH_BLOCK[b - 0x80] : 0xFFFD;
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// Every expression of a Windows-1252 text replaced by its words, as the
// pass does it: one search after another from the end of the last match.
// counts, when given, gets one more for the class of each match.
inline std::string replaceAll(const std::string &cp, unsigned *counts = nullptr) {
    std::string out;
    char words[VB_WORDS_MAX];
    uint32_t at = 0;
    const auto n = static_cast<uint32_t>(cp.size());
    VbMatch m{};
    while (at < n && vbFind(cp.data(), n, at, n, words, VB_WORDS_MAX, &m)) {
        out.append(cp, at, m.start - at);
        out.append(words, m.wordsLen);
        if (counts) counts[m.kind]++;
        at = m.start + m.length;
    }
    out.append(cp, at, std::string::npos);
    return out;
}

}  // namespace verbaltext
