// bestfit.h - the best fit of Unicode text into Windows-1252, one code point
// at a time, for text as people type it.
//
// 0. The text is composed (NFC) first, so that a letter followed by combining
//    accents becomes the accented letter where one exists: "e" U+0301 is
//    "\xE9". A character that the next one may still combine with is held
//    until that one comes (or bfBreak), so that text given in pieces composes
//    as if given at once; a composed character stands where its first
//    character stood. Without ICU there is no composition.
// 1. A character with a Windows-1252 form passes as it is, unless 2 has it
//    (the ellipsis, whose byte 0x85 the module drops).
// 2. A fixed table handles the typographic characters: the narrow and the
//    figure no-break spaces become the no-break space 0xA0, the other Unicode
//    spaces a space, zero-width characters vanish, the ellipsis becomes "...",
//    hyphens and minus signs "-", the line separator a line end and the
//    paragraph separator a paragraph break; the modifier and superscript
//    letters and digits become plain ones ("1\u1D49\u02B3" is "1er", so that
//    the module reads the ordinal).
// 3. Every other character joins a run; a run ends at the next character of
//    1 or 2 that writes something (a zero-width character neither ends nor
//    splits it), at the end of the text, at bfBreak, or after
//    BF_RUN_LIMIT code points. Each run is transliterated as one string to
//    Latin ASCII; characters of the result without a Windows-1252 form are
//    dropped. A run that comes out empty between two characters neither of
//    which is a blank or a line end leaves one space, unless the run is made
//    of combining marks only (they belong to the letter before them; with ICU).
// Nothing is ever replaced by '?'. With strict on, any character of 2 or 3
// is an error instead, reported when the character is composed. The
// converter keeps only the held character and the pending run, so memory
// stays fixed whatever the text's length.
#ifndef KORAVEL_HOST_BESTFIT_H
#define KORAVEL_HOST_BESTFIT_H

#include <cstdint>
#include <string>
#include <vector>

