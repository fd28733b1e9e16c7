// bestfit.cc - the fixed table, the runs and their transliteration.
#include "tools/koravel-host/bestfit.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_map>

#include "tools/koravel-host/charset.h"

#ifdef KORAVEL_HOST_ICU
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>
#endif

namespace khost {
namespace {

// The fixed table, sorted by code point.
struct FixedEntry {
    uint32_t cp;
    // Windows-1252 bytes, ended by a null. An empty text means the character is counted but
    // nothing is written for it.
    const char *text;
    BfKind kind;
};
// bfFixed searches this by halving, so a new entry must go in at its place in ascending order; one
// out of order could be missed, and could hide others.
constexpr FixedEntry kFixed[] = {
    {0x02B0, "h", BF_SUPERSCRIPT}, {0x02B2, "j", BF_SUPERSCRIPT}, {0x02B3, "r", BF_SUPERSCRIPT},
    {0x02B7, "w", BF_SUPERSCRIPT}, {0x02B8, "y", BF_SUPERSCRIPT}, {0x02E1, "l", BF_SUPERSCRIPT},
    {0x02E2, "s", BF_SUPERSCRIPT}, {0x02E3, "x", BF_SUPERSCRIPT}, {0x1D43, "a", BF_SUPERSCRIPT},
    {0x1D47, "b", BF_SUPERSCRIPT}, {0x1D48, "d", BF_SUPERSCRIPT}, {0x1D49, "e", BF_SUPERSCRIPT},
    {0x1D4D, "g", BF_SUPERSCRIPT}, {0x1D4F, "k", BF_SUPERSCRIPT}, {0x1D50, "m", BF_SUPERSCRIPT},
    {0x1D52, "o", BF_SUPERSCRIPT}, {0x1D56, "p", BF_SUPERSCRIPT}, {0x1D57, "t", BF_SUPERSCRIPT},
    {0x1D58, "u", BF_SUPERSCRIPT}, {0x1D5B, "v", BF_SUPERSCRIPT}, {0x1D9C, "c", BF_SUPERSCRIPT},
    {0x1DA0, "f", BF_SUPERSCRIPT}, {0x1DBB, "z", BF_SUPERSCRIPT}, {0x2000, " ", BF_SPACE},
    {0x2001, " ", BF_SPACE}, {0x2002, " ", BF_SPACE}, {0x2003, " ", BF_SPACE},
    {0x2004, " ", BF_SPACE}, {0x2005, " ", BF_SPACE}, {0x2006, " ", BF_SPACE},
    {0x2007, "\xA0", BF_NO_BREAK}, {0x2008, " ", BF_SPACE}, {0x2009, " ", BF_SPACE},
    {0x200A, " ", BF_SPACE}, {0x200B, "", BF_ZERO_WIDTH}, {0x200C, "", BF_ZERO_WIDTH},
    {0x200D, "", BF_ZERO_WIDTH}, {0x2010, "-", BF_HYPHEN}, {0x2011, "-", BF_HYPHEN},
    {0x2012, "-", BF_HYPHEN}, {0x2026, "...", BF_ELLIPSIS}, {0x2028, "\n", BF_SEPARATOR},
    {0x2029, "\n\n", BF_SEPARATOR}, {0x202F, "\xA0", BF_NO_BREAK}, {0x2043, "-", BF_HYPHEN},
    {0x205F, " ", BF_SPACE}, {0x2060, "", BF_ZERO_WIDTH}, {0x2070, "0", BF_SUPERSCRIPT},
    {0x2071, "i", BF_SUPERSCRIPT}, {0x2074, "4", BF_SUPERSCRIPT}, {0x2075, "5", BF_SUPERSCRIPT},
    {0x2076, "6", BF_SUPERSCRIPT}, {0x2077, "7", BF_SUPERSCRIPT}, {0x2078, "8", BF_SUPERSCRIPT},
    {0x2079, "9", BF_SUPERSCRIPT}, {0x207F, "n", BF_SUPERSCRIPT}, {0x2212, "-", BF_HYPHEN},
    {0x3000, " ", BF_SPACE}, {0xFE63, "-", BF_HYPHEN}, {0xFEFF, "", BF_ZERO_WIDTH},
    {0xFF0D, "-", BF_HYPHEN},
};

// ORDER BF_KIND: what the summary says of each kind, for one and for more.
constexpr const char *kBfKindText[][2] = {
    {"narrow or figure no-break space became the no-break space",
     "narrow or figure no-break spaces became the no-break space"},
    {"Unicode space became a space", "Unicode spaces became a space"},
    {"zero-width character was removed", "zero-width characters were removed"},
    {"ellipsis became \"...\"", "ellipses became \"...\""},
    {"hyphen or minus sign became \"-\"", "hyphens or minus signs became \"-\""},
    {"line or paragraph separator became a line end or a paragraph break",
     "line or paragraph separators became line ends or paragraph breaks"},
    {"superscript or modifier letter or digit became a plain one",
     "superscript or modifier letters or digits became plain ones"},
    {"character was transliterated to Latin", "characters were transliterated to Latin"},
    {"character without a reading was removed", "characters without a reading were removed"},
    {"character that the host character set lacks was dropped by the module",
     "characters that the host character set lacks were dropped by the module"},
};
// Catches a missing or extra row, but not two rows swapped: bfSummary indexes the table by kind,
// so the order has to be kept by hand.
static_assert(std::size(kBfKindText) == BF_KINDS, "one text per kind");

// Counted in source code points, not in bytes of the result.
constexpr size_t kCacheRun = 16;        // runs up to this length are remembered
constexpr size_t kCacheEntries = 4096;  // the cache is emptied when it holds this many

bool isBlankOrLineEnd(int b) { return b == ' ' || b == '\t' || b == 0xA0 || b == '\n' || b == '\r'; }

// Appends n bytes that all come from the same place in the source. n must be at least 1, since the
// last byte is read back. One span goes in for each byte, which keeps the spans in step with the
// output.
void emit(BestFit &bf, const char *text, size_t n, BfSpan span) {
    bf.out->append(text, n);
    if (bf.spans) bf.spans->insert(bf.spans->end(), n, span);
    // Kept unsigned so that 0xA0 compares as 0xA0 in isBlankOrLineEnd and no byte looks negative;
    // flushRun takes a negative value to mean that nothing precedes.
    bf.last = static_cast<uint8_t>(text[n - 1]);
}

void count(BestFit &bf, BfKind kind, const BfWhere &where, size_t n) {
    BfTally &t = bf.tally[kind];
    // Only the first occurrence sets the position, so this test has to come before the count is
    // raised.
    if (t.count == 0) {
        t.line = where.line;
        t.column = where.column;
    }
    t.count += n;
}

// Pads to four hex digits and lets longer codes grow: 0xE9 gives U+00E9, 0x1F600 gives U+1F600.
std::string hexCode(uint32_t cp) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

#ifdef KORAVEL_HOST_ICU
// Made by the first bfTransliterate call on a BestFit and owned by it through its untyped translit
// pointer; bfFree deletes it. A null icu here means that creation failed.
struct Translit {
    icu::Transliterator *icu = nullptr;  // "Any-Latin; Latin-ASCII"
    std::unordered_map<std::u32string, std::string> cache;  // short runs already done
};
#endif

#ifdef KORAVEL_HOST_ICU
// The NFC normaliser (ICU's own, shared; null when ICU lacks its data), and
// which ASCII characters a following one may combine with (letters, "<=>").
struct Composer {
    const icu::Normalizer2 *nfc = nullptr;
    // True for a character that must wait in bfPut, because a mark after it could change it: "e"
    // followed by U+0301 becomes one character.
    bool asciiHeld[0x80] = {};
};

// Built once, on the first call, and then shared by every BestFit. If ICU gives no normaliser, nfc
// stays null and bfInit does not attach the composer, so bfPut converts each code point as it
// comes.
const Composer &composer() {
    static const Composer composer = [] {
        Composer c;
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2 *n = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) return c;
        c.nfc = n;
        for (UChar32 b = 0; b < 0x80; ++b) c.asciiHeld[b] = !n->hasBoundaryAfter(b);
        return c;
    }();
    return composer;
}
#endif

// A run of combining marks alone belongs to the character before it.
bool marksOnly(const std::vector<uint32_t> &run) {
#ifdef KORAVEL_HOST_ICU
    for (uint32_t cp : run)
        if (!(U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_M_MASK)) return false;
    return true;
#else
    (void)run;
    return false;
#endif
}

// Ends the run; next is the first byte of what follows it, -1 for nothing.
void flushRun(BestFit &bf, int next) {
    // The run is transliterated as a whole, so the rules see neighbouring characters together. The
    // result takes one span, from the start of the first code point to the end of the last.
    if (bf.run.empty()) return;
    std::string kept = bfTransliterate(bf, bf.run.data(), bf.run.size());
    BfSpan span{bf.runWhere.front().start, bf.runWhere.back().end};
    BfKind kind = kept.empty() ? BF_REMOVED : BF_TRANSLITERATED;
    // Must be read before count() below, which makes the tally non-zero.
    bool firstOfKind = bf.tally[kind].count == 0;
    count(bf, kind, bf.runWhere.front(), bf.run.size());
    if (firstOfKind) {
        // Holds only the middle of the quoted text, since bfSummary adds the outer quotes: a run
        // "Да" read as "Da" ends up as ('Да' -> 'Da').
        std::string &s = bf.tally[kind].sample;
        for (uint32_t cp : bf.run) utf8Append(s, cp);
        if (!kept.empty()) {
            s += "' -> '";
            for (unsigned char c : kept) utf8Append(s, cp1252ToUnicode(c));
        }
    }
    // A run that leaves nothing still parts its neighbours: "a", an unreadable run and "b" give "a
    // b", not "ab". No space is added beside a blank, at either end of the text, or for marks
    // alone, which would otherwise split a word.
    if (!kept.empty())
        emit(bf, kept.data(), kept.size(), span);
    else if (bf.last >= 0 && next >= 0 && !isBlankOrLineEnd(bf.last) && !isBlankOrLineEnd(next) &&
             !marksOnly(bf.run))
        emit(bf, " ", 1, span);
    bf.run.clear();
    bf.runWhere.clear();
}

}  // namespace

