// lex_format.h - the layout of the packed word lists, shared by the lookups
// and the tables that lexicon/gen_lists.py generates (ORDER LEXFORMAT: the
// constants here and those at the top of the generator go together).
//
// Internal to lexicon/: the generated headers abbrev_tables.h and
// spelled_tables.h define their arrays with these types and sizes.
#ifndef KORAVEL_LEXICON_LEX_FORMAT_H
#define KORAVEL_LEXICON_LEX_FORMAT_H

#include <cstdint>

#include "lexicon/lex.h"

constexpr int LEX_TABLE_FIRST = 0x21;  // byte of entry 0 of the first-byte and code tables
constexpr int LEX_TABLE_BYTES = 0x100 - LEX_TABLE_FIRST;
constexpr uint8_t LEX_NONE = 0xFF;     // no group, or no code, for a byte

constexpr int ABBREV_MAX_KEY = 10;
constexpr int ABBREV_GROUPS = 53;
constexpr int ABBREV_CODE_BITS = 6;
constexpr int ABBREV_ENTRY_BYTES = 1037;
constexpr int ABBREV_KEYS = 399;

constexpr int SPELLED_MAX_KEY = 3;
constexpr int SPELLED_GROUPS = 9;
constexpr int SPELLED_CODE_BITS = 4;
constexpr int SPELLED_ENTRY_BYTES = 215;
constexpr int SPELLED_KEYS = 215;
constexpr int SPELLED_OFFSET_BITS = 10;
constexpr uint8_t SPELLED_TEXT_END = 5;  // ends a symbol string of the text table
constexpr uint8_t SPELLED_FINAL = 0x20;  // first pair byte of a symbol standing for itself

// The entries of one key length.
struct AbbrevLengthRecord {
    uint16_t shorter;                    // entries of all shorter lengths
    uint16_t offset;                     // byte offset of the block in ABBREV_ENTRIES
    uint8_t bounds[ABBREV_GROUPS + 1];   // group g: entries bounds[g] to bounds[g + 1] - 1
};

struct SpelledLengthRecord {
    uint8_t shorter;                     // entries of all shorter lengths
    uint8_t offset;                      // byte offset of the block in SPELLED_ENTRIES
    uint8_t bounds[SPELLED_GROUPS + 1];  // group g: entries bounds[g] to bounds[g + 1] - 1
};

// Bytes that the codes of a key of the given length occupy (its first byte
// is not stored).
constexpr int lexEntryWidth(int length, int bits) { return ((length - 1) * bits + 7) / 8; }

// Index of the entry equal to work->packed among entries lo..hi of the
// entries of width bytes at block, or -1. The closed range is never empty
// here. Both lists search their blocks with it.
inline int lexSearch(const LexWork *work, const uint8_t *block, int lo, int hi, int width) {
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const uint8_t *entry = block + mid * width;
        int k = 0;
        while (k < width - 1 && work->packed[k] == entry[k]) k++;
        if (work->packed[k] > entry[k])
            lo = mid + 1;
        else
            hi = mid;
    }
    const uint8_t *entry = block + lo * width;
    for (int k = 0; k < width; k++)
        if (work->packed[k] != entry[k]) return -1;
    return lo;
}

static_assert(lexEntryWidth(10, ABBREV_CODE_BITS) == 7, "abbreviation entries: 0 to 7 bytes");
static_assert(lexEntryWidth(4, ABBREV_CODE_BITS) == 3 && lexEntryWidth(5, ABBREV_CODE_BITS) == 3,
              "abbreviation widths 0, 1, 2, 3, 3, 4, 5, 6, 6, 7");
static_assert(lexEntryWidth(3, SPELLED_CODE_BITS) == 1, "spelling entries: 0, 1, 1 bytes");

#endif
