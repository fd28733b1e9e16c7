// verbal.cc - the expression finder: where a stretch of normalised text holds
// a number, date, time, amount, measure, ordinal, fraction, roman numeral,
// symbol or abbreviation, and the words a French reader says for it.
//
// One pass from the start of the stretch: a 256-entry class table lets the
// loop step over every byte that cannot open an expression, a word that
// cannot open one is skipped whole, and a digit run that is no expression is
// skipped whole, so no byte is looked at more than a bounded number of times.
// Each class has a reader that either takes an expression at a given offset
// and writes its words, or takes nothing; the readers are tried from the
// most specific (dates, times, amounts) to the plainest (cardinals).
#include "lexicon/verbal.h"

#include "lexicon/chclass.h"
#include "lexicon/verbal_num.h"

namespace {

// Byte classes of the finder.
enum : uint8_t {
    K_DIGIT = 0x01,   // 0-9
    K_LETTER = 0x02,  // a letter of the code page
    K_UPPER = 0x04,   // an upper-case letter
    K_SIGN = 0x08,    // a byte that may open an expression on its own: - and symbols
    K_BLANK = 0x10,   // a space or a no-break space
};

constexpr uint8_t byteClass(int b) {
    uint8_t k = 0;
    if (b >= '0' && b <= '9') k |= K_DIGIT;
    if (chIsLower(b) || chIsUpper(b)) k |= K_LETTER;
    if (chIsUpper(b)) k |= K_UPPER;
    if (b == ' ' || b == 0xA0) k |= K_BLANK;
    if (b == '-') k |= K_SIGN;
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

inline uint8_t cls(const char *t, uint32_t i) { return kClass.k[static_cast<uint8_t>(t[i])]; }

// The text being searched: bytes [0, length) may be read, an expression must
// lie in [from, limit).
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

// A number as written: its value and where it ends.
struct Number {
    uint64_t value;    // the value (below VB_NUMBER_LIMIT)
    uint32_t end;      // offset after its last digit
    uint32_t digits;   // digits written, separators left out
    uint8_t grouped;   // 1 when written in groups of three
    uint8_t lead;      // leading zeros (a "0" alone has none)
};

// Reads an unsigned number at i (a digit): a run of digits, or groups of three
// after a first group of one to three, all set off by the same separator (a
// space, a no-break space or a full stop). Stops at limit.
int readNumber(const Scan &s, uint32_t i, Number *n) {
    uint32_t j = i;
    uint64_t v = 0;
    while (j < s.limit && (cls(s.t, j) & K_DIGIT)) {
        if (j - i >= 18) return 0;
        v = v * 10 + static_cast<uint8_t>(s.t[j] - '0');
        j++;
    }
    n->lead = 0;
    while (n->lead + 1u < j - i && s.t[i + n->lead] == '0') n->lead++;
    n->digits = j - i;
    n->grouped = 0;
    if (j - i <= 3 && s.t[i] != '0') {
        uint8_t sep = 0;
        while (j + 4 <= s.limit) {
            const uint8_t c = static_cast<uint8_t>(s.t[j]);
            const bool blank = c == ' ' || c == 0xA0;
            if (!(blank || c == '.')) break;
            const uint8_t kind = blank ? ' ' : '.';
            if (sep && kind != sep) break;
            if (!((cls(s.t, j + 1) & cls(s.t, j + 2) & cls(s.t, j + 3)) & K_DIGIT)) break;
            if (clsAt(s, j + 4) & K_DIGIT) break;
            // "1.200" is a number; "1.200." may be the end of a list of
            // versions, but reads the same.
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
    return 1;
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

// A byte that may follow a number that is read on its own: not a letter, not
// a digit, not a number's separator before more digits.
bool numberEndsAt(const Scan &s, uint32_t j) {
    const uint8_t k = clsAt(s, j);
    if (k & (K_LETTER | K_DIGIT)) return false;
    return true;
}

// A minus sign at i: '-' before a digit, not after a letter, a digit or a
// closing bracket (where it joins or subtracts).
bool isMinusSign(const Scan &s, uint32_t i) {
    if (at(s, i) != '-' || !(clsAt(s, i + 1) & K_DIGIT)) return false;
    if (i == 0) return true;
    const uint8_t p = static_cast<uint8_t>(s.t[i - 1]);
    return (kClass.k[p] & K_BLANK) || p == '(' || p == '[' || p == '\n' || p == '\t' || p == '/' ||
           p == '=' || p == ':' || p == ';';
}

struct Found {
    uint32_t start;
    uint32_t end;
    VbClass kind;
};

// A cardinal at i (a digit or a minus sign).
int tryCardinal(const Scan &s, uint32_t i, VbOut *out, Found *f) {
    uint32_t j = i;
    const bool minus = s.t[i] == '-';
    if (minus) j++;
    Number n;
    if (!readNumber(s, j, &n) || !numberEndsAt(s, n.end)) return 0;
    if (minus) vbPut(out, "moins");
    sayNumber(out, n, VB_MASCULINE);
    f->start = i;
    f->end = n.end;
    f->kind = VB_CARDINAL;
    return 1;
}

// The offset after the token (letters and digits) that holds i.
uint32_t skipToken(const Scan &s, uint32_t i) {
    while (i < s.limit && (cls(s.t, i) & (K_LETTER | K_DIGIT))) i++;
    return i;
}

}  // namespace

int vbFind(const char *text, uint32_t length, uint32_t from, uint32_t limit, char *words, uint32_t capacity,
           VbMatch *match) {
    if (!text || !words || !match || from > limit || limit > length) return 0;
    const Scan s{text, length, from, limit};
    uint32_t i = from;
    while (i < limit) {
        const uint8_t k = cls(text, i);
        if (!(k & (K_DIGIT | K_SIGN | K_LETTER))) {
            i++;
            continue;
        }
        VbOut out{words, capacity, 0, 1};
        Found f{};
        if (k & K_DIGIT) {
            // A number inside a word ("A380", "MP3") is left as written.
            if (!(clsBefore(s, i) & K_LETTER) && tryCardinal(s, i, &out, &f) && out.ok && f.end <= limit) {
                goto found;
            }
            i = skipToken(s, i);
            continue;
        }
        if (k & K_SIGN) {
            if (isMinusSign(s, i)) {
                out.len = 0;
                out.ok = 1;
                if (tryCardinal(s, i, &out, &f) && out.ok && f.end <= limit) goto found;
            }
            i++;
            continue;
        }
        // A word: nothing in it opens an expression yet.
        i = skipToken(s, i);
        continue;
    found:
        match->start = f.start;
        match->length = f.end - f.start;
        match->wordsLen = out.len;
        match->kind = f.kind;
        return 1;
    }
    return 0;
}

const char *vbClassName(VbClass kind) {
    static constexpr char kNames[][13] = {
        "cardinal", "decimal", "percent",   "ordinal", "fraction", "date",         "time",
        "money",    "measure", "telephone", "roman",   "symbol",   "abbreviation",
    };
    static_assert(sizeof kNames / sizeof kNames[0] == VB_CLASS_COUNT, "a name for each class");
    return kind < VB_CLASS_COUNT ? kNames[kind] : "unknown";
}
