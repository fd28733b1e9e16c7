// dict.cc - loading the user dictionary and answering lookups.
#include "tools/koravel-host/dict.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/koravel-host/guard.h"

namespace khost {
namespace {

// Loads a user dictionary into a map keyed by Windows-1252 bytes and answers token lookups from
// it. dictLoad opens the path for dictRead, which converts and checks a line before storing it;
// dictLookup hands the entry it finds, or null, to dictAnswer, which copies it out and applies the
// capital rule. That rule depends on dict.asked, kept between calls, so one token's questions must
// come in order, without another token's in between.
bool isUpper1252(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7) || b == 0x8A || b == 0x8C ||
           b == 0x8E || b == 0x9F;
}

bool isLower1252(uint8_t b) {
    // ß (0xDF) is left out because it has no one-byte capital, and 0xF7 because it is the division
    // sign.
    return (b >= 'a' && b <= 'z') || (b >= 0xE0 && b != 0xF7) || b == 0x9A || b == 0x9C || b == 0x9E;
}

uint8_t lower1252(uint8_t b) {
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) return static_cast<uint8_t>(b + 0x20);
    // Š, Œ and Ž lie 0x10 below their small letters, not 0x20: 0x8C becomes 0x9C.
    if (b == 0x8A || b == 0x8C || b == 0x8E) return static_cast<uint8_t>(b + 0x10);
    if (b == 0x9F) return 0xFF;
    return b;
}

uint8_t upper1252(uint8_t b) {
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) return static_cast<uint8_t>(b - 0x20);
    if (b == 0x9A || b == 0x9C || b == 0x9E) return static_cast<uint8_t>(b - 0x10);
    if (b == 0xFF) return 0x9F;
    return b;
}

bool isWord1252(uint8_t b) {
    return (b >= '0' && b <= '9') || isUpper1252(b) || isLower1252(b) || b == 0xDF || b == 0xAA ||
           b == 0xB5 || b == 0xBA;
}

// Where token stands in first, as one of the forms the module asks for the
// same token (see dict.h): its start in first, or -1 when it is another token.
long formStart(const std::string &first, const std::string &token) {
    size_t lead = 0;
    while (lead < first.size() && !isWord1252(static_cast<uint8_t>(first[lead]))) ++lead;
    // With first "«Mme," and token "mme", start 0 fails on the quote mark; lead is 1, the letters
    // match there and 1 is returned.
    for (size_t start : {size_t{0}, lead}) {
        if (start + token.size() > first.size()) continue;
        bool same = true;
        for (size_t i = 0; same && i < token.size(); ++i)
            same = lower1252(static_cast<uint8_t>(first[start + i])) == lower1252(static_cast<uint8_t>(token[i]));
        // What is left of first may hold no word byte: "Mmes" against "mme" leaves "s", so it is
        // another token.
        for (size_t i = start + token.size(); same && i < first.size(); ++i)
            same = first[i] == '.' || !isWord1252(static_cast<uint8_t>(first[i]));
        if (same) return static_cast<long>(start);
    }
    return -1;
}

}  // namespace

int dictLoad(Dictionary &dict, const std::string &path, InputEncoding encoding, std::string &error) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open dictionary '" + path + "': " + std::strerror(errno);
        return -1;
    }
    int status = dictRead(dict, file, path, encoding, error);
    std::fclose(file);
    return status;
}

int dictRead(Dictionary &dict, std::FILE *file, const std::string &path, InputEncoding encoding, std::string &error) {
    std::string line, token, replacement;
    unsigned long number = 0;
    size_t total = 0;
    int status = 0;
    for (bool more = true; more && status == 0;) {
        line.clear();
        int c;
        // Stops one byte past the limit, so an endless line is refused below after 4097 bytes
        // instead of filling memory.
        while ((c = std::fgetc(file)) != EOF && c != '\n' && line.size() <= GUARD_DICT_LINE)
            line += static_cast<char>(c);
        more = c != EOF;
        if (!more && line.empty()) break;
        ++number;
        std::string where = path + ":" + std::to_string(number) + ": ";
        // The added byte stands for the newline, so a file of empty lines reaches the limit too.
        total += line.size() + 1;
        if (line.size() > GUARD_DICT_LINE || total > GUARD_DICT_LIMIT) {
            error = where + (line.size() > GUARD_DICT_LINE
                                 ? "a line longer than " + std::to_string(GUARD_DICT_LINE) + " bytes"
                                 : "the dictionary is longer than " + std::to_string(GUARD_DICT_LIMIT >> 20) + " MB");
            status = -1;
            break;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) {
            error = where + "expected a token, a tab and its replacement";
            status = -1;
        } else if (convertText(line.substr(0, tab), encoding, token, error) != 0 ||
                   convertText(line.substr(tab + 1), encoding, replacement, error) != 0) {
            error = where + error;
            status = -1;
        } else if (token.size() > kMaxToken || replacement.size() > kMaxReplacement) {
            // Both limits count converted bytes: é takes two in UTF-8 but one here.
            error = where + "token longer than " + std::to_string(kMaxToken) +
                    " or replacement longer than " + std::to_string(kMaxReplacement) + " bytes";
            status = -1;
        } else if (token.find('\0') != std::string::npos || replacement.find('\0') != std::string::npos) {
            error = where + "a NUL byte";
            status = -1;
        } else {
            // Entries stored before a faulty line stay in dict even though -1 is returned.
            dict.entries[token] = replacement;
        }
    }
    // fgetc gives EOF for a read error as well as for the end, so ferror has to tell a cut-off
    // file from a whole one.
    if (status == 0 && std::ferror(file)) {
        error = "cannot read dictionary '" + path + "': " + std::strerror(errno);
        status = -1;
    }
    return status;
}

int32_t dictLookup(Dictionary &dict, const char *token, char *out, int32_t *length) {
    auto found = dict.entries.find(token);
    return dictAnswer(dict, token, found == dict.entries.end() ? nullptr : &found->second, out, length);
}

int32_t dictAnswer(Dictionary &dict, const char *token, const std::string *replacement, char *out,
                   int32_t *length) {
    ++dict.lookups;
    std::string asked = token;
    long start = dict.asked.empty() ? -1 : formStart(dict.asked, asked);
    if (start < 0) {
        dict.asked = asked;
        start = 0;
    }
    // On a miss out and *length stay untouched, and dict.asked is kept for the token's next form.
    if (!replacement) return -1;
    ++dict.hits;
    // Relies on the replacement having at most kMaxReplacement (767) bytes, which with the NUL
    // fits the 1024 of out.
    std::memcpy(out, replacement->data(), replacement->size());
    out[replacement->size()] = '\0';
    *length = static_cast<int32_t>(replacement->size());
    // start skips leading punctuation, so "«Mme," gives M; for an empty token index 0 reads the
    // string's terminating NUL, which is no capital.
    uint8_t first = static_cast<uint8_t>(dict.asked[static_cast<size_t>(start)]);
    if (*length > 0 && isUpper1252(first) && isLower1252(static_cast<uint8_t>(out[0])))
        out[0] = static_cast<char>(upper1252(static_cast<uint8_t>(out[0])));
    dict.asked.clear();  // the next question is about another token
    return 1;
}

}  // namespace khost