void bfInit(BestFit &bf, std::string *out, std::vector<BfSpan> *spans, bool strict) {
    // Frees the old transliterator first, because the assignment below overwrites the only pointer
    // to it. So bf must already be a constructed BestFit, not raw memory.
    bfFree(bf);
    bf = BestFit{};
    // Both targets are borrowed and must outlive the conversion; spans may be null when no
    // positions are wanted.
    bf.out = out;
    bf.spans = spans;
    bf.strict = strict;
#ifdef KORAVEL_HOST_ICU
    if (composer().nfc) bf.composer = &composer();
#endif
}

void bfFree(BestFit &bf) {
#ifdef KORAVEL_HOST_ICU
    auto *t = static_cast<Translit *>(bf.translit);
    if (t) delete t->icu;
    delete t;
#endif
    // Cleared so that a second call, or a later bfInit, finds nothing to delete.
    bf.translit = nullptr;
}

// Returns 1 and fills text and kind, or returns 0 and leaves both untouched. The search stops at
// the first entry not below cp: for 0x2013 that is 0x2026, which differs, so the answer is 0.
int bfFixed(uint32_t cp, const char **text, BfKind *kind) {
    size_t lo = 0, hi = std::size(kFixed);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (kFixed[mid].cp < cp) lo = mid + 1;
        else hi = mid;
    }
    // The end test comes first: for a cp above the last entry, lo is one past the table.
    if (lo == std::size(kFixed) || kFixed[lo].cp != cp) return 0;
    *text = kFixed[lo].text;
    *kind = kFixed[lo].kind;
    return 1;
}

