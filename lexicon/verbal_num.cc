// verbal_num.cc - the French number speller: cardinals, ordinals and the
// denominators of fractions, written into a fixed buffer.
#include "lexicon/verbal_num.h"

#include <cstring>

#include "lexicon/verbal_data.h"

// Spells French cardinals, ordinals and fraction denominators into a caller's buffer, and searches
// the sorted word tables. Output goes through vbPutBytes, which writes a piece whole or not at all
// and, after the first piece that does not fit, ignores the later ones, so a caller can test ok
// once at the end. A cardinal is built from groups of three digits; an ordinal is that cardinal
// with its last word rewritten in the buffer; a denominator above four is an ordinal.
void vbPutBytes(VbOut *out, const char *s, uint32_t n) {
    if (!out->ok) return;
    // Comparing n with the room left avoids the wrap that len + n could cause; it relies on len
    // never exceeding cap.
    if (n > out->cap - out->len) {
        out->ok = 0;
        return;
    }
    memcpy(out->buf + out->len, s, n);
    out->len += n;
}

void vbPut(VbOut *out, const char *s) { vbPutBytes(out, s, static_cast<uint32_t>(strlen(s))); }

void vbPutChar(VbOut *out, char c) { vbPutBytes(out, &c, 1); }

void vbSpace(VbOut *out) {
    if (out->len > 0 && out->buf[out->len - 1] != ' ') vbPutChar(out, ' ');
}

// The index arithmetic below rests on these counts: units reach 19, the tens digit 8, and g - 2
// reaches 3.
static_assert(VB_NUM_SMALL_COUNT == 20 && VB_NUM_TENS_COUNT == 9 && VB_NUM_LARGE_COUNT == 4,
              "the number words: 0 to 19, the tens to 80, four multipliers");

namespace {

// Below one hundred. final: nothing follows in the number (or a noun
// multiplier follows), so "quatre-vingts" takes its s.
void below100(VbOut *out, uint32_t n, bool final, VbGender gender) {
    const uint16_t *small = VB_NUM_SMALL;  // 0..19
    if (n < 20) {
        if (n == 1 && gender == VB_FEMININE) vbPut(out, "une");
        else vbPut(out, vbWord(small[n]));
        return;
    }
    uint32_t ten = n / 10, unit = n % 10;
    // Seventies and nineties count on from sixty and eighty: 71 becomes ten 6 with unit 11, 97
    // becomes ten 8 with unit 17.
    if (ten == 7 || ten == 9) {
        ten--;
        unit += 10;
    }
    vbPut(out, vbWord(VB_NUM_TENS[ten]));  // vingt .. soixante, quatre-vingt
    if (ten == 8 && unit == 0) {
        if (final) vbPutChar(out, 's');
        return;
    }
    if (unit == 0) return;
    // 21 and 71 take "et"; 81 and 91 take the hyphen.
    if ((unit == 1 || unit == 11) && ten != 8) {
        vbPut(out, " et ");
    } else {
        vbPutChar(out, '-');
    }
    if (unit == 1 && gender == VB_FEMININE) vbPut(out, "une");
    else vbPut(out, vbWord(small[unit]));
}

// Below one thousand; n > 0.
void below1000(VbOut *out, uint32_t n, bool final, VbGender gender) {
    const uint32_t hundreds = n / 100, rest = n % 100;
    if (hundreds) {
        // One hundred is a bare "cent", without "un".
        if (hundreds > 1) {
            vbPut(out, vbWord(VB_NUM_SMALL[hundreds]));
            vbPutChar(out, ' ');
        }
        vbPut(out, vbWord(VB_NUM_HUNDRED_WORD[0]));
        // 200 gives "deux cents", 201 "deux cent un", and 200 000 "deux cent mille" because the
        // thousands group passes final as false.
        if (hundreds > 1 && rest == 0 && final) vbPutChar(out, 's');
        if (rest == 0) return;
        vbPutChar(out, ' ');
    }
    below100(out, rest, final, gender);
}

}  // namespace

