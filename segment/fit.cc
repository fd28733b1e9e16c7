// fit.cc - the size of a message once converted: the substitution's
// replacements, the in-text sequences of its marks and the end switches
// must fit the host's message buffer. Most messages are told to fit from
// their length or a count of their bytes; only the others are walked to
// the first byte that would not fit.
#include <cstring>

#include "base/block.h"
#include "segment/chunk_parts.h"
#include "segment/subst.h"

namespace {

// Bytes the substitution makes of text[0, length), a removed byte counting
// one: the bytes that stand for themselves are passed over sixteen (or
// eight) at a time.
int32_t convertedBytes(const uint8_t *t, int32_t length) {
    int32_t extra = 0;  // beyond one per byte
    int32_t p = 0;
    auto add = [&extra](uint8_t b) {
        uint32_t k = substSize(b);
        if (k > 1) extra += static_cast<int32_t>(k) - 1;
    };
    for (; BLOCK_NATIVE && p + BLOCK_BYTES <= length; p += BLOCK_BYTES) {
        uint32_t other = ~blockBitsInRange(t + p, 0x20, 0x7E) & BLOCK_ALL;
        for (; other; other = blockDropFirst(other)) add(t[p + blockFirst(other)]);
    }
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t TOPS = 0x8080808080808080ull;
    for (; p + 8 <= length; p += 8) {
        uint64_t x;
        std::memcpy(&x, t + p, 8);
        uint64_t low7 = x & ~TOPS;
        if (((x | (low7 + ONES) | ~(low7 + 0x60 * ONES)) & TOPS) == 0) continue;  // all printable
        for (int32_t i = p; i < p + 8; ++i)
            if (t[i] < 0x20 || t[i] > 0x7E) add(t[i]);
    }
    for (; p < length; ++p)
        if (t[p] < 0x20 || t[p] > 0x7E) add(t[p]);
    return length + extra;
}

}  // namespace

int32_t fitConverted(const char *text, int32_t length, Mark *anchor, const MarkSurvey *survey) {
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    const int32_t longest = static_cast<int32_t>(SUBST_LONGEST);
    // Most messages are far too short to reach the limit even if every byte
    // took the longest replacement: the marks alone tell.
    // The survey counts the marks below the candidate, which is at least as
    // long: its count can only make this test stricter.
    int32_t bound = static_cast<int32_t>(SUBST_END_SWITCHES);
    if (survey) {
        bound += survey->sequences * static_cast<int32_t>(SUBST_SEQUENCE_MAX);
    } else {
        for (Mark *m = anchor->next; m && offsetOf(anchor, m) < static_cast<uint32_t>(length); m = m->next)
            if (substWritesSequence(m->kind)) bound += static_cast<int32_t>(SUBST_SEQUENCE_MAX);
    }
    if (length < (CONVERTED_LIMIT - bound) / longest) return length;
    // Nor do most others once their bytes are counted: the walk below is
    // needed only where the whole candidate does not fit.
    if (bound + convertedBytes(t, length) < CONVERTED_LIMIT) return length;

    int32_t size = static_cast<int32_t>(SUBST_END_SWITCHES);
    Mark *m = anchor->next;
    int32_t p = 0;
    while (p < length) {
        for (; m && offsetOf(anchor, m) <= static_cast<uint32_t>(p); m = m->next)
            if (substWritesSequence(m->kind)) size += static_cast<int32_t>(SUBST_SEQUENCE_MAX);
        // The bytes before the next mark: printable ASCII stands for itself
        // in the conversion, so only the other bytes need its table.
        int32_t end = length;
        if (m && offsetOf(anchor, m) < static_cast<uint32_t>(length))
            end = static_cast<int32_t>(offsetOf(anchor, m));
        for (; p < end; ++p) {
            uint8_t c = t[p];
            uint32_t k = c >= 0x20 && c <= 0x7E ? 1 : substSize(c);
            size += k ? static_cast<int32_t>(k) : 1;
            if (size >= CONVERTED_LIMIT) return p > 1 ? p : 1;
        }
    }
    return length;
}

bool fitWhole(const char *text, int32_t length) {
    const int32_t bound = static_cast<int32_t>(SUBST_END_SWITCHES);
    return length < (CONVERTED_LIMIT - bound) / static_cast<int32_t>(SUBST_LONGEST) ||
           bound + convertedBytes(reinterpret_cast<const uint8_t *>(text), length) < CONVERTED_LIMIT;
}