namespace khost {

constexpr size_t BF_RUN_LIMIT = 1024;  // most code points transliterated at once
constexpr size_t BF_HELD_LIMIT = 32;   // most code points composed at once (a letter and its marks)

// What the converter did to a character; ORDER BF_KIND: kBfKindText in bestfit.cc.
enum BfKind {
    BF_NO_BREAK,       // U+202F, U+2007 -> 0xA0
    BF_SPACE,          // U+2000-U+2006, U+2008-U+200A, U+205F, U+3000 -> space
    BF_ZERO_WIDTH,     // U+200B-U+200D, U+2060, U+FEFF -> nothing
    BF_ELLIPSIS,       // U+2026 -> "..."
    BF_HYPHEN,         // U+2010-U+2012, U+2043, U+2212, U+FE63, U+FF0D -> "-"
    BF_SEPARATOR,      // U+2028 -> "\n", U+2029 -> "\n\n"
    BF_SUPERSCRIPT,    // modifier letters (U+1D49 e, U+02B3 r...) and superscript digits
                       // without a Windows-1252 form (U+2070, U+2074-U+2079) -> the plain ones
    BF_TRANSLITERATED, // in a run that gave Latin letters
    BF_REMOVED,        // in a run that gave nothing (emoji, pictographs)
    BF_LACKING,        // passed to the module, which drops it: the host set lacks it (hostSetLacks)
    BF_KINDS
};

enum BfStatus {
    BF_OK = 0,       // converted, or held in the pending run
    BF_REFUSED = -1  // strict: the character needs the best fit; see BestFit::error
};

// Where a code point stands in the source: its line and column (1-based,
// columns in code points) and its bytes [start, end).
struct BfWhere {
    uint64_t line = 1;
    uint64_t column = 1;
    uint64_t start = 0;
    uint64_t end = 0;
};

// The source bytes that one output byte comes from.
struct BfSpan {
    uint64_t start;
    uint64_t end;
};

struct BfTally {
    uint64_t count = 0;            // characters of this kind
    uint64_t line = 0, column = 0; // where the first one stood
    std::string sample;            // transliteration: the first run and what it gave
};

struct BestFit {
    bool strict = false;             // characters of 2 or 3 are refused
    std::string *out = nullptr;      // receives the Windows-1252 bytes
    std::vector<BfSpan> *spans = nullptr;  // when set, one source span per output byte
    std::vector<uint32_t> held;      // code points not yet composed: a letter and the marks after it
    std::vector<BfWhere> heldWhere;  // where each of them stood
    std::vector<uint32_t> run;       // the pending run's code points
    std::vector<BfWhere> runWhere;   // where each of them stood
    int last = -1;                   // the last byte written, -1 before the first
    BfTally tally[BF_KINDS];         // what was done, by kind
    std::string error;               // why a character was refused, one line
    void *translit = nullptr;        // the transliterator, made at the first run
    const void *composer = nullptr;  // the normaliser, null where there is no composition
};

// Prepares bf to write to out (and spans, when not null).
void bfInit(BestFit &bf, std::string *out, std::vector<BfSpan> *spans, bool strict);

// Releases the transliterator.
void bfFree(BestFit &bf);

// Converts cp, which stood at where. A character that may still compose
// with the next one, and a run character, are only held. With strict on,
// BF_REFUSED may name a character held before cp.
BfStatus bfPut(BestFit &bf, uint32_t cp, const BfWhere &where);

// Composes the held character and ends the pending run, if any, with nothing
// after them: at the end of the text, or where commands interrupt it.
// BF_REFUSED as for bfPut.
BfStatus bfBreak(BestFit &bf);

// True while a character or a run is held: more text may still change its output.
bool bfPending(const BestFit &bf);

// Characters changed in all (kinds 2 and 3; not BF_LACKING).
uint64_t bfChanged(const BestFit &bf);

// Counts byte, a Windows-1252 character that stood at where, when the host
// character set lacks it (BF_LACKING, its sample the characters seen); with
// strict on it is refused instead (BF_REFUSED, see BestFit::error).
BfStatus bfLacking(BestFit &bf, uint8_t byte, const BfWhere &where);

// Whether the module reads the symbols it knows as words (its verbalisation
// is on: "set verbalise on"). While it does, the characters the host set
// lacks that verbalisation writes as words (bfSymbolIsRead) reach the
// listener and are neither counted nor refused by bfLacking. The setting is
// the calling thread's, made before its text is converted (the program's
// once; the server's for each request).
void bfSetSymbolsRead(bool on);

// The bytes the host set lacks that the module's verbalisation writes as
// words wherever they stand (² ³ µ ± ÷ © ® ™ § ‰ ¾).
bool bfSymbolIsRead(uint8_t byte);

// The summary line of one kind ("3 narrow or figure no-break spaces became
// the no-break space, first at line 1:7"), empty when none occurred.
std::string bfSummary(const BestFit &bf, BfKind kind);

// The fixed table (2): 1 with the replacement (possibly empty) and the kind
// when cp is in it, 0 otherwise.
int bfFixed(uint32_t cp, const char **text, BfKind *kind);

// Transliterates one run as the converter does (3), without the blank
// rule: the Windows-1252 bytes kept. Uses bf's transliterator.
std::string bfTransliterate(BestFit &bf, const uint32_t *cps, size_t n);

// Code points below 0x100 that the converter writes as their own byte when
// nothing is held or pending and the code point after them is one of these
// as well (indexed by code point, 256 entries). A caller converting long
// text may write such a code point itself (to out, spans and last) instead
// of calling bfPut, with the same result.
const bool *bfDirect();

// Whether this build transliterates; without it every run is removed.
bool bfCanTransliterate();

// Whether this build composes (0); without it combining marks are runs of their own.
bool bfComposes();

// "ICU 72.1" or "none".
const char *bfTransliterator();

}  // namespace khost

#endif
