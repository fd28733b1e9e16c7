// verbal_num.h - the French number speller and the word writer of the
// expression finder (lexicon/verbal.cc).
//
// Numbers are written in the traditional spelling: hyphens between tens and
// units below one hundred ("quatre-vingt-dix-sept"), "et" without hyphens
// ("vingt et un", "soixante et onze"), spaces around "cent", "mille" and the
// large multipliers, the plural "cents" and "quatre-vingts" at the end of a
// number and before "millions", "milliards" and the like, never before "mille".
#pragma once

#include <cstdint>

// A fixed buffer that words are appended to; once it overflows, ok is 0 and
// the words are dropped by the caller.
struct VbOut {
    char *buf;      // the caller's buffer
    uint32_t cap;   // its size in bytes
    uint32_t len;   // bytes written
    int ok;         // 0 once something did not fit
};

void vbPut(VbOut *out, const char *s);
void vbPutBytes(VbOut *out, const char *s, uint32_t n);
void vbPutChar(VbOut *out, char c);
// A space unless the output is empty or already ends in one.
void vbSpace(VbOut *out);

// The largest number spelled: below 10^18 (trillions are "trillions").
constexpr uint64_t VB_NUMBER_LIMIT = 1000000000000000000ULL;

// Grammatical gender of what the number counts: "vingt et une heures".
enum VbGender : uint8_t { VB_MASCULINE = 0, VB_FEMININE = 1 };

// Writes n (below VB_NUMBER_LIMIT) in words.
void vbSpellCardinal(VbOut *out, uint64_t n, VbGender gender);
// Writes the ordinal of n (at least 1): "premier"/"première", "deuxième",
// "vingt et unième", "centième", "millième", "un millionième".
void vbSpellOrdinal(VbOut *out, uint64_t n, VbGender gender);
// Writes the denominator of a fraction: "demi", "tiers", "quart", else the
// ordinal; plural adds "s" (except "tiers").
void vbSpellDenominator(VbOut *out, uint64_t n, int plural);
