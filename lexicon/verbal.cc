// verbal.cc - the expression finder: where a stretch of normalised text holds
// a number, date, time, amount, measure, ordinal, fraction, roman numeral,
// symbol or abbreviation, and the words a French reader says for it.
//
// One pass from the start of the stretch: a 256-entry class table lets the
// loop step over every byte that cannot open an expression, a word that
// opens none is skipped whole, and a run of digits that is no expression is
// skipped whole, so that each byte is looked at a bounded number of times
// (the readers look ahead and behind by a word or two at most, and words
// longer than any key are not looked up). Each class has a reader that takes
// an expression at a given offset and writes its words, or takes nothing;
// at a number the readers go from the most specific (telephone numbers,
// dates, times) to the plainest (cardinals).
//
// Context decides where a form is ambiguous: a roman numeral is a number only
// after a sovereign's name, near "siècle", "chapitre" and the like, or with
// an ordinal ending; "M." is "Monsieur" only before a name; "p." is "page"
// only before a number. Elsewhere the text is left as written.
#include "lexicon/verbal.h"

#include <cstring>

#include "base/block.h"
#include "lexicon/chclass.h"
#include "lexicon/verbal_data.h"
#include "lexicon/verbal_num.h"

namespace {

// Byte classes of the finder.
enum : uint8_t {
    K_DIGIT = 0x01,   // 0-9
    K_LETTER = 0x02,  // a letter of the code page
    K_UPPER = 0x04,   // an upper-case letter
    K_SIGN = 0x08,    // a sign or symbol that may open an expression
    K_BLANK = 0x10,   // a space or a no-break space
    K_ROMAN = 0x20,   // I V X L C D M
    K_STOP = 0x40,    // a byte that may end an abbreviation's key: . ° º
    K_START = 0x80,   // a byte the search stops at (all others are skipped)
};

constexpr bool isSignByte(int b) {
    switch (b) {
    case '-': case '+': case '=': case '&': case '%': case '$':
    case 0x80:  // euro sign
    case 0x89:  // per mille sign
    case 0x99:  // trade mark sign
    case 0xA3:  // pound sign
    case 0xA5:  // yen sign
    case 0xA7:  // section sign
    case 0xA9:  // copyright sign
    case 0xAE:  // registered sign
    case 0xB0:  // degree sign
    case 0xB1:  // plus-minus sign
    case 0xB2:  // superscript two
    case 0xB3:  // superscript three
    case 0xB5:  // micro sign
    case 0xBC:  // one quarter
    case 0xBD:  // one half
    case 0xBE:  // three quarters
    case 0xD7:  // multiplication sign
    case 0xF7:  // division sign
        return true;
    default:
        return false;
    }
}

constexpr uint8_t byteClass(int b) {
    uint8_t k = 0;
    if (b >= '0' && b <= '9') k |= K_DIGIT;
    if (chIsLower(b) || chIsUpper(b)) k |= K_LETTER;
    if (chIsUpper(b)) k |= K_UPPER;
    if (b == ' ' || b == 0xA0) k |= K_BLANK;
    if (isSignByte(b)) k |= K_SIGN;
    if (b == 'I' || b == 'V' || b == 'X' || b == 'L' || b == 'C' || b == 'D' || b == 'M') k |= K_ROMAN;
    if (b == '.' || b == 0xB0 || b == 0xBA) k |= K_STOP;
    // Digits, signs and ASCII capitals may open an expression (the accented
    // capitals open no numeral nor key); a lower-case word only when it may
    // be an abbreviation's key: from the stop after it ("etc."), or for the
    // few keys without one ("bd") from its first byte. Lower-case letters and
    // blanks, most of the text, are passed over without a look at the words
    // they make.
    // A minus sign is found from the digit after it.
    if ((k & (K_DIGIT | K_SIGN | K_STOP)) && b != '-') k |= K_START;
    if ((b >= 'A' && b <= 'Z') || (chIsLower(b) && (VB_ABBREVIATIONS_FIRST[b] & 1))) k |= K_START;
    return k;
}

struct ClassTable {
    uint8_t k[256];
};

constexpr ClassTable makeClassTable() {
    ClassTable t{};
    for (int b = 0; b < 256; b++) t.k[b] = byteClass(b);
    return t;
}

constexpr ClassTable kClass = makeClassTable();

// Longest key of the word tables: longer words are never looked up.
constexpr uint32_t KEY_MAX = 40;

// The text being searched: bytes [0, length) may be read, an expression must
// lie in [from, limit) (checked once a reader has taken one).
struct Scan {
    const char *t;
    uint32_t length;
    uint32_t from;
    uint32_t limit;
};

// The byte at i, or 0 outside the text.
inline uint8_t at(const Scan &s, uint32_t i) { return i < s.length ? static_cast<uint8_t>(s.t[i]) : 0; }
inline uint8_t clsAt(const Scan &s, uint32_t i) { return kClass.k[at(s, i)]; }
// The class of the byte before i, 0 at the start of the text.
inline uint8_t clsBefore(const Scan &s, uint32_t i) { return i > 0 ? kClass.k[static_cast<uint8_t>(s.t[i - 1])] : 0; }
inline bool isDigit(const Scan &s, uint32_t i) { return clsAt(s, i) & K_DIGIT; }
inline bool isBlank(const Scan &s, uint32_t i) { return clsAt(s, i) & K_BLANK; }
inline bool isLetter(const Scan &s, uint32_t i) { return clsAt(s, i) & K_LETTER; }
inline bool isAlnum(const Scan &s, uint32_t i) { return clsAt(s, i) & (K_LETTER | K_DIGIT); }
inline bool isApostrophe(uint8_t b) { return b == '\'' || b == 0x92; }

// The end of the run of letters from i.
uint32_t lettersEnd(const Scan &s, uint32_t i) {
    while (i < s.length && (kClass.k[static_cast<uint8_t>(s.t[i])] & K_LETTER)) i++;
    return i;
}

// Looks the bytes [a, b) up in a table.
const VbEntry *lookup(const VbEntry *table, const uint16_t *slice, const Scan &s, uint32_t a, uint32_t b) {
    if (b <= a || b - a > KEY_MAX) return nullptr;
    return vbLookup(table, slice, s.t + a, b - a);
}
#define VB_FIND(TABLE, s, a, b) lookup(TABLE, TABLE##_SLICE, s, a, b)

// The word after one blank at k: [*a, *b), or false.
bool wordAfter(const Scan &s, uint32_t k, uint32_t *a, uint32_t *b) {
    if (!isBlank(s, k) || !isLetter(s, k + 1)) return false;
    *a = k + 1;
    *b = lettersEnd(s, k + 1);
    return true;
}

// The word before one blank before i: [*a, *b), or false.
bool wordBefore(const Scan &s, uint32_t i, uint32_t *a, uint32_t *b) {
    if (i < 2 || !(clsBefore(s, i) & K_BLANK) || !(clsBefore(s, i - 1) & K_LETTER)) return false;
    uint32_t p = i - 1;
    while (p > 0 && (clsBefore(s, p) & K_LETTER) && i - 1 - p <= KEY_MAX) p--;
    *a = p;
    *b = i - 1;
    return true;
}

bool wordIs(const Scan &s, uint32_t a, uint32_t b, const char *w) {
    const size_t n = strlen(w);
    return b - a == n && memcmp(s.t + a, w, n) == 0;
}

// ---------------------------------------------------------------- numbers

// A number as written: its value and where it ends.
struct Number {
    uint64_t value;   // the value (below 10^18)
    uint32_t start;   // offset of its first digit
    uint32_t end;     // offset after its last digit
    uint32_t digits;  // digits written, separators left out
    uint8_t grouped;  // 1 when written in groups of three
    uint8_t lead;     // leading zeros (a "0" alone has none)
};

// Reads an unsigned number at i (a digit): a run of digits, or groups of
// three after a first group of one to three, all set off by the same
// separator (a space, a no-break space or a full stop). grouping 0 reads the
// run alone. False for more than 18 digits.
bool readNumber(const Scan &s, uint32_t i, Number *n, bool grouping = true) {
    uint32_t j = i;
    uint64_t v = 0;
    while (isDigit(s, j)) {
        if (j - i >= 18) return false;
        v = v * 10 + static_cast<uint8_t>(s.t[j] - '0');
        j++;
    }
    n->start = i;
    n->lead = 0;
    while (n->lead + 1u < j - i && s.t[i + n->lead] == '0') n->lead++;
    n->digits = j - i;
    n->grouped = 0;
    if (grouping && j - i <= 3 && s.t[i] != '0') {
        uint8_t sep = 0;
        for (;;) {
            const uint8_t c = at(s, j);
            const bool blank = c == ' ' || c == 0xA0;
            if (!(blank || c == '.')) break;
            const uint8_t kind = blank ? ' ' : '.';
            if (sep && kind != sep) break;
            if (!(isDigit(s, j + 1) && isDigit(s, j + 2) && isDigit(s, j + 3)) || isDigit(s, j + 4)) break;
            if (n->digits + 3 > 18) break;
            sep = kind;
            for (uint32_t d = 1; d <= 3; d++) v = v * 10 + static_cast<uint8_t>(s.t[j + d] - '0');
            n->digits += 3;
            n->grouped = 1;
            j += 4;
        }
    }
    n->value = v;
    n->end = j;
    return true;
}

// Writes the number as said: leading zeros one by one ("007": "zéro zéro
// sept"), then the value.
void sayNumber(VbOut *out, const Number &n, VbGender g) {
    for (uint32_t z = 0; z < n.lead; z++) {
        vbSpace(out);
        vbPut(out, "z\xE9ro");
    }
    vbSpace(out);
    vbSpellCardinal(out, n.value, g);
}

// Writes digits [a, b) of a decimal part: up to three as one number with
// its leading zeros ("05": "zéro cinq", "303": "trois cent trois"), more
// in pairs ("1313": "treize treize"), a last digit alone.
void sayDigits(VbOut *out, const Scan &s, uint32_t a, uint32_t b) {
    auto group = [&](uint32_t x, uint32_t y) {
        Number n;
        readNumber(s, x, &n, false);
        n.end = y;
        n.digits = y - x;
        n.value = 0;
        for (uint32_t k = x; k < y; k++) n.value = n.value * 10 + static_cast<uint8_t>(s.t[k] - '0');
        n.lead = 0;
        while (n.lead + 1u < y - x && s.t[x + n.lead] == '0') n.lead++;
        sayNumber(out, n, VB_MASCULINE);
    };
    if (b - a <= 3) {
        group(a, b);
        return;
    }
    for (uint32_t k = a; k < b; k += 2) group(k, k + 2 <= b ? k + 2 : b);
}

// A number with its sign and decimal part.
struct Amount {
    uint32_t start;    // the sign or first digit
    uint32_t end;      // after the last digit
    Number whole;      // the part before the comma
    uint32_t fracA;    // digits after the comma: [fracA, fracB), empty if none
    uint32_t fracB;
    uint8_t minus;     // 1 after a minus sign
};

bool isMinusSign(const Scan &s, uint32_t i);
bool stopMayEnd(const Scan &s, uint32_t k);

// Reads an amount at i: a minus sign or a digit.
bool readAmount(const Scan &s, uint32_t i, Amount *a) {
    a->start = i;
    a->minus = 0;
    if (at(s, i) == '-') {
        if (!isMinusSign(s, i)) return false;
        a->minus = 1;
        i++;
    }
    if (!isDigit(s, i) || !readNumber(s, i, &a->whole)) return false;
    a->end = a->whole.end;
    a->fracA = a->fracB = a->end;
    if (at(s, a->end) == ',' && isDigit(s, a->end + 1)) {
        uint32_t k = a->end + 1;
        while (isDigit(s, k) && k - a->end <= 18) k++;
        if (isDigit(s, k)) return false;
        a->fracA = a->end + 1;
        a->fracB = k;
        a->end = k;
    }
    return true;
}

inline bool hasFraction(const Amount &a) { return a.fracB > a.fracA; }

// "plural" in French: two and more (1,5 kilomètre, 2 kilomètres).
inline bool isPlural(const Amount &a) { return a.whole.value >= 2; }

// Above one, for the plural of the nouns "million" and "milliard" (1,5
// million is "un virgule cinq millions", 0,5 million "zéro virgule cinq
// million").
bool aboveOne(const Scan &s, const Amount &a) {
    if (a.minus) return false;
    if (a.whole.value >= 2) return true;
    if (a.whole.value != 1) return false;
    for (uint32_t k = a.fracA; k < a.fracB; k++)
        if (s.t[k] != '0') return true;
    return false;
}

void sayAmount(VbOut *out, const Amount &a, VbGender g) {
    if (a.minus) {
        vbSpace(out);
        vbPut(out, "moins");
    }
    sayNumber(out, a.whole, g);
}

void sayDecimal(VbOut *out, const Scan &s, const Amount &a, VbGender g) {
    sayAmount(out, a, g);
    if (hasFraction(a)) {
        vbPut(out, " virgule");
        sayDigits(out, s, a.fracA, a.fracB);
    }
}

// "de" or "d'" before a unit after a round million ("un million d'euros").
void sayOfAfterMillions(VbOut *out, const Amount &a, const char *unit) {
    if (hasFraction(a) || a.whole.value < 1000000 || a.whole.value % 1000000 != 0) {
        vbSpace(out);
        return;
    }
    const uint8_t c = static_cast<uint8_t>(unit[0]);
    const bool vowel = strchr("aeiouyh", c) != nullptr || c == 0xE9 || c == 0xE8;
    vbPut(out, vowel ? " d'" : " de ");
}

// A minus sign at i: '-' before a digit, not after a letter, a digit or a
// closing bracket (where it joins or subtracts).
bool isMinusSign(const Scan &s, uint32_t i) {
    if (at(s, i) != '-' || !isDigit(s, i + 1)) return false;
    if (i == 0) return true;
    const uint8_t p = static_cast<uint8_t>(s.t[i - 1]);
    return (kClass.k[p] & K_BLANK) || p == '(' || p == '[' || p == '\n' || p == '\t' || p == '/' || p == '=' ||
           p == ':' || p == ';' || p == 0xAB || p == '"';
}

struct Found {
    uint32_t start;
    uint32_t end;
    VbClass kind;
};

inline bool take(Found *f, uint32_t start, uint32_t end, VbClass kind) {
    f->start = start;
    f->end = end;
    f->kind = kind;
    return true;
}

// The gender of a number by the noun after it ("une fois").
VbGender genderAfter(const Scan &s, uint32_t end) {
    uint32_t a, b;
    if (wordAfter(s, end, &a, &b) && VB_FIND(VB_FEMININE_NOUNS, s, a, b)) return VB_FEMININE;
    return VB_MASCULINE;
}

// The month named by the word [a, b), 1-12, or 0.
int monthOf(const Scan &s, uint32_t a, uint32_t b) {
    for (uint32_t m = 0; m < VB_MONTHS_COUNT; m++) {
        const char *w = vbWord(VB_MONTHS[m]);
        if (wordIs(s, a, b, w)) return static_cast<int>(m) + 1;
    }
    return 0;
}

// A month name after one blank at k: its number, its end in *end.
int monthAfter(const Scan &s, uint32_t k, uint32_t *end) {
    uint32_t a, b;
    if (!wordAfter(s, k, &a, &b)) return 0;
    const int m = monthOf(s, a, b);
    if (m) *end = b;
    return m;
}

// A year of four digits after one blank at k (not followed by more digits
// or a comma and digits): its end in *end.
bool yearAfter(const Scan &s, uint32_t k, Number *y) {
    if (!isBlank(s, k) || !isDigit(s, k + 1)) return false;
    if (!readNumber(s, k + 1, y, false) || y->digits != 4 || y->lead) return false;
    return !(at(s, y->end) == ',' && isDigit(s, y->end + 1)) && !isAlnum(s, y->end);
}

void sayDay(VbOut *out, uint64_t day) {
    vbSpace(out);
    if (day == 1) vbPut(out, "premier");
    else vbSpellCardinal(out, day, VB_MASCULINE);
}

void sayMonth(VbOut *out, int month) {
    vbSpace(out);
    vbPut(out, vbWord(VB_MONTHS[month - 1]));
}

// The month named at [.., monthEnd) and a year after it if one follows:
// returns the end of the date.
uint32_t sayMonthAndYear(VbOut *out, const Scan &s, int month, uint32_t monthEnd) {
    sayMonth(out, month);
    Number y;
    if (!yearAfter(s, monthEnd, &y)) return monthEnd;
    vbSpace(out);
    vbSpellCardinal(out, y.value, VB_MASCULINE);
    return y.end;
}

// Telephone numbers: ten digits from a 0 in pairs ("01 23 45 67 89", with
// spaces, full stops or hyphens, or none), and "+33 1 23 45 67 89".
bool tryTelephone(const Scan &s, uint32_t i, VbOut *out, Found *f) {
    uint32_t k = i;
    uint32_t pairsStart = i;
    bool international = false;
    if (at(s, i) == '+') {
        // +CC then a blank and one digit, then four pairs.
        uint32_t c = i + 1;
        while (isDigit(s, c) && c - i <= 3) c++;
        if (c == i + 1 || isDigit(s, c) || !isBlank(s, c) || !isDigit(s, c + 1) || isDigit(s, c + 2)) return false;
        international = true;
        pairsStart = c + 2;
        k = c + 2;
    } else if (at(s, i) != '0' || !isDigit(s, i + 1)) {
        return false;
    } else {
        k = i + 2;
    }
    uint8_t sep = 0;
    for (int p = 0; p < 4; p++) {
        uint8_t c = at(s, k);
        if (p == 0) {
            if (c == ' ' || c == 0xA0 || c == '.' || c == '-') sep = c == 0xA0 ? ' ' : c;
            else if (!isDigit(s, k)) return false;
            else if (international) return false;
        }
        if (sep) {
            if ((c == 0xA0 ? ' ' : c) != sep) return false;
            k++;
        }
        if (!isDigit(s, k) || !isDigit(s, k + 1)) return false;
        k += 2;
    }
    if (isAlnum(s, k) || (at(s, k) == ',' && isDigit(s, k + 1)) || (sep && at(s, k) == sep && isDigit(s, k + 1)))
        return false;
    if (international) {
        vbPut(out, "plus ");
        Number cc;
        readNumber(s, i + 1, &cc, false);
        vbSpellCardinal(out, cc.value, VB_MASCULINE);
        vbPut(out, ", ");
        vbSpellCardinal(out, static_cast<uint64_t>(s.t[pairsStart - 1] - '0'), VB_MASCULINE);
    }
    for (uint32_t d = international ? pairsStart : i, n = 0; d < k;) {
        if (!isDigit(s, d)) {
            d++;
            continue;
        }
        if (international || n) vbPut(out, ", ");
        const uint8_t hi = static_cast<uint8_t>(s.t[d] - '0'), lo = static_cast<uint8_t>(s.t[d + 1] - '0');
        if (hi == 0) {
            vbPut(out, "z\xE9ro ");
            vbSpellCardinal(out, lo, VB_MASCULINE);
        } else {
            vbSpellCardinal(out, hi * 10u + lo, VB_MASCULINE);
        }
        d += 2;
        n++;
    }
    return take(f, i, k, VB_TELEPHONE);
}

const VbEntry *keyAfter(const VbEntry *table, const uint16_t *slice, const Scan &s, uint32_t k, bool blank, uint32_t *end);

// Dates in figures: dd/mm/yyyy, dd.mm.yyyy, dd-mm-yyyy (or a year of two
// digits), and dd.mm with two digits each; days lists before a month
// ("17/18 juin", "17-18-19 juin 2025").
bool tryNumericDate(const Scan &s, uint32_t i, VbOut *out, Found *f) {
    Number d, m;
    if (!readNumber(s, i, &d, false) || d.digits > 2) return false;
    const uint8_t sep = at(s, d.end);
    if (sep != '/' && sep != '.' && sep != '-') return false;
    if (!isDigit(s, d.end + 1) || !readNumber(s, d.end + 1, &m, false) || m.digits > 2) return false;
    // Days before a month name: "17/18 juin", "17-18-19 juin".
    {
        uint32_t e = m.end;
        Number last = m;
        int count = 2;
        while (at(s, e) == sep && isDigit(s, e + 1) && count < 6) {
            Number x;
            if (!readNumber(s, e + 1, &x, false) || x.digits > 2) break;
            last = x;
            e = x.end;
            count++;
        }
        uint32_t monthEnd;
        const int month = monthAfter(s, e, &monthEnd);
        if (month && d.value >= 1 && d.value <= 31 && last.value <= 31) {
            for (uint32_t k = i; k < e;) {
                Number x;
                readNumber(s, k, &x, false);
                if (x.value < 1 || x.value > 31) return false;
                sayDay(out, x.value);
                k = x.end + 1;
            }
            return take(f, i, sayMonthAndYear(out, s, month, monthEnd), VB_DATE);
        }
    }
    if (d.value < 1 || d.value > 31 || m.value < 1 || m.value > 12) return false;
    uint32_t end = m.end;
    Number y{};
    bool year = false;
    if (at(s, m.end) == sep && isDigit(s, m.end + 1)) {
        if (!readNumber(s, m.end + 1, &y, false) || (y.digits != 4 && y.digits != 2)) return false;
        year = true;
        end = y.end;
    } else if (d.digits != 2 || m.digits != 2 || (sep != '.' && !d.lead && !m.lead)) {
        // Without a year: "17.06", and "06/07" with a leading zero ("1/2",
        // "10/12" are fractions).
        return false;
    }
    if (isAlnum(s, end) || ((at(s, end) == '.' || at(s, end) == ',' || at(s, end) == sep) && isDigit(s, end + 1)))
        return false;
    if (!year) {
        // "10.05 €" is an amount written with a full stop.
        const uint32_t u = isBlank(s, end) ? end + 1 : end;
        uint32_t keyEnd;
        if (at(s, u) == '%' || keyAfter(VB_CURRENCIES, VB_CURRENCIES_SLICE, s, u, true, &keyEnd) ||
            keyAfter(VB_UNITS, VB_UNITS_SLICE, s, u, true, &keyEnd))
            return false;
    }
    sayDay(out, d.value);
    sayMonth(out, static_cast<int>(m.value));
    if (year) {
        vbSpace(out);
        if (y.digits == 2 && y.lead) sayNumber(out, y, VB_MASCULINE);
        else vbSpellCardinal(out, y.value, VB_MASCULINE);
    }
    return take(f, i, end, VB_DATE);
}

// Times: "8 h", "8 h 15", "8h15", "21h45", and "14:30" after a word that
// introduces a time ("à", "vers", "dès"...). Hours and minutes agree with
// the feminine "heure" and "minute".
bool tryTime(const Scan &s, uint32_t i, VbOut *out, Found *f) {
    Number h, m;
    if (!readNumber(s, i, &h, false) || h.digits > 2 || h.value > 24) return false;
    uint32_t k = h.end;
    bool minutes = false;
    if (at(s, k) == ':') {
        uint32_t a, b;
        bool timeWord = false;
        if (wordBefore(s, i, &a, &b)) {
            timeWord = VB_FIND(VB_TIME_WORDS, s, a, b) != nullptr;
        }
        if (!timeWord) return false;
        if (!isDigit(s, k + 1) || !readNumber(s, k + 1, &m, false) || m.digits != 2 || m.value > 59) return false;
        if (isAlnum(s, m.end) || (at(s, m.end) == ':' && isDigit(s, m.end + 1))) return false;
        minutes = true;
        k = m.end;
    } else {
        if (isBlank(s, k)) k++;
        if (at(s, k) != 'h' || isLetter(s, k + 1)) return false;
        k++;
        uint32_t mk = k;
        if (isBlank(s, mk) && isDigit(s, mk + 1)) mk++;
        if (isDigit(s, mk) && readNumber(s, mk, &m, false) && m.digits == 2 && m.value <= 59 && !isAlnum(s, m.end) &&
            !(at(s, m.end) == ',' && isDigit(s, m.end + 1))) {
            minutes = true;
            k = m.end;
        }
        // "8h5" is no time we read; "8 h 150" is "8 h" and a number.
        if (!minutes && isAlnum(s, k)) return false;
    }
    vbSpellCardinal(out, h.value, VB_FEMININE);
    vbPut(out, h.value >= 2 ? " heures" : " heure");
    if (minutes && m.value > 0) {
        vbSpace(out);
        vbSpellCardinal(out, m.value, VB_FEMININE);
        // A duration: "8 h 30 min" is "huit heures trente minutes".
        if (isBlank(s, k) && at(s, k + 1) == 'm' && at(s, k + 2) == 'i' && at(s, k + 3) == 'n' &&
            !isAlnum(s, k + 4)) {
            vbPut(out, m.value >= 2 ? " minutes" : " minute");
            k += 4;
        }
    }
    return take(f, i, k, VB_TIME);
}

// The ordinal ending at [a, b) for the value v, or none.
const VbEntry *ordinalEnding(const Scan &s, uint32_t a, uint32_t b, uint64_t v) {
    const VbEntry *e = VB_FIND(VB_ORDINAL_ENDINGS, s, a, b);
    if (!e) return nullptr;
    if ((e->flags & VB_F_ONLY1) && v != 1) return nullptr;
    if ((e->flags & VB_F_SECOND) && v != 2) return nullptr;
    if (v == 0) return nullptr;
    return e;
}

void sayOrdinal(VbOut *out, uint64_t v, uint16_t flags) {
    vbSpace(out);
    const VbGender g = (flags & VB_F_FEMININE) ? VB_FEMININE : VB_MASCULINE;
    if (flags & VB_F_SECOND) vbPut(out, g == VB_FEMININE ? "seconde" : "second");
    else vbSpellOrdinal(out, v, g);
    if (flags & VB_F_PLURAL) vbPutChar(out, 's');
}

// A unit or currency key after a number at k: the end of its key in *end.
// Keys are made of letters, the micro, degree and superscript signs, a
// slash between letters and the digits 2 and 3 after a letter.
const VbEntry *keyAfter(const VbEntry *table, const uint16_t *slice, const Scan &s, uint32_t k, bool blank, uint32_t *end) {
    uint32_t e = k;
    while (e < s.length && e - k < 12) {
        const uint8_t c = at(s, e);
        const uint8_t kc = kClass.k[c];
        if ((kc & K_LETTER) || c == 0xB5 || c == 0xB0 || c == 0xB2 || c == 0xB3 || c == 0x80 || c == '$' ||
            c == 0xA3 || c == 0xA5) {
            e++;
        } else if (c == '/' && e > k && isLetter(s, e + 1)) {
            e++;
        } else if ((c == '2' || c == '3') && e > k && isLetter(s, e - 1) && !isDigit(s, e + 1)) {
            e++;
        } else {
            break;
        }
    }
    // A key with its full stop ("fr."), then the longest key that ends where
    // a word may end (not before a letter, a digit, a hyphen or an
    // apostrophe: "2 mi-temps" has no mile).
    if (e > k && at(s, e) == '.' && !isAlnum(s, e + 1)) {
        const VbEntry *u = lookup(table, slice, s, k, e + 1);
        if (u && (blank || (u->flags & VB_F_TIGHT))) {
            *end = e + 1;
            return u;
        }
    }
    for (uint32_t x = e; x > k; x--) {
        if (isAlnum(s, x) || at(s, x) == '-' || isApostrophe(at(s, x))) continue;
        const VbEntry *u = lookup(table, slice, s, k, x);
        if (u && (blank || (u->flags & VB_F_TIGHT))) {
            *end = x;
            return u;
        }
    }
    return nullptr;
}

// The currency words for an amount ("trois euros cinquante", "vingt
// centimes", "un million d'euros").
void sayMoney(VbOut *out, const Scan &s, const Amount &a, const VbEntry *cur) {
    const VbGender g = (cur->flags & VB_F_FEMININE) ? VB_FEMININE : VB_MASCULINE;
    const char *one = vbWord(cur->one), *many = vbWord(cur->many);
    const bool cents = (cur->flags & VB_F_CENTS) && hasFraction(a) && a.fracB - a.fracA <= 2;
    if (!cents) {
        sayDecimal(out, s, a, g);
        sayOfAfterMillions(out, a, one);
        vbPut(out, isPlural(a) ? many : one);
        return;
    }
    uint32_t c = static_cast<uint8_t>(s.t[a.fracA] - '0') * 10u;
    if (a.fracB - a.fracA == 2) c += static_cast<uint8_t>(s.t[a.fracA + 1] - '0');
    if (a.whole.value == 0 && c > 0) {
        if (a.minus) vbPut(out, "moins ");
        vbSpellCardinal(out, c, VB_MASCULINE);
        vbSpace(out);
        const char *key = vbWord(cur->key);
        const VbEntry *cw = vbLookup(VB_CENTS, VB_CENTS_SLICE, key, cur->keyLen);
        if (cw) vbPut(out, c >= 2 ? vbWord(cw->many) : vbWord(cw->one));
        return;
    }
    sayAmount(out, a, g);
    sayOfAfterMillions(out, a, one);
    vbPut(out, isPlural(a) ? many : one);
    if (c > 0) {
        vbSpace(out);
        vbSpellCardinal(out, c, VB_MASCULINE);
    }
}

void sayMeasure(VbOut *out, const Scan &s, const Amount &a, const VbEntry *unit) {
    const VbGender g = (unit->flags & VB_F_FEMININE) ? VB_FEMININE : VB_MASCULINE;
    const char *one = vbWord(unit->one), *many = vbWord(unit->many);
    // Heights and lengths in metres and centimetres: "1,80 m" is "un mètre
    // quatre-vingts".
    if (unit->keyLen == 1 && vbWord(unit->key)[0] == 'm' && hasFraction(a) && a.fracB - a.fracA == 2 &&
        a.whole.value > 0) {
        sayAmount(out, a, g);
        vbSpace(out);
        vbPut(out, isPlural(a) ? many : one);
        sayDigits(out, s, a.fracA, a.fracB);
        return;
    }
    sayDecimal(out, s, a, g);
    sayOfAfterMillions(out, a, one);
    vbPut(out, isPlural(a) ? many : one);
}

// Fractions "1/2", "3/4", "2/9", mixed "1 1/2", "-4 1/3".
bool fractionAt(const Scan &s, uint32_t i, Number *num, Number *den) {
    if (!readNumber(s, i, num, false) || num->digits > 3 || at(s, num->end) != '/' || !isDigit(s, num->end + 1))
        return false;
    if (!readNumber(s, num->end + 1, den, false) || den->digits > 3 || den->lead) return false;
    if (isAlnum(s, den->end) || at(s, den->end) == '/' || ((at(s, den->end) == ',' || at(s, den->end) == '.') &&
                                                         isDigit(s, den->end + 1)))
        return false;
    if (den->value < 2 || num->value < 1 || num->lead) return false;
    // "24/7", "50/50" are no fractions; a proper one is, and a few halves,
    // thirds and quarters ("3/2", "5/4").
    return num->value < den->value || (den->value <= 4 && num->value <= 10);
}

void sayFraction(VbOut *out, const Number &num, const Number &den) {
    vbSpace(out);
    vbSpellCardinal(out, num.value, VB_MASCULINE);
    vbSpace(out);
    // A mark out of twenty: "18/20" is "dix-huit sur vingt".
    if (den.value == 20) {
        vbPut(out, "sur vingt");
        return;
    }
    vbSpellDenominator(out, den.value, num.value >= 2);
}

// Minutes and seconds of arc after the degree sign, from the digit at k:
// "3'11", "11'", "30'15\"". Returns the end of what was read; without a
// minute mark after the digits, only the degrees are read (k).
uint32_t sayMinutesOfArc(VbOut *out, const Scan &s, uint32_t k) {
    auto mark = [&](uint32_t x) { return at(s, x) == '\'' || at(s, x) == 0x92 || at(s, x) == 0xB4; };
    Number mn;
    if (!readNumber(s, k, &mn, false) || mn.digits > 2 || mn.value > 59 || !mark(mn.end)) return k;
    uint32_t end = mn.end + 1;
    vbSpace(out);
    vbSpellCardinal(out, mn.value, VB_FEMININE);
    vbPut(out, mn.value >= 2 ? " minutes" : " minute");
    Number sc;
    if (!isDigit(s, end) || !readNumber(s, end, &sc, false) || sc.digits > 2 || sc.value > 59) return end;
    uint32_t e = sc.end;
    if (at(s, e) == '"' || at(s, e) == 0x94)
        e++;
    else if (mark(e) && mark(e + 1))
        e += 2;
    if (isAlnum(s, e) || ((at(s, e) == ',' || at(s, e) == '.') && isDigit(s, e + 1))) return end;
    vbSpace(out);
    vbSpellCardinal(out, sc.value, VB_FEMININE);
    vbPut(out, sc.value >= 2 ? " secondes" : " seconde");
    return e;
}

// A hyphen or an en dash between two numbers of a range.
inline bool isRangeDash(const Scan &s, uint32_t k) { return at(s, k) == '-' || at(s, k) == 0x96; }

bool isOrdinalDegree(const Scan &s, uint32_t k) {
    // "6°" straight after the digits, not "6°C" nor "6°5".
    return at(s, k) == 0xB0 && !isAlnum(s, k + 1);
}

// Everything that starts with a number or its minus sign at i.
bool tryNumeric(const Scan &s, uint32_t i, VbOut *out, Found *f) {
    const bool minus = at(s, i) == '-';
    const uint32_t d = minus ? i + 1 : i;
    if (!minus) {
        if (tryTelephone(s, i, out, f)) return true;
        out->len = 0;
        if (tryNumericDate(s, i, out, f)) return true;
        out->len = 0;
        if (tryTime(s, i, out, f)) return true;
        out->len = 0;
    }
    Number num, den;
    if (fractionAt(s, d, &num, &den)) {
        if (minus) vbPut(out, "moins");
        sayFraction(out, num, den);
        return take(f, i, den.end, VB_FRACTION);
    }
    Amount a;
    if (!readAmount(s, i, &a)) return false;
    uint32_t k = a.end;
    // Mixed fractions: "1 1/2", "4 2/4", and "1½".
    if (!hasFraction(a) && !a.whole.grouped) {
        if (isBlank(s, k) && fractionAt(s, k + 1, &num, &den)) {
            sayAmount(out, a, VB_MASCULINE);
            vbPut(out, " et");
            if (num.value == 1 && den.value == 2) vbPut(out, " demi");
            else sayFraction(out, num, den);
            return take(f, i, den.end, VB_FRACTION);
        }
        const uint32_t v = isBlank(s, k) ? k + 1 : k;
        const uint8_t c = at(s, v);
        if ((c == 0xBD || c == 0xBC || c == 0xBE) && !isAlnum(s, v + 1)) {
            sayAmount(out, a, VB_MASCULINE);
            vbPut(out, c == 0xBD ? " et demi" : c == 0xBC ? " et un quart" : " et trois quarts");
            return take(f, i, v + 1, VB_FRACTION);
        }
    }
    // "les 80s".
    if (a.whole.digits == 2 && !a.minus && !hasFraction(a) && at(s, k) == 's' && !isAlnum(s, k + 1)) {
        if (const VbEntry *dec = VB_FIND(VB_DECADES, s, i, k + 1)) {
            vbPut(out, vbWord(dec->one));
            return take(f, i, k + 1, VB_DATE);
        }
    }
    // Ordinals: "1er", "2nde", "21e", "6°", and dates "1er mai 2024".
    const uint32_t ordEnd = isLetter(s, k) ? lettersEnd(s, k) : k;
    const VbEntry *ending = !hasFraction(a) && !a.minus && ordEnd > k && !isDigit(s, ordEnd) && at(s, ordEnd) != '-'
                                ? ordinalEnding(s, k, ordEnd, a.whole.value)
                                : nullptr;
    if (ending) {
        const VbEntry *end = ending;
        const uint32_t e = ordEnd;
        uint32_t monthEnd;
        const int month = (end->flags & (VB_F_ONLY1 | VB_F_PLURAL)) == VB_F_ONLY1 ? monthAfter(s, e, &monthEnd) : 0;
        if (month && a.whole.value == 1) {
            sayDay(out, 1);
            return take(f, i, sayMonthAndYear(out, s, month, monthEnd), VB_DATE);
        }
        sayOrdinal(out, a.whole.value, end->flags);
        return take(f, i, e, VB_ORDINAL);
    }
    // Angles: "77°3'11" is "soixante-dix-sept degrés trois minutes onze
    // secondes", "37°11'" "trente-sept degrés onze minutes".
    if (at(s, k) == 0xB0 && isDigit(s, k + 1)) {
        sayDecimal(out, s, a, VB_MASCULINE);
        vbPut(out, isPlural(a) ? " degr\xE9s" : " degr\xE9");
        return take(f, i, sayMinutesOfArc(out, s, k + 1), VB_MEASURE);
    }
    if (!hasFraction(a) && !a.minus && isOrdinalDegree(s, k)) {
        // "1°", "2°" opening the items of a list are ordinals; after a
        // word ("il fait 25°") or from 21 on, degrees.
        uint32_t wa, wb;
        if (a.whole.value <= 20 && !wordBefore(s, a.start, &wa, &wb)) {
            // After a colon or a semicolon, or opening a line before its
            // words, they number the items of an enumeration, read as the
            // adverbs the sign abbreviates: "trois choses: 1° que ...; 2°
            // que" is "primo ..., secundo" ("6°" alone stays "sixième").
            const uint32_t p = a.start > 0 && isBlank(s, a.start - 1) ? a.start - 1 : a.start;
            const uint8_t before = p > 0 ? static_cast<uint8_t>(s.t[p - 1]) : '\n';
            uint32_t na, nb;
            if (before == ':' || before == ';' || (before == '\n' && wordAfter(s, k + 1, &na, &nb))) {
                if (a.whole.value >= 1 && a.whole.value <= VB_LIST_ADVERBS_COUNT) {
                    vbPut(out, vbWord(VB_LIST_ADVERBS[a.whole.value - 1]));
                } else {
                    sayOrdinal(out, a.whole.value, 0);
                    vbPut(out, "ment");
                }
                return take(f, i, k + 1, VB_ORDINAL);
            }
            sayOrdinal(out, a.whole.value, 0);
            return take(f, i, k + 1, VB_ORDINAL);
        }
        sayAmount(out, a, VB_MASCULINE);
        vbPut(out, isPlural(a) ? " degr\xE9s" : " degr\xE9");
        return take(f, i, k + 1, VB_MEASURE);
    }
    // "17 janvier", "10 mars 2023".
    if (!hasFraction(a) && !a.minus && !a.whole.grouped && a.whole.value >= 1 && a.whole.value <= 31 &&
        a.whole.digits <= 2) {
        uint32_t monthEnd;
        if (const int month = monthAfter(s, k, &monthEnd)) {
            sayDay(out, a.whole.value);
            return take(f, i, sayMonthAndYear(out, s, month, monthEnd), VB_DATE);
        }
    }
    // Percentages, amounts and measures after the number.
    const bool blank = isBlank(s, k);
    const uint32_t u = blank ? k + 1 : k;
    const uint8_t c = at(s, u);
    if ((c == '%' || c == 0x89) && !isAlnum(s, u + 1)) {
        sayDecimal(out, s, a, VB_MASCULINE);
        vbPut(out, c == '%' ? " pour cent" : " pour mille");
        return take(f, i, u + 1, VB_PERCENT);
    }
    uint32_t keyEnd;
    if (const VbEntry *cur = keyAfter(VB_CURRENCIES, VB_CURRENCIES_SLICE, s, u, blank, &keyEnd)) {
        sayMoney(out, s, a, cur);
        // A key's full stop that may end the sentence stays ("20 fr.").
        if (s.t[keyEnd - 1] == '.' && stopMayEnd(s, keyEnd - 1)) keyEnd--;
        return take(f, i, keyEnd, VB_MONEY);
    }
    if (const VbEntry *unit = keyAfter(VB_UNITS, VB_UNITS_SLICE, s, u, blank, &keyEnd)) {
        sayMeasure(out, s, a, unit);
        return take(f, i, keyEnd, VB_MEASURE);
    }
    // A number inside a word or a code ("3D", "12a") is left as written.
    if (isLetter(s, k)) return false;
    // A range: "1870-1871", "pp. 12-14" are read "... à ...", never as one
    // compound word ("12-34-56" is no range).
    if (!hasFraction(a) && !a.minus && isRangeDash(s, k) && isDigit(s, k + 1) &&
        !(a.start >= 2 && isRangeDash(s, a.start - 1) && isDigit(s, a.start - 2))) {
        Number second;
        if (readNumber(s, k + 1, &second, false) && !isLetter(s, second.end) &&
            !(isRangeDash(s, second.end) && isDigit(s, second.end + 1)) &&
            !(at(s, second.end) == '/' && isDigit(s, second.end + 1))) {
            sayAmount(out, a, genderAfter(s, second.end));
            vbPut(out, " \xE0");
            return take(f, i, k + 1, VB_CARDINAL);
        }
    }
    // "million", "milliard" after a number above one take the plural:
    // "1,5 million" is "un virgule cinq millions".
    uint32_t wa, wb;
    if (wordAfter(s, k, &wa, &wb) && !isApostrophe(at(s, wb)) && at(s, wb) != '-' && aboveOne(s, a)) {
        for (uint32_t m = 0; m < VB_NUM_LARGE_COUNT; m++) {
            const char *w = vbWord(VB_NUM_LARGE[m]);
            if (!wordIs(s, wa, wb, w)) continue;
            sayDecimal(out, s, a, VB_MASCULINE);
            vbSpace(out);
            vbPut(out, w);
            vbPutChar(out, 's');
            return take(f, i, wb, hasFraction(a) ? VB_DECIMAL : VB_CARDINAL);
        }
    }
    sayDecimal(out, s, a, hasFraction(a) ? VB_MASCULINE : genderAfter(s, k));
    return take(f, i, k, hasFraction(a) ? VB_DECIMAL : VB_CARDINAL);
}

// An amount after a currency written first: "$10", "€ 5", "USD 10".
bool tryCurrencyFirst(const Scan &s, uint32_t i, uint32_t keyEnd, const VbEntry *cur, VbOut *out, Found *f) {
    uint32_t k = keyEnd;
    if (isBlank(s, k)) k++;
    else if (!(cur->flags & VB_F_TIGHT)) return false;
    if (!isDigit(s, k) && !(at(s, k) == '-' && isDigit(s, k + 1))) return false;
    Amount a;
    if (at(s, k) == '-') {
        // "$-5": a minus straight after the sign.
        a.start = k;
        if (!readNumber(s, k + 1, &a.whole)) return false;
        a.minus = 1;
        a.end = a.whole.end;
        a.fracA = a.fracB = a.end;
    } else if (!readAmount(s, k, &a)) {
        return false;
    }
    if (at(s, a.end) == ',' && isDigit(s, a.end + 1)) return false;
    if (isAlnum(s, a.end)) return false;
    sayMoney(out, s, a, cur);
    return take(f, i, a.end, VB_MONEY);
}

// ---------------------------------------------------------------- roman numerals

// The value of a roman numeral in its usual form (I to MMMCMXCIX), or 0.
uint32_t romanValue(const char *p, uint32_t n) {
    auto digit = [](char c) -> uint32_t {
        switch (c) {
        case 'I': return 1;
        case 'V': return 5;
        case 'X': return 10;
        case 'L': return 50;
        case 'C': return 100;
        case 'D': return 500;
        case 'M': return 1000;
        default: return 0;
        }
    };
    uint32_t v = 0;
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t d = digit(p[k]);
        if (!d) return 0;
        if (k + 1 < n && digit(p[k + 1]) > d) v -= d;
        else v += d;
    }
    if (v == 0 || v > 3999) return 0;
    // Only the usual form counts ("IIII", "IC", "VX" are no numerals).
    static constexpr char kForms[4][10][5] = {
        {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"},
        {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"},
        {"", "C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"},
        {"", "M", "MM", "MMM", "", "", "", "", "", ""},
    };
    char form[20];
    uint32_t len = 0;
    const uint32_t parts[4] = {v / 1000, v / 100 % 10, v / 10 % 10, v % 10};
    for (int g = 0; g < 4; g++) {
        const char *f = kForms[3 - g][parts[g]];
        for (; *f; f++) form[len++] = *f;
    }
    return len == n && memcmp(form, p, n) == 0 ? v : 0;
}

uint32_t afterStop(const Scan &s, uint32_t k);

// Roman numerals where context makes them numbers: with an ordinal ending
// ("XIVe", "Ier", "IIe"), before "siècle" and the like (an ordinal), after
// "chapitre", "tome" and the like, or after a sovereign's name (a cardinal;
// "Louis I" is "Louis premier"). One letter of C, L, D, M is never one
// ("Le", "Ce", "M", "D." are words and initials).
bool tryRoman(const Scan &s, uint32_t i, uint32_t j, VbOut *out, Found *f) {
    uint32_t r = i;
    while (r < j && (clsAt(s, r) & K_ROMAN)) r++;
    if (r == i || r - i > 15) return false;
    if (r - i == 1 && s.t[i] != 'I' && s.t[i] != 'V' && s.t[i] != 'X') return false;
    const uint32_t v = romanValue(s.t + i, r - i);
    if (!v) return false;
    if (isDigit(s, j) || isApostrophe(at(s, j)) || at(s, j) == '-') return false;
    if (r < j) {
        // An ending: all of the rest of the word.
        const VbEntry *e = ordinalEnding(s, r, j, v);
        if (!e) return false;
        sayOrdinal(out, v, e->flags);
        // "XVIIIe s." is the century.
        if (isBlank(s, j) && at(s, j + 1) == 's' && at(s, j + 2) == '.' && !isLetter(s, j + 3)) {
            vbPut(out, (e->flags & VB_F_PLURAL) ? " si\xE8" "cles" : " si\xE8" "cle");
            return take(f, i, afterStop(s, j + 2), VB_ROMAN);
        }
        return take(f, i, j, VB_ROMAN);
    }
    // A full stop after a single letter is an initial ("Louis V. Dupont").
    if (r - i == 1 && at(s, j) == '.' && isBlank(s, j + 1) && clsAt(s, j + 2) & K_UPPER) return false;
    uint32_t a, b;
    if (wordAfter(s, j, &a, &b)) {
        if (const VbEntry *e = VB_FIND(VB_ROMAN_BEFORE, s, a, b)) {
            sayOrdinal(out, v, e->flags & VB_F_FEMININE);
            return take(f, i, j, VB_ROMAN);
        }
    }
    if (wordBefore(s, i, &a, &b)) {
        if (const VbEntry *e = VB_FIND(VB_ROMAN_AFTER, s, a, b)) {
            // "chapitre premier", "scène première"; "chapitre deux".
            if (v == 1 && (e->flags & VB_F_FIRST))
                sayOrdinal(out, 1, e->flags & VB_F_FEMININE);
            else
                vbSpellCardinal(out, v, VB_MASCULINE);
            return take(f, i, j, VB_ROMAN);
        }
        if ((clsAt(s, a) & K_UPPER) && VB_FIND(VB_ROMAN_NAMES, s, a, b)) {
            if (v == 1) vbPut(out, "premier");
            else vbSpellCardinal(out, v, VB_MASCULINE);
            return take(f, i, j, VB_ROMAN);
        }
    }
    return false;
}

// ---------------------------------------------------------------- abbreviations

// A name after one blank at k: a capitalised word, or a particle that opens
// one ("de", "du", "d'", "le", "la", "l'", "les", "des", "et").
bool nameAfter(const Scan &s, uint32_t k) {
    if (!isBlank(s, k)) return false;
    const uint32_t w = k + 1;
    if (clsAt(s, w) & K_UPPER) return true;
    const uint32_t e = lettersEnd(s, w);
    if (e == w) return false;
    if (isApostrophe(at(s, e))) return e - w == 1 && (s.t[w] == 'd' || s.t[w] == 'l');
    if (!isBlank(s, e)) return false;
    return wordIs(s, w, e, "de") || wordIs(s, w, e, "du") || wordIs(s, w, e, "le") || wordIs(s, w, e, "la") ||
           wordIs(s, w, e, "les") || wordIs(s, w, e, "des") || wordIs(s, w, e, "et");
}

// A number after k, with or without one blank.
bool numberAfter(const Scan &s, uint32_t k) {
    if (isBlank(s, k)) k++;
    return isDigit(s, k) || (at(s, k) == 0xA7);
}

// Whether a full stop at k may end a sentence: at the end of the text, or
// before a capital, an opening quote or dash after a blank, or before a line
// end. Then the stop is left in the text after the words.
bool stopMayEnd(const Scan &s, uint32_t k) {
    const uint32_t n = k + 1;
    if (n >= s.length) return true;
    const uint8_t c = at(s, n);
    if (c == '\n' || c == '\r') return true;
    if (!(kClass.k[c] & K_BLANK)) return false;
    const uint8_t d = at(s, n + 1);
    return n + 1 >= s.length || (kClass.k[d] & K_UPPER) || d == 0xAB || d == '"' || d == '-' || d == 0x96 ||
           d == 0x97 || d == '\n' || d == '(';
}

// "J.-C." at k: its end (after the C), or 0.
uint32_t jcAt(const Scan &s, uint32_t k) {
    return at(s, k) == 'J' && at(s, k + 1) == '.' && at(s, k + 2) == '-' && at(s, k + 3) == 'C' &&
                   at(s, k + 4) == '.' && !isLetter(s, k + 5)
               ? k + 4
               : 0;
}

// Ends a dotted abbreviation at the stop at k: through it, unless it may end
// the sentence.
uint32_t afterStop(const Scan &s, uint32_t k) { return stopMayEnd(s, k) ? k : k + 1; }

bool tryAbbreviation(const Scan &s, uint32_t i, uint32_t j, VbOut *out, Found *f) {
    const uint32_t n = j - i;
    if (n > 6) return false;
    const uint8_t first = static_cast<uint8_t>(s.t[i]);
    // "M." and "M" before a name.
    if (n == 1 && first == 'M') {
        const bool stop = at(s, j) == '.';
        const uint32_t k = stop ? j + 1 : j;
        if (!nameAfter(s, k)) return false;
        // A letter named ("un M majuscule", "la lettre M.", "le M.") is no
        // title, nor a letter that ends a sentence before the next one's
        // first word ("la lettre M. Puis il partit.").
        uint32_t a, b;
        if (wordBefore(s, i, &a, &b)) {
            const VbEntry *e = VB_FIND(VB_LETTER_BEFORE, s, a, b);
            if (e && (!stop || !(e->flags & VB_F_BARE))) return false;
        }
        if (i > 0 && isApostrophe(static_cast<uint8_t>(s.t[i - 1]))) return false;
        if (wordAfter(s, k, &a, &b) && VB_FIND(VB_SENTENCE_OPENERS, s, a, b)) return false;
        if (stop) {
            // An initial among initials ("J. M. Barrie") stays.
            if (i >= 3 && (clsBefore(s, i) & K_BLANK) && s.t[i - 2] == '.' && (clsBefore(s, i - 2) & K_UPPER) &&
                !(clsBefore(s, i - 3) & K_LETTER))
                return false;
        } else {
            // Bare "M" only before a name in lower case ("M Smith").
            if (!(clsAt(s, k + 1) & K_UPPER) || !chIsLower(at(s, k + 2))) return false;
        }
        vbPut(out, "Monsieur");
        return take(f, i, k, VB_ABBREVIATION);
    }
    // "av. J.-C.", "apr. J.-C.", "J.-C.".
    if (n == 1 && first == 'J') {
        if (const uint32_t e = jcAt(s, i)) {
            vbPut(out, "J\xE9sus-Christ");
            return take(f, i, afterStop(s, e), VB_ABBREVIATION);
        }
    }
    if ((wordIs(s, i, j, "av") || wordIs(s, i, j, "apr") || wordIs(s, i, j, "ap")) && at(s, j) == '.' &&
        isBlank(s, j + 1)) {
        if (const uint32_t e = jcAt(s, j + 2)) {
            vbPut(out, first == 'a' && n == 2 && s.t[i + 1] == 'v' ? "avant J\xE9sus-Christ" : "apr\xE8s J\xE9sus-Christ");
            return take(f, i, afterStop(s, e), VB_ABBREVIATION);
        }
    }
    // Currency codes before an amount: "USD 10".
    if (n == 3 && (clsAt(s, i) & K_UPPER)) {
        if (const VbEntry *cur = VB_FIND(VB_CURRENCIES, s, i, j)) {
            if (!isAlnum(s, j) && tryCurrencyFirst(s, i, j, cur, out, f)) return true;
            out->len = 0;
        }
    }
    // The table: with the following stop, degree sign or ordinal indicator
    // first, then without.
    const uint8_t next = at(s, j);
    const VbEntry *e = nullptr;
    uint32_t keyEnd = j;
    if (next == '.' || next == 0xB0 || next == 0xBA) {
        e = VB_FIND(VB_ABBREVIATIONS, s, i, j + 1);
        if (e) keyEnd = j + 1;
    }
    if (!e) {
        if (isDigit(s, j)) return false;
        e = VB_FIND(VB_ABBREVIATIONS, s, i, j);
    }
    if (!e) return false;
    const bool dotted = s.t[keyEnd - 1] == '.';
    if (e->flags & VB_F_NAME) {
        const bool hyphen = (e->flags & VB_F_HYPHEN) && at(s, keyEnd) == '-' && (clsAt(s, keyEnd + 1) & K_UPPER);
        if (!hyphen && !nameAfter(s, keyEnd)) return false;
    }
    if ((e->flags & VB_F_NUMBER) && !numberAfter(s, keyEnd)) return false;
    if (isLetter(s, keyEnd - 1) && isAlnum(s, keyEnd)) return false;
    vbPut(out, vbWord(e->one));
    uint32_t end = keyEnd;
    // A stop that may end the sentence stays after the words (not after a
    // name or a number, where no sentence ends).
    // A title before a name ("Dr. Martin") has no sentence end either.
    const bool title = (clsAt(s, i) & K_UPPER) && nameAfter(s, keyEnd);
    if (dotted && !(e->flags & (VB_F_NAME | VB_F_NUMBER)) && !title && stopMayEnd(s, keyEnd - 1)) end = keyEnd - 1;
    return take(f, i, end, VB_ABBREVIATION);
}

// ---------------------------------------------------------------- symbols

// The symbol at i (the spaces beside letters and digits are written by
// vbFind: "2+2" is "2 plus 2").
bool trySymbol(const Scan &s, uint32_t i, VbOut *out, Found *f) {
    const uint8_t c = at(s, i);
    const uint8_t before = i > 0 ? static_cast<uint8_t>(s.t[i - 1]) : ' ';
    const uint8_t after = at(s, i + 1);
    const uint8_t kb = kClass.k[before], ka = kClass.k[after];
    const bool freeBefore = (kb & (K_BLANK | K_DIGIT)) || i == 0 || before == '(';
    const bool freeAfter = (ka & (K_BLANK | K_DIGIT)) || i + 1 >= s.length || after == ')' || after == ',' ||
                           after == '.';
    switch (c) {
    case '+':
    case '=':
        // Standing free: "2 + 2", "2+2", "= 4"; not "C++", "A+", "==".
        if (!freeBefore || !freeAfter) return false;
        break;
    case '&':
        if (!((kb & (K_BLANK | K_LETTER)) || i == 0) || !((ka & (K_BLANK | K_LETTER)) || i + 1 >= s.length))
            return false;
        break;
    case '%':
    case 0x89:
        if (!freeBefore && !(kb & K_LETTER)) return false;
        break;
    case 0xB0:
        // A degree sign alone; after a number the measure reader had it.
        if (!freeBefore) return false;
        break;
    case '-':
    case '$':
    case 0x80:
    case 0xA3:
    case 0xA5:
        return false;
    default:
        break;
    }
    const VbEntry *e = VB_FIND(VB_SYMBOLS, s, i, i + 1);
    if (!e) return false;
    vbPut(out, vbWord(e->one));
    return take(f, i, i + 1, VB_SYMBOL);
}

// A word at i (a capital, or a lower-case letter that opens a key without a
// stop) that may be a numeral or a key, by its first two bytes: one letter
// alone, a capital after it (a numeral, a code), an ordinal ending after I,
// V or X ("Ier", "Ve"; "Le", "Ce" are words), or the start of a key ("Mme",
// "Dr", "bd").
//
// Two tables make it two reads and no branch: the bit of each second byte
// (a to z: bits 0 to 25, another lower-case letter: bit 26, anything else:
// bit 31) and, for each first byte, the bits of the second bytes it takes.
struct PairTables {
    uint32_t second[256];  // the bit of a byte as a second byte
    uint32_t first[256];   // the second bytes that a first byte takes
};

constexpr PairTables makePairTables() {
    PairTables p{};
    for (int b = 0; b < 256; b++) {
        // An apostrophe after a capital ("C'est", "L'homme") opens nothing.
        p.second[b] = b >= 'a' && b <= 'z' ? 1u << (b - 'a')
                      : chIsLower(b)       ? 1u << 26
                      : b == '\'' || b == 0x92 ? 0
                                           : 1u << 31;
    }
    for (int b = 0; b < 256; b++) {
        p.first[b] = VB_ABBREVIATIONS_PAIRS[b] | (1u << 31);
        if (b == 'I' || b == 'V' || b == 'X')
            for (int c = 0; c < 256; c++)
                if (VB_ORDINAL_ENDINGS_FIRST[c] & 1) p.first[b] |= p.second[c];
    }
    return p;
}

constexpr PairTables kPairs = makePairTables();

// The first bytes of the lower-case keys without a stop ("bd") with their
// ASCII second bytes, for the sixteen-byte sift, which has no table.
struct SiftBytes {
    int pairs;                // count of lowerFirst/lowerSecond
    uint8_t lowerFirst[32];
    uint8_t lowerSecond[32];  // 0: any second byte
};

constexpr SiftBytes makeSiftBytes() {
    SiftBytes b{};
    for (int f = 0; f < 256; f++) {
        if (!chIsLower(f) || !(VB_ABBREVIATIONS_FIRST[f] & 1)) continue;
        const uint32_t m = VB_ABBREVIATIONS_PAIRS[f];
        if (m & ~((1u << 26) - 1)) {
            b.lowerFirst[b.pairs] = static_cast<uint8_t>(f);
            b.lowerSecond[b.pairs++] = 0;
            continue;
        }
        for (int c = 'a'; c <= 'z'; c++) {
            if (!(m & (1u << (c - 'a')))) continue;
            b.lowerFirst[b.pairs] = static_cast<uint8_t>(f);
            b.lowerSecond[b.pairs++] = static_cast<uint8_t>(c);
        }
    }
    return b;
}

constexpr SiftBytes kSift = makeSiftBytes();
static_assert(kSift.pairs <= 4, "few lower-case keys without a stop: each costs the sift two comparisons");

inline bool pairMayOpen(const Scan &s, uint32_t i) {
    return (kPairs.first[static_cast<uint8_t>(s.t[i])] & kPairs.second[at(s, i + 1)]) != 0;
}

// A stop at i after the last two bytes of a lower-case key ("etc.": "tc",
// "p.": a byte that is no letter and "p").
inline bool stopAfterKey(const Scan &s, uint32_t i) {
    if (i < s.from + 1) return false;
    const uint8_t b = i >= 2 ? static_cast<uint8_t>(s.t[i - 2]) : ' ';
    const uint32_t bit = b >= 'a' && b <= 'z' ? 1u << (b - 'a') : chIsLower(b) || chIsUpper(b) ? 1u << 26 : 1u << 31;
    return (VB_ABBREVIATIONS_ENDS[static_cast<uint8_t>(s.t[i - 1])] & bit) != 0;
}

// Whether anything may open at i (a byte of the class K_START): the cheap
// tests of the readers, so that the search goes on without leaving the
// skip for the bytes they would turn down at once. A superset of what the
// readers take: it changes no result.
inline bool mayOpen(const Scan &s, uint32_t i) {
    const uint8_t k = kClass.k[static_cast<uint8_t>(s.t[i])];
    if (k & K_DIGIT) return !(clsBefore(s, i) & (K_LETTER | K_DIGIT));
    if (k & K_LETTER) return !(clsBefore(s, i) & (K_LETTER | K_DIGIT)) && pairMayOpen(s, i);
    if ((k & K_STOP) && !(k & K_SIGN)) return stopAfterKey(s, i);
    return true;
}

// The first byte at or after i (and before limit) where an expression may
// open. Where the byte blocks are the target's own vectors (base/block.h),
// sixteen bytes at a time are sifted for
// the bytes that may (digits, ASCII capitals, the ASCII signs and stops,
// 0x80-0xBF but for the punctuation and the no-break space of running text,
// the multiplication and division signs, the first two bytes of "bd"), and
// the table and mayOpen decide for those: the result is theirs alone.
uint32_t nextStart(const Scan &s, uint32_t i) {
    const char *t = s.t;
    const uint32_t limit = s.limit;
    if constexpr (BLOCK_NATIVE) {
        auto range = [](ByteBlock v, int lo, int n) {  // lo <= v < lo + n, unsigned
            return blockInRange(v, static_cast<uint8_t>(lo), static_cast<uint8_t>(lo + n - 1));
        };
        auto is = [](ByteBlock v, int b) { return blockEqual(v, static_cast<uint8_t>(b)); };
        // The last block of a stretch ends at its limit and overlaps the one
        // before (the bytes already passed are masked off), when the text
        // holds sixteen bytes before the limit.
        const ByteBlock none{};
        while (i < limit) {
            uint32_t base = i, skip = 0;
            if (limit - i < 16) {
                if (limit < 16) break;
                base = limit - 16;
                skip = i - base;
            }
            const ByteBlock v = blockLoad(t + base);
            // The first two bytes of a lower-case key without a stop ("bd"),
            // the second where the text has the byte after the block.
            const bool hasAfter = s.length - base >= 17;
            const ByteBlock after = hasAfter ? blockLoad(t + base + 1) : none;
            ByteBlock lower = none;
            for (int k = 0; k < kSift.pairs; k++) {
                ByteBlock pair = is(v, kSift.lowerFirst[k]);
                if (hasAfter && kSift.lowerSecond[k]) pair = blockAnd(pair, is(after, kSift.lowerSecond[k]));
                lower = blockOr(lower, pair);
            }
            ByteBlock may = blockOr(range(v, '0', 10), blockOr(range(v, 'A', 26), lower));
            may = blockOr(may, blockOr(range(v, '$', 3), is(v, '+')));  // $ % &
            may = blockOr(may, blockOr(is(v, '.'), is(v, '=')));
            ByteBlock high = range(v, 0x80, 0x40);
            const ByteBlock punctuation = blockOr(blockOr(range(v, 0x91, 7), is(v, 0x85)),
                                                  blockOr(is(v, 0xA0), blockOr(is(v, 0xAB), is(v, 0xBB))));
            high = blockAndNot(high, punctuation);
            may = blockOr(may, blockOr(high, blockOr(is(v, 0xD7), is(v, 0xF7))));
            for (uint32_t m = blockBits(may) >> skip << skip; m; m = blockDropFirst(m)) {
                const uint32_t k = base + blockFirst(m);
                if ((kClass.k[static_cast<uint8_t>(t[k])] & K_START) && mayOpen(s, k)) return k;
            }
            i = base + 16;
        }
    }
    for (; i < limit; i++)
        if ((kClass.k[static_cast<uint8_t>(t[i])] & K_START) && mayOpen(s, i)) return i;
    return limit;
}

// A byte a footnote call may be glued to: a letter or digit, or the
// punctuation, closing quote or italics mark after a word ("mot.[2]",
// "Joanne_[3]"; "mot [3]" is not one).
inline bool isFootnoteAnchor(uint8_t b) {
    return (kClass.k[b] & (K_LETTER | K_DIGIT)) || b == '.' || b == ',' || b == ';' || b == ':' || b == '!' ||
           b == '?' || b == ')' || b == '"' || b == '_' || b == 0x94 || b == 0xBB || isApostrophe(b);
}

// The offset after the token (letters and digits) that holds i.
uint32_t skipToken(const Scan &s, uint32_t i) {
    while (i < s.limit && (kClass.k[static_cast<uint8_t>(s.t[i])] & (K_LETTER | K_DIGIT))) i++;
    return i;
}

}  // namespace

int vbFind(const char *text, uint32_t length, uint32_t from, uint32_t limit, char *words, uint32_t capacity,
           VbMatch *match) {
    if (!text || !words || !match || from > limit || limit > length) return 0;
    const Scan s{text, length, from, limit};
    uint32_t i = from;
    for (;;) {
        i = nextStart(s, i);
        if (i >= limit) return 0;
        const uint8_t k = kClass.k[static_cast<uint8_t>(text[i])];
        VbOut out{words, capacity, 0, 1};
        Found f{};
        bool found = false;
        uint32_t next = i + 1;
        if (k & K_DIGIT) {
            // A number inside a word ("A380", "MP3") is left as written; one
            // after a minus sign starts at the sign.
            if (i >= from + 2 && i >= 4 && text[i - 1] == ' ' && text[i - 2] == '-' && text[i - 3] == ' ' &&
                isDigit(s, i - 4)) {
                // A subtraction: "10 - 4" (the sign is found from the digit
                // after it, as a minus sign is).
                vbPut(&out, "moins");
                found = take(&f, i - 2, i - 1, VB_SYMBOL);
            } else if (i > from && text[i - 1] == '-' && isMinusSign(s, i - 1)) {
                found = tryNumeric(s, i - 1, &out, &f);
                if (!found) {
                    out.len = 0;
                    out.ok = 1;
                }
            }
            // A footnote call glued to a word ("inexpressible[1] mes") is
            // not read: a blank stands for it.
            if (!found && i > from && text[i - 1] == '[') {
                uint32_t e = i;
                while (isDigit(s, e) && e - i < 3) e++;
                if (at(s, e) == ']' && i >= 2 && isFootnoteAnchor(at(s, i - 2))) {
                    e++;
                    vbPutChar(&out, ' ');
                    found = take(&f, i - 1, e, VB_SYMBOL);
                }
            }
            // (A digit after a digit is inside a run already looked at.)
            if (!found && !(clsBefore(s, i) & (K_LETTER | K_DIGIT))) found = tryNumeric(s, i, &out, &f);
            next = skipToken(s, i);
        } else if (k & K_LETTER) {
            // A word that may be a roman numeral or an abbreviation's key.
            if (!pairMayOpen(s, i) || (clsBefore(s, i) & (K_LETTER | K_DIGIT))) {
                // Nothing to take: the rest of the word is passed over as
                // lower-case letters are.
            } else {
                const uint32_t j = lettersEnd(s, i);
                // By its first byte and the byte after it: a key ending in a
                // letter, one ending in a stop, a currency code, "M" and "J.-C.".
                const uint8_t keys = VB_ABBREVIATIONS_FIRST[static_cast<uint8_t>(text[i])];
                const bool maybeKey = ((keys & 1) && j - i <= 6) || ((keys & 2) && (clsAt(s, j) & K_STOP)) ||
                                      (j - i == 3 && (clsAt(s, i + 1) & clsAt(s, i + 2) & K_UPPER)) ||
                                      text[i] == 'M' || text[i] == 'J';
                if ((k & K_ROMAN) && tryRoman(s, i, j, &out, &f)) {
                    found = true;
                } else if (maybeKey) {
                    out.len = 0;
                    out.ok = 1;
                    found = tryAbbreviation(s, i, j, &out, &f);
                }
                next = j < limit && (kClass.k[static_cast<uint8_t>(text[j])] & K_DIGIT) ? skipToken(s, j) : j;
            }
        } else {
            if ((k & K_STOP) && stopAfterKey(s, i)) {
                // The lower-case word before a stop may be a key ("etc.",
                // "p.", "n°"); capitalised words were tried at their start.
                uint32_t w = i;
                while (w > from && i - w <= 6 && (clsBefore(s, w) & K_LETTER)) w--;
                if (w < i && chIsLower(at(s, w)) && (VB_ABBREVIATIONS_FIRST[at(s, w)] & 2) &&
                    !(clsBefore(s, w) & (K_LETTER | K_DIGIT))) {
                    found = tryAbbreviation(s, w, i, &out, &f);
                }
            }
            if (found || !(k & K_SIGN)) {
                // Nothing else starts at a full stop or an ordinal indicator.
            } else if (text[i] == '+' && isDigit(s, i + 1) && !(clsBefore(s, i) & (K_LETTER | K_DIGIT))) {
                found = tryTelephone(s, i, &out, &f);
                if (!found) {
                    out.len = 0;
                    found = trySymbol(s, i, &out, &f);
                }
            } else if (const VbEntry *cur = VB_FIND(VB_CURRENCIES, s, i, i + 1)) {
                found = tryCurrencyFirst(s, i, i + 1, cur, &out, &f);
            } else {
                out.len = 0;
                out.ok = 1;
                found = trySymbol(s, i, &out, &f);
            }
        }
        if (found && out.ok && f.end <= limit && f.end > f.start && f.start >= from) {
            // Words never run into a letter or digit beside them ("n°45":
            // "numéro 45", "2×3": "2 fois 3").
            if (out.len && words[out.len - 1] != ' ' && isAlnum(s, f.end)) vbPutChar(&out, ' ');
            if (out.len && words[0] != ' ' && f.start > 0 && (clsBefore(s, f.start) & (K_LETTER | K_DIGIT)) &&
                out.len < capacity) {
                memmove(words + 1, words, out.len);
                words[0] = ' ';
                out.len++;
            }
            if (out.ok) {
                match->start = f.start;
                match->length = f.end - f.start;
                match->wordsLen = out.len;
                match->kind = f.kind;
                return 1;
            }
        }
        i = next > i ? next : i + 1;
    }
}

const char *vbClassName(VbClass kind) {
    static constexpr char kNames[][13] = {
        "cardinal", "decimal", "percent",   "ordinal", "fraction", "date",         "time",
        "money",    "measure", "telephone", "roman",   "symbol",   "abbreviation",
    };
    static_assert(sizeof kNames / sizeof kNames[0] == VB_CLASS_COUNT, "a name for each class");
    return kind < VB_CLASS_COUNT ? kNames[kind] : "unknown";
}
