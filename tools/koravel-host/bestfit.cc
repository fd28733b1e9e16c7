// bestfit.cc - the fixed table, the runs and their transliteration.
#include "tools/koravel-host/bestfit.h"

#include <cstdio>
#include <iterator>
#include <unordered_map>

#include "tools/koravel-host/charset.h"

#ifdef KORAVEL_HOST_ICU
#include <unicode/translit.h>
#include <unicode/uversion.h>
#endif

namespace khost {
namespace {

// The fixed table, sorted by code point.
struct FixedEntry {
    uint32_t cp;
    const char *text;
    BfKind kind;
};
constexpr FixedEntry kFixed[] = {
    {0x2000, " ", BF_SPACE},      {0x2001, " ", BF_SPACE},      {0x2002, " ", BF_SPACE},
    {0x2003, " ", BF_SPACE},      {0x2004, " ", BF_SPACE},      {0x2005, " ", BF_SPACE},
    {0x2006, " ", BF_SPACE},      {0x2007, "\xA0", BF_NO_BREAK}, {0x2008, " ", BF_SPACE},
    {0x2009, " ", BF_SPACE},      {0x200A, " ", BF_SPACE},      {0x200B, "", BF_ZERO_WIDTH},
    {0x200C, "", BF_ZERO_WIDTH},  {0x200D, "", BF_ZERO_WIDTH},  {0x2010, "-", BF_HYPHEN},
    {0x2011, "-", BF_HYPHEN},     {0x2012, "-", BF_HYPHEN},     {0x2026, "...", BF_ELLIPSIS},
    {0x2028, "\n", BF_SEPARATOR}, {0x2029, "\n\n", BF_SEPARATOR}, {0x202F, "\xA0", BF_NO_BREAK},
    {0x2043, "-", BF_HYPHEN},     {0x205F, " ", BF_SPACE},      {0x2060, "", BF_ZERO_WIDTH},
    {0x2212, "-", BF_HYPHEN},     {0x3000, " ", BF_SPACE},      {0xFE63, "-", BF_HYPHEN},
    {0xFEFF, "", BF_ZERO_WIDTH},  {0xFF0D, "-", BF_HYPHEN},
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
    {"character was transliterated to Latin", "characters were transliterated to Latin"},
    {"character without a reading was removed", "characters without a reading were removed"},
};
static_assert(std::size(kBfKindText) == BF_KINDS, "one text per kind");

constexpr size_t kCacheRun = 16;        // runs up to this length are remembered
constexpr size_t kCacheEntries = 4096;  // the cache is emptied when it holds this many

bool isBlankOrLineEnd(int b) { return b == ' ' || b == '\t' || b == 0xA0 || b == '\n' || b == '\r'; }

void emit(BestFit &bf, const char *text, size_t n, BfSpan span) {
    bf.out->append(text, n);
    if (bf.spans) bf.spans->insert(bf.spans->end(), n, span);
    bf.last = static_cast<uint8_t>(text[n - 1]);
}

void count(BestFit &bf, BfKind kind, const BfWhere &where, size_t n) {
    BfTally &t = bf.tally[kind];
    if (t.count == 0) {
        t.line = where.line;
        t.column = where.column;
    }
    t.count += n;
}

std::string hexCode(uint32_t cp) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

#ifdef KORAVEL_HOST_ICU
struct Translit {
    icu::Transliterator *icu = nullptr;  // "Any-Latin; Latin-ASCII"
    std::unordered_map<std::u32string, std::string> cache;  // short runs already done
};
#endif

// Ends the run; next is the first byte of what follows it, -1 for nothing.
void flushRun(BestFit &bf, int next) {
    if (bf.run.empty()) return;
    std::string kept = bfTransliterate(bf, bf.run.data(), bf.run.size());
    BfSpan span{bf.runWhere.front().start, bf.runWhere.back().end};
    BfKind kind = kept.empty() ? BF_REMOVED : BF_TRANSLITERATED;
    bool firstOfKind = bf.tally[kind].count == 0;
    count(bf, kind, bf.runWhere.front(), bf.run.size());
    if (firstOfKind) {
        std::string &s = bf.tally[kind].sample;
        for (uint32_t cp : bf.run) utf8Append(s, cp);
        if (!kept.empty()) {
            s += "' -> '";
            for (unsigned char c : kept) utf8Append(s, cp1252ToUnicode(c));
        }
    }
    if (!kept.empty())
        emit(bf, kept.data(), kept.size(), span);
    else if (bf.last >= 0 && next >= 0 && !isBlankOrLineEnd(bf.last) && !isBlankOrLineEnd(next))
        emit(bf, " ", 1, span);
    bf.run.clear();
    bf.runWhere.clear();
}

}  // namespace

void bfInit(BestFit &bf, std::string *out, std::vector<BfSpan> *spans, bool strict) {
    bfFree(bf);
    bf = BestFit{};
    bf.out = out;
    bf.spans = spans;
    bf.strict = strict;
}

void bfFree(BestFit &bf) {
#ifdef KORAVEL_HOST_ICU
    auto *t = static_cast<Translit *>(bf.translit);
    if (t) delete t->icu;
    delete t;
#endif
    bf.translit = nullptr;
}

int bfFixed(uint32_t cp, const char **text, BfKind *kind) {
    size_t lo = 0, hi = std::size(kFixed);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (kFixed[mid].cp < cp) lo = mid + 1;
        else hi = mid;
    }
    if (lo == std::size(kFixed) || kFixed[lo].cp != cp) return 0;
    *text = kFixed[lo].text;
    *kind = kFixed[lo].kind;
    return 1;
}