namespace {

// Converts one composed code point (1, 2 and 3).
BfStatus put(BestFit &bf, uint32_t cp, const BfWhere &where) {
    // The table first: the ellipsis has a Windows-1252 form the module drops.
    const char *text = nullptr;
    BfKind kind = BF_REMOVED;
    bool fixed = bfFixed(cp, &text, &kind);
    // A table character counts as having no byte of its own, so strict mode refuses it even though
    // a replacement exists.
    int b = fixed ? -1 : cp1252FromUnicode(cp);
    if (b < 0 && bf.strict) {
        std::string shown;
        // Control characters are named by code only, so that none gets into the message.
        if (cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0)) {
            shown = " '";
            utf8Append(shown, cp);
            shown += "'";
        }
        bf.error = "line " + std::to_string(where.line) + ", column " + std::to_string(where.column) + ": " +
                   hexCode(cp) + shown + " has no Windows-1252 form (refused by --strict-encoding)";
        return BF_REFUSED;
    }
    // Without strict mode a lacking byte is only tallied here and is still written below.
    if (b >= 0 && hostSetLacks(static_cast<uint8_t>(b)) && bfLacking(bf, static_cast<uint8_t>(b), where) != BF_OK)
        return BF_REFUSED;
    if (b >= 0) {
        // The waiting run comes earlier in the text, so it must be written before this byte; b
        // tells flushRun what follows it.
        flushRun(bf, b);
        char byte = static_cast<char>(b);
        emit(bf, &byte, 1, {where.start, where.end});
    } else if (fixed) {
        count(bf, kind, where, 1);
        // An empty text leaves the run open, so letters on both sides of a zero-width character
        // are still transliterated together.
        if (*text) {
            flushRun(bf, static_cast<uint8_t>(text[0]));
            size_t n = 0;
            while (text[n]) ++n;
            emit(bf, text, n, {where.start, where.end});
        }
    } else {
        // Reached only without strict mode: the code point waits for its neighbours until
        // something else is written, bfBreak is called or the limit is met.
        bf.run.push_back(cp);
        bf.runWhere.push_back(where);
        if (bf.run.size() >= BF_RUN_LIMIT) flushRun(bf, -1);
    }
    return BF_OK;
}

