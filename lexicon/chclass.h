// chclass.h - Windows-1252 letter classes and lower-casing for matched text.
//
// Pure functions of the low 8 bits of their argument; truth values are 1 or 0.
// The scanner's own pattern classes are separate (they live in the rule set).
//
// Letters are exactly the Latin letters of the code page: ASCII a-z and A-Z,
// the accented blocks 0xC0-0xFF without the multiplication and division
// signs, and the few letters of 0x80-0x9F that have a case (f-hook, S and OE
// with their lower-case forms, Y-diaeresis). Z-caron, the ordinal indicators
// and the micro sign are deliberately not letters here.
//
// Inline comparisons, usable at compile time: the dictionary lookup, which
// lower-cases and trims every token, builds its 256-byte tables from them
// once (rules/lookup.cc); the other callers test a byte at a time, where a
// call per byte would cost more than the comparisons.
#ifndef KORAVEL_LEXICON_CHCLASS_H
#define KORAVEL_LEXICON_CHCLASS_H

#include <cstdint>

constexpr int chIsLower(int c) {
    const int b = c & 0xFF;
    if (b >= 0x61 && b <= 0x7A) return 1;
    if (b == 0x83 || b == 0x9A || b == 0x9C || b == 0xDF) return 1;
    if (b >= 0xE0 && b <= 0xFF && b != 0xF7) return 1;
    return 0;
}

constexpr int chIsUpper(int c) {
    const int b = c & 0xFF;
    if (b >= 0x41 && b <= 0x5A) return 1;
    if (b == 0x8A || b == 0x8C || b == 0x9F) return 1;
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return 1;
    return 0;
}

// A letter, a digit, '.' or '+'.
constexpr int chIsWordChar(int c) {
    const int b = c & 0xFF;
    if (chIsLower(b) || chIsUpper(b)) return 1;
    return (b >= 0x30 && b <= 0x39) || b == 0x2E || b == 0x2B;
}

constexpr int chToLower(int c) {
    const int b = c & 0xFF;
    if ((b >= 0x41 && b <= 0x5A) || (b >= 0xC0 && b <= 0xD6) || (b >= 0xD8 && b <= 0xDE))
        return b + 0x20;
    if (b == 0x8A || b == 0x8C) return b + 0x10;
    if (b == 0x9F) return 0xFF;
    return b;
}

#endif
