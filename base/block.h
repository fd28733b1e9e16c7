// block.h - bytes sixteen at a time: loads, stores, lane tests (a byte in a
// range, equal to a byte), lane logic, the lanes' bit mask and bit scans.
//
// Two implementations with one interface: ByteBlockSse2 (where the target
// has SSE2) and ByteBlockPortable (plain bytes, everywhere). ByteBlock and
// blockLoad name the one the module uses, chosen here and nowhere else; the
// build option KORAVEL_PORTABLE_BLOCKS forces the portable one. A lane test
// gives a block whose lanes are 0xFF where the test holds and 0 elsewhere;
// blockBits turns such a block into a mask, bit i for lane i (the byte at
// offset i). A range test takes a range of fewer than 256 bytes (lo <= hi,
// not 0 to 0xFF). No other file includes a SIMD header: the tests hold the two
// implementations equal on random blocks and on real text.
#ifndef KORAVEL_BASE_BLOCK_H
#define KORAVEL_BASE_BLOCK_H

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(KORAVEL_PORTABLE_BLOCKS)
#define KORAVEL_BLOCK_SSE2 1
#include <emmintrin.h>
#endif

constexpr int32_t BLOCK_BYTES = 16;
constexpr uint32_t BLOCK_ALL = 0xFFFFu;  // every lane's bit

// ---- bit scans over a lane mask (either implementation) ---------------------

// The lowest set lane of a non-zero mask.
inline uint32_t blockFirst(uint32_t mask) { return static_cast<uint32_t>(__builtin_ctz(mask)); }
// The mask without its lowest set lane.
inline uint32_t blockDropFirst(uint32_t mask) { return mask & (mask - 1); }
// The lanes set in a mask.
inline int32_t blockCount(uint32_t mask) { return __builtin_popcount(mask); }

// ---- portable: sixteen plain bytes ------------------------------------------

struct ByteBlockPortable {
    uint8_t b[BLOCK_BYTES];
};

inline ByteBlockPortable blockLoadPortable(const void *p) {
    ByteBlockPortable v;
    std::memcpy(v.b, p, BLOCK_BYTES);
    return v;
}
inline void blockStore(void *p, ByteBlockPortable v) { std::memcpy(p, v.b, BLOCK_BYTES); }

inline ByteBlockPortable blockInRange(ByteBlockPortable v, uint8_t lo, uint8_t hi) {
    ByteBlockPortable r;
    for (int32_t i = 0; i < BLOCK_BYTES; ++i) r.b[i] = v.b[i] >= lo && v.b[i] <= hi ? 0xFF : 0;
    return r;
}
inline ByteBlockPortable blockEqual(ByteBlockPortable v, uint8_t c) {
    ByteBlockPortable r;
    for (int32_t i = 0; i < BLOCK_BYTES; ++i) r.b[i] = v.b[i] == c ? 0xFF : 0;
    return r;
}
inline ByteBlockPortable blockOr(ByteBlockPortable a, ByteBlockPortable b) {
    for (int32_t i = 0; i < BLOCK_BYTES; ++i) a.b[i] = static_cast<uint8_t>(a.b[i] | b.b[i]);
    return a;
}
inline ByteBlockPortable blockOrByte(ByteBlockPortable a, uint8_t c) {
    for (int32_t i = 0; i < BLOCK_BYTES; ++i) a.b[i] = static_cast<uint8_t>(a.b[i] | c);
    return a;
}
inline ByteBlockPortable blockAndByte(ByteBlockPortable a, uint8_t c) {
    for (int32_t i = 0; i < BLOCK_BYTES; ++i) a.b[i] = static_cast<uint8_t>(a.b[i] & c);
    return a;
}
// a without the lanes of b.
inline ByteBlockPortable blockAndNot(ByteBlockPortable a, ByteBlockPortable b) {
    for (int32_t i = 0; i < BLOCK_BYTES; ++i) a.b[i] = static_cast<uint8_t>(a.b[i] & ~b.b[i]);
    return a;
}
// Lane by lane, modulo 256: a lane test subtracted counts one where it holds.
inline ByteBlockPortable blockSubtract(ByteBlockPortable a, ByteBlockPortable b) {
    for (int32_t i = 0; i < BLOCK_BYTES; ++i) a.b[i] = static_cast<uint8_t>(a.b[i] - b.b[i]);
    return a;
}
// The sum of the lanes, as unsigned bytes.
inline int32_t blockSum(ByteBlockPortable v) {
    int32_t sum = 0;
    for (int32_t i = 0; i < BLOCK_BYTES; ++i) sum += v.b[i];
    return sum;
}
// The top bit of each lane, bit i for lane i.
inline uint32_t blockBits(ByteBlockPortable v) {
    uint32_t m = 0;
    for (int32_t i = 0; i < BLOCK_BYTES; ++i) m |= static_cast<uint32_t>(v.b[i] >> 7) << i;
    return m;
}