// Composes the held code points and converts what they give. Each composed
// code point stands where its first source code point stood: when some were
// absorbed, the first output spans the base and the marks it took, and the
// others keep their own places.
BfStatus settle(BestFit &bf) {
    size_t n = bf.held.size();
    if (n == 0) return BF_OK;
    BfStatus status = BF_OK;
    if (n == 1 && bf.held[0] < 0x300) {  // a character alone below U+0300 is composed already
        // Copied out before the vectors are emptied.
        uint32_t cp = bf.held[0];
        BfWhere where = bf.heldWhere[0];
        bf.held.clear();
        bf.heldWhere.clear();
        return put(bf, cp, where);
    }
#ifdef KORAVEL_HOST_ICU
    // Only a build that composes holds more than one code point, or one from U+0300.
    const icu::Normalizer2 *nfc = static_cast<const Composer *>(bf.composer)->nfc;
    icu::UnicodeString text;
    for (uint32_t cp : bf.held) text.append(static_cast<UChar32>(cp));
    UErrorCode error = U_ZERO_ERROR;
    icu::UnicodeString composed = nfc->normalize(text, error);
    // If normalising fails, the code points go on as they came, uncomposed.
    if (U_FAILURE(error)) composed = text;
    size_t outputs = static_cast<size_t>(composed.countChar32());
    // For "e" and U+0301, n is 2 and one character comes out, so absorbed is 1 and the result
    // spans both sources. If more come out than went in, absorbed is 0 and the index below is held
    // to the last source.
    size_t absorbed = outputs < n ? n - outputs : 0;
    size_t k = 0;
    for (int32_t i = 0; i < composed.length() && status == BF_OK; ++k) {
        UChar32 c = composed.char32At(i);
        // i counts UTF-16 units, one or two for each code point, while k counts code points.
        i += U16_LENGTH(c);
        BfWhere where;
        if (k == 0) {
            where = bf.heldWhere[0];
            where.end = bf.heldWhere[absorbed].end;
        } else {
            where = bf.heldWhere[std::min(k + absorbed, n - 1)];
        }
        status = put(bf, static_cast<uint32_t>(c), where);
    }
#else
    for (size_t i = 0; i < n && status == BF_OK; ++i) status = put(bf, bf.held[i], bf.heldWhere[i]);
#endif
    // Emptied after a refusal too, so the same characters are not converted twice.
    bf.held.clear();
    bf.heldWhere.clear();
    return status;
}

}  // namespace

