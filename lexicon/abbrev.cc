// abbrev.cc - the abbreviation list: is a token that ends in a full stop or
// colon a known abbreviation (so that its punctuation ends no sentence)?
//
// The tables come from lexicon/data/abbrev.txt through gen_lists.py.
#include <cstddef>

#include "abbrev_tables.h"
#include "lexicon/lex.h"
#include "lexicon/lex_format.h"

static_assert(sizeof ABBREV_FIRST == LEX_TABLE_BYTES && sizeof ABBREV_CODE == LEX_TABLE_BYTES,
              "one first-byte and one code entry per byte 0x21-0xFF");
static_assert(sizeof ABBREV_LENGTHS / sizeof ABBREV_LENGTHS[0] == ABBREV_MAX_KEY,
              "one length record per key length 1-10");
static_assert(sizeof ABBREV_ENTRIES == ABBREV_ENTRY_BYTES, "entry table size");
static_assert(ABBREV_LENGTHS[ABBREV_MAX_KEY - 1].shorter +
                      ABBREV_LENGTHS[ABBREV_MAX_KEY - 1].bounds[ABBREV_GROUPS] == ABBREV_KEYS,
              "the longest keys close the list");
static_assert(LEX_WORK_BYTES > lexEntryWidth(ABBREV_MAX_KEY, ABBREV_CODE_BITS),
              "a packed key fits the work record");

// Is key (bytes f..l of the text, n of them) among entries lo..hi of its
// length's record? Out of line: most words are told apart before it, and
// pass without saving the registers it needs.
[[gnu::noinline]] static int lexFindInRange(LexWork *work, const uint8_t *key, int f, int l, int n,
                                            const AbbrevLengthRecord &record, int lo, int hi) {
    if (!lexIsKeyText(work, f, l)) return 0;
    bool coded = true;
    for (int i = 0; i < n - 1 && coded; i++) {
        work->codes[i] = ABBREV_CODE[key[i + 1] - LEX_TABLE_FIRST];
        coded = work->codes[i] != LEX_NONE;  // a byte no key holds: not listed
    }
    if (n == 1) return 1;
    if (!coded) return 0;
    lexPackCodes(work, ABBREV_CODE_BITS, n - 1);
    const int width = lexEntryWidth(n, ABBREV_CODE_BITS);
    return lexSearch(work, ABBREV_ENTRIES + record.offset, lo, hi, width) >= 0;
}

int lexFindAbbrev(LexWork *work, int16_t *first, int16_t *last) {
    const int f = *first - 1;
    const int l = *last - 1;
    const int n = l - f + 1;
    int answer = 0;
    // The first byte's group and the key length tell most words apart
    // before the whole key is checked.
    if (work->text != nullptr && f >= 0 && n >= 1 && n <= ABBREV_MAX_KEY) {
        const uint8_t *key = reinterpret_cast<const uint8_t *>(work->text) + f;
        const int g = key[0] >= LEX_TABLE_FIRST && key[0] <= 0xFE ? ABBREV_FIRST[key[0] - LEX_TABLE_FIRST] : LEX_NONE;
        const AbbrevLengthRecord &record = ABBREV_LENGTHS[n - 1];
        const int lo = g != LEX_NONE ? record.bounds[g] : 0;
        const int hi = g != LEX_NONE ? record.bounds[g + 1] - 1 : -1;
        if (lo <= hi) answer = lexFindInRange(work, key, f, l, n, record, lo, hi);
    }
    work->found = static_cast<uint8_t>(answer);
    return answer;
}