BfStatus bfPut(BestFit &bf, uint32_t cp, const BfWhere &where) {
    // The table first: the ellipsis has a Windows-1252 form the module drops.
    const char *text = nullptr;
    BfKind kind = BF_REMOVED;
    bool fixed = bfFixed(cp, &text, &kind);
    int b = fixed ? -1 : cp1252FromUnicode(cp);
    if (b < 0 && bf.strict) {
        std::string shown;
        if (cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0)) {
            shown = " '";
            utf8Append(shown, cp);
            shown += "'";
        }
        bf.error = "line " + std::to_string(where.line) + ", column " + std::to_string(where.column) + ": " +
                   hexCode(cp) + shown + " has no Windows-1252 form (refused by --strict-encoding)";
        return BF_REFUSED;
    }
    if (b >= 0) {
        flushRun(bf, b);
        char byte = static_cast<char>(b);
        emit(bf, &byte, 1, {where.start, where.end});
    } else if (fixed) {
        count(bf, kind, where, 1);
        if (*text) {
            flushRun(bf, static_cast<uint8_t>(text[0]));
            size_t n = 0;
            while (text[n]) ++n;
            emit(bf, text, n, {where.start, where.end});
        }
    } else {
        bf.run.push_back(cp);
        bf.runWhere.push_back(where);
        if (bf.run.size() >= BF_RUN_LIMIT) flushRun(bf, -1);
    }
    return BF_OK;
}

void bfBreak(BestFit &bf) { flushRun(bf, -1); }

bool bfPending(const BestFit &bf) { return !bf.run.empty(); }

uint64_t bfChanged(const BestFit &bf) {
    uint64_t n = 0;
    for (const BfTally &t : bf.tally) n += t.count;
    return n;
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

std::string bfTransliterate(BestFit &bf, const uint32_t *cps, size_t n) {
    std::string kept;
#ifdef KORAVEL_HOST_ICU
    auto *t = static_cast<Translit *>(bf.translit);
    if (!t) {
        t = new Translit;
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
        if (b >= 0) kept += static_cast<char>(b);
    }
    if (n <= kCacheRun) {
        if (t->cache.size() >= kCacheEntries) t->cache.clear();
        t->cache.emplace(std::move(key), kept);
    }
#else
    (void)bf;
    (void)cps;
    (void)n;
#endif
    return kept;
}

bool bfCanTransliterate() {
#ifdef KORAVEL_HOST_ICU
    return true;
#else
    return false;
#endif
}

const char *bfTransliterator() {
#ifdef KORAVEL_HOST_ICU
    return "ICU " U_ICU_VERSION;
#else
    return "none";
#endif
}

}  // namespace khost