// BF_OK may mean that the character is only held or waiting in a run, so the caller has to finish
// with bfBreak to get the last of the output. On a refusal bf.error holds the message.
BfStatus bfPut(BestFit &bf, uint32_t cp, const BfWhere &where) {
#ifdef KORAVEL_HOST_ICU
    if (const auto *composing = static_cast<const Composer *>(bf.composer)) {
        const icu::Normalizer2 *nfc = composing->nfc;
        if (cp < 0x80) {  // the common case, without asking ICU
            // No ASCII character combines with one before it, so whatever is held is complete.
            if (!bf.held.empty()) {
                BfStatus status = settle(bf);
                if (status != BF_OK) return status;
            }
            if (!composing->asciiHeld[cp]) return put(bf, cp, where);
            bf.held.push_back(cp);
            bf.heldWhere.push_back(where);
            return BF_OK;
        }
        // A character that nothing before it combines with ends what is held.
        UChar32 c = static_cast<UChar32>(cp);
        // When this is false, cp may be a mark that joins the held characters, so they stay and it
        // is added to them.
        if (nfc->hasBoundaryBefore(c)) {
            BfStatus status = settle(bf);
            if (status != BF_OK) return status;
        }
        bf.held.push_back(cp);
        bf.heldWhere.push_back(where);
        // One that nothing after it combines with goes at once.
        if (nfc->hasBoundaryAfter(c) || bf.held.size() >= BF_HELD_LIMIT) return settle(bf);
        return BF_OK;
    }
#endif
    return put(bf, cp, where);
}

BfStatus bfBreak(BestFit &bf) {
    // Settling comes first because it can add to the run. The run is then flushed even after a
    // refusal, and -1 keeps a space from being added for a removed run.
    BfStatus status = settle(bf);
    flushRun(bf, -1);
    return status;
}

// While this is true, the output lags behind the characters already passed in.
bool bfPending(const BestFit &bf) { return !bf.held.empty() || !bf.run.empty(); }

uint64_t bfChanged(const BestFit &bf) {
    uint64_t n = 0;
    for (int kind = 0; kind < BF_KINDS; ++kind)
        if (kind != BF_LACKING) n += bf.tally[kind].count;
    return n;
}

namespace {
// Set from the program's options before any text is converted, and by the
// server for each request on the thread that converts it.
thread_local bool gSymbolsRead = false;
}  // namespace

// Sets the calling thread's flag only; every other thread starts with false and must set its own.
void bfSetSymbolsRead(bool on) { gSymbolsRead = on; }

// Takes a Windows-1252 byte, not a code point: 0x99 stands for U+2122.
bool bfSymbolIsRead(uint8_t byte) {
    switch (byte) {
    case 0xB2: case 0xB3: case 0xB5: case 0xB1: case 0xF7:  // ² ³ µ ± ÷
    case 0xA9: case 0xAE: case 0x99: case 0xA7: case 0x89:  // © ® ™ § ‰
    case 0xBE:                                              // ¾
        return true;
    default:
        return false;
    }
}

BfStatus bfLacking(BestFit &bf, uint8_t byte, const BfWhere &where) {
    if (!hostSetLacks(byte)) return BF_OK;
    // Such a symbol is neither tallied nor refused, even in strict mode.
    if (gSymbolsRead && bfSymbolIsRead(byte)) return BF_OK;
    std::string shown;
    utf8Append(shown, cp1252ToUnicode(byte));
    if (bf.strict) {
        bf.error = "line " + std::to_string(where.line) + ", column " + std::to_string(where.column) + ": " +
                   hexCode(cp1252ToUnicode(byte)) + " '" + shown +
                   "' is not in the host character set: the module would drop it (refused by --strict-encoding)";
        return BF_REFUSED;
    }
    // The limit of 40 below is in UTF-8 bytes and is tested before appending, so a sample of 39
    // can still take a space and one more character.
    BfTally &t = bf.tally[BF_LACKING];
    count(bf, BF_LACKING, where, 1);
    // The sample: the characters seen, each once, the first few.
    if (t.sample.find(shown) == std::string::npos && t.sample.size() < 40) t.sample += t.sample.empty() ? shown : " " + shown;
    return BF_OK;
}

