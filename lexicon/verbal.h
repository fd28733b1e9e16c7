// verbal.h - finding the expressions a French reader says as words, and
// writing those words.
//
// A pure function over Windows-1252 text: it allocates nothing, keeps no
// state between calls and reads no data but the module's constant tables.
// It finds numbers, dates, times, amounts, measures, ordinals, fractions,
// roman numerals, symbols and abbreviations in a stretch of normalised text
// and writes, for one expression at a time, the words that are spoken for
// it. Which stretches may be read (the reading mode, spelled regions,
// verbatim sections, addresses, text the dictionary replaced, embedded
// commands) and how the marks follow a replacement is the caller's concern
// (segment/verbalise.h).
#pragma once

#include <cstdint>

// What kind of expression was found; counted by the callers' reports.
enum VbClass : uint8_t {
    VB_CARDINAL = 0,   // 12, 1 200, -5
    VB_DECIMAL,        // 3,14
    VB_PERCENT,        // 5 %, 3 ‰
    VB_ORDINAL,        // 1er, 2e, XIVe
    VB_FRACTION,       // 1/2, 3/4
    VB_DATE,           // 02/03/2003, le 1er mai 2024
    VB_TIME,           // 8 h 15, 9h30, 14:30
    VB_MONEY,          // 3,50 €, $ 10, 20 CHF
    VB_MEASURE,        // 130 km/h, 10 m², 32 °C
    VB_TELEPHONE,      // 01 23 45 67 89
    VB_ROMAN,          // Louis XIV, XIXe siècle
    VB_SYMBOL,         // ± × ÷ © ® ™ § ² ³ µ ° & + =
    VB_ABBREVIATION,   // M. Dupont, Mme, cf., etc.
    VB_CLASS_COUNT
};

// One expression found by vbFind.
struct VbMatch {
    uint32_t start;     // offset of the expression's first byte in text
    uint32_t length;    // bytes of the expression in text (at least 1)
    uint32_t wordsLen;  // bytes written to words, without a NUL
    VbClass kind;       // what was found
};

// The room a caller gives vbFind for the words of one expression; an
// expression whose words would not fit is not reported.
constexpr uint32_t VB_WORDS_MAX = 512;

// Finds the first expression that starts at or after offset from and ends at
// or before offset limit in text[0, length), and writes its words (Windows-
// 1252, no NUL, at most capacity bytes) into words. Bytes of text outside
// [from, limit) are read as context only (a capital after "M.", "siècle"
// after a roman numeral) and never belong to a match. Requires from <= limit
// <= length. Returns 1 with *match filled when one is found, 0 when the
// stretch holds none.
//
// The bounds only narrow what is reported: a stretch that holds no
// expression holds none in any part of it, and a search from the end of one
// match finds the next.
int vbFind(const char *text, uint32_t length, uint32_t from, uint32_t limit, char *words,
           uint32_t capacity, VbMatch *match);

// The name of a class for reports ("cardinal", "date", ...).
const char *vbClassName(VbClass kind);
