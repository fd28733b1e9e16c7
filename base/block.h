// block.h - bytes sixteen at a time: loads, stores, lane tests (a byte in a
// range, equal to a byte), lane logic, the lanes' bit mask and bit scans.
//
// Two implementations with one interface: ByteBlockSse2 (where the target
// has SSE2) and ByteBlockPortable (two 64-bit words, everywhere). ByteBlock and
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

// ---- portable: two 64-bit words ----------------------------------------------

// Lane i is bits 8i to 8i + 7 of w[i / 8], whatever the byte order (a
// big-endian target swaps the words as they are loaded and stored). The
// lane operations work on eight lanes a word, exactly: no sum or
// difference carries into the next lane.
struct ByteBlockPortable {
    uint64_t w[2];
};

namespace blockwords {
constexpr uint64_t ONES = 0x0101010101010101ull;  // 1 in every lane
constexpr uint64_t TOPS = 0x8080808080808080ull;  // every lane's top bit
inline uint64_t fromMemory(uint64_t x) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(x);
#else
    return x;
#endif
}
// Lanes whose top bit is set become 0xFF, the others 0.
inline uint64_t spread(uint64_t tops) { return (tops - (tops >> 7)) | tops; }
// Lanes of x below n (1 to 255), as top bits.
inline uint64_t below(uint64_t x, uint32_t n) {
    const uint64_t low7 = x & ~TOPS;
    if (n <= 128) return ~((low7 + (128 - n) * ONES) | x) & TOPS;
    return ~(x & (low7 + (256 - n) * ONES)) & TOPS;
}
// Lanes of a - b, modulo 256.
inline uint64_t subtract(uint64_t a, uint64_t b) { return ((a | TOPS) - (b & ~TOPS)) ^ ((a ^ ~b) & TOPS); }
// The top bits of the eight lanes, bit i for lane i.
inline uint32_t bits(uint64_t x) { return static_cast<uint32_t>(((x & TOPS) * 0x0002040810204081ull) >> 56); }
// The sum of the eight lanes.
inline int32_t sum(uint64_t x) {
    const uint64_t pairs = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull);
    return static_cast<int32_t>((pairs * 0x0001000100010001ull) >> 48);
}
}  // namespace blockwords

inline ByteBlockPortable blockLoadPortable(const void *p) {
    ByteBlockPortable v;
    std::memcpy(v.w, p, BLOCK_BYTES);
    v.w[0] = blockwords::fromMemory(v.w[0]);
    v.w[1] = blockwords::fromMemory(v.w[1]);
    return v;
}
inline void blockStore(void *p, ByteBlockPortable v) {
    v.w[0] = blockwords::fromMemory(v.w[0]);
    v.w[1] = blockwords::fromMemory(v.w[1]);
    std::memcpy(p, v.w, BLOCK_BYTES);
}

inline ByteBlockPortable blockInRange(ByteBlockPortable v, uint8_t lo, uint8_t hi) {
    using namespace blockwords;
    const uint32_t n = static_cast<uint32_t>(hi - lo) + 1;
    ByteBlockPortable r;
    for (int i = 0; i < 2; ++i) r.w[i] = spread(below(subtract(v.w[i], lo * ONES), n));
    return r;
}
inline ByteBlockPortable blockEqual(ByteBlockPortable v, uint8_t c) {
    using namespace blockwords;
    ByteBlockPortable r;
    for (int i = 0; i < 2; ++i) r.w[i] = spread(below(v.w[i] ^ (c * ONES), 1));
    return r;
}
inline ByteBlockPortable blockOr(ByteBlockPortable a, ByteBlockPortable b) {
    return ByteBlockPortable{{a.w[0] | b.w[0], a.w[1] | b.w[1]}};
}
inline ByteBlockPortable blockOrByte(ByteBlockPortable a, uint8_t c) {
    const uint64_t m = c * blockwords::ONES;
    return ByteBlockPortable{{a.w[0] | m, a.w[1] | m}};
}
inline ByteBlockPortable blockAndByte(ByteBlockPortable a, uint8_t c) {
    const uint64_t m = c * blockwords::ONES;
    return ByteBlockPortable{{a.w[0] & m, a.w[1] & m}};
}
inline ByteBlockPortable blockAnd(ByteBlockPortable a, ByteBlockPortable b) {
    return ByteBlockPortable{{a.w[0] & b.w[0], a.w[1] & b.w[1]}};
}
// a without the lanes of b.
inline ByteBlockPortable blockAndNot(ByteBlockPortable a, ByteBlockPortable b) {
    return ByteBlockPortable{{a.w[0] & ~b.w[0], a.w[1] & ~b.w[1]}};
}
// Lane by lane, modulo 256: a lane test subtracted counts one where it holds.
inline ByteBlockPortable blockSubtract(ByteBlockPortable a, ByteBlockPortable b) {
    return ByteBlockPortable{{blockwords::subtract(a.w[0], b.w[0]), blockwords::subtract(a.w[1], b.w[1])}};
}
// The sum of the lanes, as unsigned bytes.
inline int32_t blockSum(ByteBlockPortable v) { return blockwords::sum(v.w[0]) + blockwords::sum(v.w[1]); }
// The top bit of each lane, bit i for lane i.
inline uint32_t blockBits(ByteBlockPortable v) {
    return blockwords::bits(v.w[0]) | blockwords::bits(v.w[1]) << 8;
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
inline ByteBlockSse2 blockAnd(ByteBlockSse2 a, ByteBlockSse2 b) {
    return ByteBlockSse2{_mm_and_si128(a.v, b.v)};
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

// BLOCK_NATIVE tells whether the blocks are the target's own vectors. A
// shortcut that pays only with them (in words a block costs more than the
// byte or eight-byte loop it would spare) keeps that loop where they are not.
#if defined(KORAVEL_BLOCK_SSE2)
using ByteBlock = ByteBlockSse2;
inline ByteBlock blockLoad(const void *p) { return blockLoadSse2(p); }
constexpr bool BLOCK_NATIVE = true;
#else
using ByteBlock = ByteBlockPortable;
inline ByteBlock blockLoad(const void *p) { return blockLoadPortable(p); }
constexpr bool BLOCK_NATIVE = false;
#endif

// A block value-initialised (ByteBlock{}) has every lane 0.

// The lanes of the block at p whose byte lies in [lo, hi], as a mask.
inline uint32_t blockBitsInRange(const void *p, uint8_t lo, uint8_t hi) {
    return blockBits(blockInRange(blockLoad(p), lo, hi));
}

#endif