void vbSpellCardinal(VbOut *out, uint64_t n, VbGender gender) {
    if (n == 0) {
        vbPut(out, vbWord(VB_NUM_SMALL[0]));
        return;
    }
    // Groups of three digits from the highest: 10^15 .. 10^0.
    uint32_t groups[6];
    uint64_t m = n;
    // Six groups cover exactly the numbers below 10^18; higher digits would be dropped without a
    // sign.
    for (int g = 0; g < 6; g++) {
        groups[g] = static_cast<uint32_t>(m % 1000);
        m /= 1000;
    }
    bool first = true;
    for (int g = 5; g >= 2; g--) {
        const uint32_t k = groups[g];
        if (!k) continue;
        if (!first) vbPutChar(out, ' ');
        first = false;
        // The large multipliers are masculine nouns, so the count before them ignores the caller's
        // gender and keeps its plural s: "deux cents millions".
        below1000(out, k, true, VB_MASCULINE);
        vbPutChar(out, ' ');
        vbPut(out, vbWord(VB_NUM_LARGE[g - 2]));  // million, milliard, billion, billiard
        if (k > 1) vbPutChar(out, 's');
    }
    if (groups[1]) {
        if (!first) vbPutChar(out, ' ');
        first = false;
        if (groups[1] > 1) {
            below1000(out, groups[1], false, VB_MASCULINE);
            vbPutChar(out, ' ');
        }
        vbPut(out, vbWord(VB_NUM_THOUSAND_WORD[0]));
    }
    if (groups[0]) {
        if (!first) vbPutChar(out, ' ');
        // Only this last group agrees with the noun: 21001 in the feminine is "vingt et un mille
        // une".
        below1000(out, groups[0], true, gender);
    }
}

namespace {

// Turns the last word written into its ordinal.
void ordinalOfLastWord(VbOut *out) {
    // After an overflow the buffer may end at any word of the number, so its end must not be
    // rewritten.
    if (!out->ok) return;
    uint32_t end = out->len;
    // "cents", "vingts", "millions"... lose their plural.
    if (end > 0 && out->buf[end - 1] == 's') {
        // Stopping at a hyphen too isolates "vingts" in "quatre-vingts", which then loses its s:
        // "quatre-vingtième".
        uint32_t w = end - 1;
        while (w > 0 && out->buf[w - 1] != ' ' && out->buf[w - 1] != '-') w--;
        // "trois", "six", "onze"... keep their s: only the multipliers drop it.
        const uint32_t n = end - 1 - w;
        const char *word = out->buf + w;
        if ((n == 4 && memcmp(word, "cent", 4) == 0) || (n == 5 && memcmp(word, "vingt", 5) == 0) ||
            (n >= 7 && memcmp(word, "million", 7) == 0) || (n >= 8 && memcmp(word, "milliard", 8) == 0) ||
            (n >= 7 && memcmp(word, "billion", 7) == 0) || (n >= 8 && memcmp(word, "billiard", 8) == 0)) {
            out->len = --end;
        }
    }
    // Read after the plural is gone, so "cents" is judged by its t. The buffer cannot be empty
    // here, as a cardinal that fitted has at least one word.
    const char last = out->buf[end - 1];
    if (last == 'e') {
        out->len = --end;  // quatre, onze, trente, mille
    } else if (last == 'q') {
        vbPutChar(out, 'u');  // cinq
    } else if (last == 'f') {
        out->buf[end - 1] = 'v';  // neuf
    }
    vbPut(out, "i\xE8me");
}

}  // namespace

void vbSpellOrdinal(VbOut *out, uint64_t n, VbGender gender) {
    if (n == 1) {
        vbPut(out, gender == VB_FEMININE ? "premi\xE8re" : "premier");
        return;
    }
    // The cardinal writes no "un" before "mille" ("millième"); "un million"
    // keeps it ("un millionième").
    vbSpellCardinal(out, n, VB_MASCULINE);
    ordinalOfLastWord(out);
}

void vbSpellDenominator(VbOut *out, uint64_t n, int plural) {
    if (n == 2) {
        vbPut(out, "demi");
    } else if (n == 3) {
        vbPut(out, "tiers");
        // Returns before the plural step because "tiers" already ends in s.
        return;
    } else if (n == 4) {
        vbPut(out, "quart");
    } else {
        vbSpellOrdinal(out, n, VB_MASCULINE);
    }
    if (plural) vbPutChar(out, 's');
}

const VbEntry *vbLookup(const VbEntry *table, const uint16_t *slice, const char *s, uint32_t n) {
    const auto first = static_cast<uint8_t>(s[0]);
    // Bounds the half-open range [lo, hi) of keys sharing the first byte; byte 255 reads
    // slice[256], so the slice needs 257 entries.
    uint32_t lo = slice[first], hi = slice[first + 1];
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const VbEntry &e = table[mid];
        const uint32_t common = e.keyLen < n ? e.keyLen : n;
        // Bytes compare as unsigned to match the table's order; with signed char, accented letters
        // would sort before ASCII and the search would miss keys.
        const auto *k = reinterpret_cast<const uint8_t *>(vbWord(e.key));
        const auto *w = reinterpret_cast<const uint8_t *>(s);
        uint32_t x = 0;
        while (x < common && k[x] == w[x]) x++;
        // When the common bytes are equal the shorter key sorts first: against "abc", the key "ab"
        // gives -1 and the search moves right.
        int c = x < common ? (k[x] < w[x] ? -1 : 1) : e.keyLen < n ? -1 : e.keyLen > n ? 1 : 0;
        if (c == 0) return &e;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}