std::string bfSummary(const BestFit &bf, BfKind kind) {
    const BfTally &t = bf.tally[kind];
    if (t.count == 0) return "";
    std::string text = std::to_string(t.count) + " " + kBfKindText[kind][t.count == 1 ? 0 : 1];
    if (kind == BF_REMOVED && !bfCanTransliterate()) text += " (this build has no transliteration)";
    text += ", first at " + std::to_string(t.line) + ":" + std::to_string(t.column);
    if (!t.sample.empty()) text += " ('" + t.sample + "')";
    return text;
}

// Returns Windows-1252 bytes. The result is empty without ICU, when the transliterator cannot be
// made, or when nothing in the reading has a Windows-1252 form.
std::string bfTransliterate(BestFit &bf, const uint32_t *cps, size_t n) {
    std::string kept;
#ifdef KORAVEL_HOST_ICU
    auto *t = static_cast<Translit *>(bf.translit);
    if (!t) {
        t = new Translit;
        // Stored before creation is tried, so a failure is remembered: later calls find t with a
        // null icu and return at once instead of trying again.
        bf.translit = t;
        UErrorCode status = U_ZERO_ERROR;
        t->icu = icu::Transliterator::createInstance(icu::UnicodeString("Any-Latin; Latin-ASCII", -1, US_INV),
                                                     UTRANS_FORWARD, status);
        if (U_FAILURE(status)) {
            delete t->icu;
            t->icu = nullptr;
        }
    }
    if (!t->icu) return kept;
    std::u32string key;
    if (n <= kCacheRun) {
        for (size_t i = 0; i < n; ++i) key.push_back(static_cast<char32_t>(cps[i]));
        auto found = t->cache.find(key);
        if (found != t->cache.end()) return found->second;
    }
    icu::UnicodeString text;
    for (size_t i = 0; i < n; ++i) text.append(static_cast<UChar32>(cps[i]));
    t->icu->transliterate(text);
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        int b = cp1252FromUnicode(static_cast<uint32_t>(c));
        // Characters of the reading that have no Windows-1252 form are left out without being
        // counted.
        if (b >= 0) kept += static_cast<char>(b);
    }
    if (n <= kCacheRun) {
        if (t->cache.size() >= kCacheEntries) t->cache.clear();
        // Empty results are stored too, so an unreadable run is not worked out again. kept is
        // copied, not moved, because it is returned below.
        t->cache.emplace(std::move(key), kept);
    }
#else
    (void)bf;
    (void)cps;
    (void)n;
#endif
    return kept;
}

// Indexed by code point: true where the character is its own Windows-1252 byte, has no fixed
// replacement and cannot join what precedes it. It does not look ahead: "e" is true although bfPut
// may hold it for a mark. Nor does it consult hostSetLacks.
const bool *bfDirect() {
    struct Table {
        bool direct[256] = {};
    };
    // Built once and kept until the program ends, so the returned pointer stays valid.
    static const Table table = [] {
        Table t;
        for (uint32_t cp = 0; cp < 256; ++cp) {
            const char *text = nullptr;
            BfKind kind;
            t.direct[cp] = cp1252FromUnicode(cp) == static_cast<int>(cp) && !bfFixed(cp, &text, &kind);
#ifdef KORAVEL_HOST_ICU
            // Nothing before it may combine with it.
            if (composer().nfc && !composer().nfc->hasBoundaryBefore(static_cast<UChar32>(cp)))
                t.direct[cp] = false;
#endif
        }
        return t;
    }();
    return table.direct;
}

bool bfComposes() {
#ifdef KORAVEL_HOST_ICU
    // Can be false in a build with ICU too, when the normaliser could not be loaded.
    return composer().nfc != nullptr;
#else
    return false;
#endif
}

bool bfCanTransliterate() {
#ifdef KORAVEL_HOST_ICU
    // Answers for the build alone; no transliterator is created to find out.
    return true;
#else
    return false;
#endif
}

const char *bfTransliterator() {
#ifdef KORAVEL_HOST_ICU
    // The version of the headers compiled against, joined into one literal at compile time.
    return "ICU " U_ICU_VERSION;
#else
    return "none";
#endif
}

}  // namespace khost