// ---- SSE2 ----------------------------------------------------------------------

#if defined(KORAVEL_BLOCK_SSE2)
struct ByteBlockSse2 {
    __m128i v;
};

inline ByteBlockSse2 blockLoadSse2(const void *p) {
    return ByteBlockSse2{_mm_loadu_si128(static_cast<const __m128i *>(p))};
}
inline void blockStore(void *p, ByteBlockSse2 v) { _mm_storeu_si128(static_cast<__m128i *>(p), v.v); }

// Moved so that the range begins at -128, a signed comparison tells.
inline ByteBlockSse2 blockInRange(ByteBlockSse2 v, uint8_t lo, uint8_t hi) {
    __m128i moved = _mm_add_epi8(v.v, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
    return ByteBlockSse2{_mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + (hi - lo) + 1)))};
}
inline ByteBlockSse2 blockEqual(ByteBlockSse2 v, uint8_t c) {
    return ByteBlockSse2{_mm_cmpeq_epi8(v.v, _mm_set1_epi8(static_cast<char>(c)))};
}
inline ByteBlockSse2 blockOr(ByteBlockSse2 a, ByteBlockSse2 b) {
    return ByteBlockSse2{_mm_or_si128(a.v, b.v)};
}
inline ByteBlockSse2 blockOrByte(ByteBlockSse2 a, uint8_t c) {
    return ByteBlockSse2{_mm_or_si128(a.v, _mm_set1_epi8(static_cast<char>(c)))};
}
inline ByteBlockSse2 blockAndByte(ByteBlockSse2 a, uint8_t c) {
    return ByteBlockSse2{_mm_and_si128(a.v, _mm_set1_epi8(static_cast<char>(c)))};
}
inline ByteBlockSse2 blockAndNot(ByteBlockSse2 a, ByteBlockSse2 b) {
    return ByteBlockSse2{_mm_andnot_si128(b.v, a.v)};
}
inline ByteBlockSse2 blockSubtract(ByteBlockSse2 a, ByteBlockSse2 b) {
    return ByteBlockSse2{_mm_sub_epi8(a.v, b.v)};
}
inline int32_t blockSum(ByteBlockSse2 v) {
    __m128i sums = _mm_sad_epu8(v.v, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}
inline uint32_t blockBits(ByteBlockSse2 v) { return static_cast<uint32_t>(_mm_movemask_epi8(v.v)); }
#endif

// ---- the implementation the module uses ---------------------------------------

#if defined(KORAVEL_BLOCK_SSE2)
using ByteBlock = ByteBlockSse2;
inline ByteBlock blockLoad(const void *p) { return blockLoadSse2(p); }
#else
using ByteBlock = ByteBlockPortable;
inline ByteBlock blockLoad(const void *p) { return blockLoadPortable(p); }
#endif

// A block value-initialised (ByteBlock{}) has every lane 0.

// The lanes of the block at p whose byte lies in [lo, hi], as a mask.
inline uint32_t blockBitsInRange(const void *p, uint8_t lo, uint8_t hi) {
    return blockBits(blockInRange(blockLoad(p), lo, hi));
}

#endif
