// lexdata_test.h - reads the word lists of lexicon/data for the tests, on
// their own terms: UTF-8 decoded and converted to Windows-1252 here, apart
// from the generator, so that a fault in either shows.
#ifndef KORAVEL_LEXICON_LEXDATA_TEST_H
#define KORAVEL_LEXICON_LEXDATA_TEST_H

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace lexdata {

// Windows-1252 0x80-0x9F as Unicode; 0 where the code page has no character.
constexpr uint16_t HIGH_BLOCK[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// UTF-8 to Windows-1252; false when a character has no byte there.
inline bool toCp1252(const std::string &utf8, std::string *out) {
    out->clear();
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = c;
        int more = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        if (more) cp = c & (0x3F >> more);
        if (more && i + more >= utf8.size()) return false;
        for (int k = 1; k <= more; k++) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += more + 1;
        int byte = -1;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) byte = static_cast<int>(cp);
        for (int k = 0; k < 32 && byte < 0; k++)
            if (HIGH_BLOCK[k] == cp && cp != 0) byte = 0x80 + k;
        if (byte < 0) return false;
        out->push_back(static_cast<char>(byte));
    }
    return true;
}

// The entry lines of a list (comments and blank lines left out), in UTF-8.
inline std::vector<std::string> lines(const std::string &name) {
    std::vector<std::string> out;
    std::ifstream in(std::string(KORAVEL_LEXICON_DATA) + "/" + name);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

}  // namespace lexdata

#endif
