// lex.cc - what both word-list lookups share: packing the codes of a key and
// checking that a key's bytes can be a key at all.
#include "lexicon/lex.h"

void lexPackCodes(LexWork *work, int width, int n) {
    if (width < 1 || width > 8 || n < 0) {
        work->packed[0] = 0;
        return;
    }
    // Room for the packed codes and the zero byte after them.
    while (n > 0 && (n * width + 7) / 8 + 1 > LEX_WORK_BYTES) n--;
    // A 32-bit accumulator: three 6-bit codes do not fit a 16-bit window.
    uint32_t acc = 0;
    int have = 0;
    int at = 0;
    const uint32_t mask = (1u << width) - 1;
    for (int i = 0; i < n; i++) {
        acc = (acc << width) | (work->codes[i] & mask);
        have += width;
        while (have >= 8) {
            work->packed[at++] = static_cast<uint8_t>(acc >> (have - 8));
            have -= 8;
            acc &= (1u << have) - 1;
        }
    }
    if (have > 0) work->packed[at++] = static_cast<uint8_t>(acc << (8 - have));
    work->packed[at] = 0;
}

int lexIsKeyText(const LexWork *work, int first, int last) {
    for (int i = first; i <= last; i++) {
        const int b = static_cast<uint8_t>(work->text[i]);
        if (b < 0x21 || b > 0xFE) return 0;
    }
    return 1;
}
