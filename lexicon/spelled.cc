// spelled.cc - the spelling list: the words spoken for one character of a
// spelled span, found by the character's decimal value.
//
// The tables come from lexicon/data/spelled.txt through gen_lists.py. The
// texts are stored pair-compressed: each symbol is either a byte standing for
// itself or stands for two further symbols.
#include <cstddef>

#include "lexicon/lex.h"
#include "lexicon/lex_format.h"
#include "spelled_tables.h"

// Turns a two- or three-byte key in the caller's text into its replacement, in place.
// lexFindSpelled narrows the key to a group, packs the remaining bytes and searches that group's
// entries. The entry's index then gives a text offset through textOffset, and expandText unpacks
// the text in the work record before it is copied over the key.
static_assert(sizeof SPELLED_FIRST == LEX_TABLE_BYTES && sizeof SPELLED_CODE == LEX_TABLE_BYTES,
              "one first-byte and one code entry per byte 0x21-0xFF");
static_assert(sizeof SPELLED_LENGTHS / sizeof SPELLED_LENGTHS[0] == SPELLED_MAX_KEY,
              "one length record per key length 1-3");
static_assert(sizeof SPELLED_ENTRIES == SPELLED_ENTRY_BYTES, "entry table size");
static_assert(SPELLED_ENTRY_BYTES < 256, "entry offsets are computed in 8 bits");
static_assert(SPELLED_LENGTHS[SPELLED_MAX_KEY - 1].shorter +
                      SPELLED_LENGTHS[SPELLED_MAX_KEY - 1].bounds[SPELLED_GROUPS] == SPELLED_KEYS,
              "the longest keys close the list");
// textOffset may read the word after the one an offset starts in. The last entry, 214, starts at
// bit 2140 and uses words 133 and 134, which end at byte 270.
static_assert(sizeof SPELLED_OFFSETS * 8 >= (SPELLED_KEYS + 1) * SPELLED_OFFSET_BITS,
              "every 10-bit offset has a next word");
static_assert(sizeof SPELLED_TEXTS <= (1u << SPELLED_OFFSET_BITS) + LEX_WORK_BYTES,
              "texts start within reach of a 10-bit offset");
static_assert(SPELLED_LENGTHS[0].bounds[SPELLED_GROUPS] == 0, "no key of one digit");
static_assert(sizeof SPELLED_PAIRS == 2 * 256, "two pair bytes per symbol value");

// The 10-bit text offset of entry e.
static int textOffset(int e) {
    const int bit = e * SPELLED_OFFSET_BITS;
    const int w = bit / 16;
    const int b = bit % 16;
    auto word = [](int i) { return SPELLED_OFFSETS[2 * i] | (SPELLED_OFFSETS[2 * i + 1] << 8); };
    // Up to bit 6 the ten bits lie within one word. Otherwise they straddle two: entry 1 starts at
    // bit 10, so the low 6 bits of word 0 come first, then the top 4 of word 1.
    if (b <= 6) return (word(w) >> (6 - b)) & 0x3FF;
    return ((word(w) & ((1 << (16 - b)) - 1)) << (b - 6)) + (word(w + 1) >> (22 - b));
}

// Expands the text at offset into work->expansion; its length.
static int expandText(LexWork *work, int offset) {
    int length = 0;
    for (int i = offset; i < static_cast<int>(sizeof SPELLED_TEXTS); i++) {
        const uint8_t symbol = SPELLED_TEXTS[i];
        if (symbol == SPELLED_TEXT_END || length == LEX_WORK_BYTES) break;
        work->expansion[length++] = symbol;
    }
    for (int p = 0; p < length; p++) {
        // Position p is tested again after each replacement because the first half of a pair may
        // itself be a pair. The second half waits at p + 1 for its turn.
        while (SPELLED_PAIRS[2 * work->expansion[p]] != SPELLED_FINAL && length < LEX_WORK_BYTES) {
            const uint8_t symbol = work->expansion[p];
            for (int q = length; q > p + 1; q--) work->expansion[q] = work->expansion[q - 1];
            work->expansion[p] = SPELLED_PAIRS[2 * symbol];
            work->expansion[p + 1] = SPELLED_PAIRS[2 * symbol + 1];
            length++;
        }
    }
    return length;
}

// A miss leaves the text and both positions unchanged. A replacement longer than the key
// overwrites the bytes after it, so the buffer needs room there.
int lexFindSpelled(LexWork *work, int16_t *first, int16_t *last) {
    const int f = *first - 1;
    const int l = *last - 1;
    const int n = l - f + 1;
    work->found = 0;
    if (work->text == nullptr || f < 0 || n < 1 || n > SPELLED_MAX_KEY || !lexIsKeyText(work, f, l))
        return 0;
    const uint8_t *key = reinterpret_cast<const uint8_t *>(work->text) + f;
    const int g = SPELLED_FIRST[key[0] - LEX_TABLE_FIRST];
    if (g == LEX_NONE) return 0;
    const SpelledLengthRecord &record = SPELLED_LENGTHS[n - 1];
    const int lo = record.bounds[g];
    const int hi = record.bounds[g + 1] - 1;
    // An empty group has hi = lo - 1 and must stop here, since lexSearch expects at least one
    // entry.
    if (n < 2 || lo > hi) return 0;  // no key of one byte exists
    for (int i = 0; i < n - 1; i++) {
        work->codes[i] = SPELLED_CODE[key[i + 1] - LEX_TABLE_FIRST];
        if (work->codes[i] == LEX_NONE) return 0;
    }
    lexPackCodes(work, SPELLED_CODE_BITS, n - 1);
    const int width = lexEntryWidth(n, SPELLED_CODE_BITS);
    const int r = lexSearch(work, SPELLED_ENTRIES + record.offset, lo, hi, width);
    if (r < 0) return 0;

    // r counts within this key length only; adding shorter gives the index across all lengths.
    const int j = expandText(work, textOffset(record.shorter + r));
    for (int i = 0; i < j; i++) work->text[f + i] = static_cast<char>(work->expansion[i]);
    work->lastWritten = static_cast<int16_t>(f + j - 1);
    // With f = 4 and l = 6, a one-byte replacement puts '~' at 5 and 6 and sets *last to 7; a
    // five-byte one needs no padding and sets it to 9.
    const int end = l > work->lastWritten ? l : work->lastWritten;
    for (int i = work->lastWritten + 1; i <= end; i++) work->text[i] = '~';
    *last = static_cast<int16_t>(end + 1);
    work->found = 1;
    return 1;
}
