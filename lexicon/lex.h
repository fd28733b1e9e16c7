// lex.h - the two packed word lists (abbreviations, spelled characters) and
// their lookups.
//
// A key's first byte selects a group, the other bytes become short codes
// (6 bits for abbreviations, 4 for spelling keys) packed most significant bit
// first, and the packed key is found by binary search among the entries of
// its length and group. The tables are generated at build time from the word
// lists in lexicon/data. Positions passed to the lookups are 1-based and
// inclusive.
#ifndef KORAVEL_LEXICON_LEX_H
#define KORAVEL_LEXICON_LEX_H

#include <cstdint>

constexpr int LEX_WORK_BYTES = 40;

// Work record of one caller; carries nothing between lookups but found and
// lastWritten.
struct LexWork {
    uint8_t packed[LEX_WORK_BYTES];     // the packed key built by lexPackCodes
    uint8_t codes[LEX_WORK_BYTES];      // codes of the key bytes after the first
    uint8_t expansion[LEX_WORK_BYTES];  // spelling only: replacement being expanded
    int16_t lastWritten;                // spelling only: 0-based end of the written replacement
    char *text;                         // the text that holds the key
    uint8_t found;                      // result of the last lookup
};

void lexPackCodes(LexWork *work, int width, int n);
int lexIsKeyText(const LexWork *work, int first, int last);  // 0-based, inclusive
// 1 when text[first..last] is a listed abbreviation; positions unchanged.
int lexFindAbbrev(LexWork *work, int16_t *first, int16_t *last);
// 1 when text[first..last] is a spelling key; text from first then holds the
// replacement (padded with '~' to the key's length) and *last its end.
int lexFindSpelled(LexWork *work, int16_t *first, int16_t *last);

#endif
