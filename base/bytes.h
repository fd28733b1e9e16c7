// bytes.h - sixteen bytes at a time: a block of bytes tested against a range
// of values or one value at once, the answer a bit mask (bit i for byte i),
// and the first bit of a mask.
//
// Two implementations stand behind the one interface: SSE2 (bytes_sse2) and
// portable eight-byte words (bytes_portable), which gives the same masks for
// every block. The build takes the SSE2 one where the target has it, unless
// KORAVEL_PORTABLE_BYTES is defined (the CMake option of that name); where
// the target has SSE2 both are compiled, so that a test can compare them.
//
// A range is low..high inclusive and holds fewer than 256 values.
#ifndef KORAVEL_BASE_BYTES_H
#define KORAVEL_BASE_BYTES_H

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr uint32_t BYTE_BLOCK = 16;  // bytes of a block

// The first set bit of a mask that is not 0.
inline uint32_t bytesFirst(uint32_t mask) { return static_cast<uint32_t>(__builtin_ctz(mask)); }

#if defined(__SSE2__)
namespace bytes_sse2 {

struct Block {
    __m128i v;
};

inline Block load(const void *p) { return Block{_mm_loadu_si128(static_cast<const __m128i *>(p))}; }
inline void store(void *p, Block b) { _mm_storeu_si128(static_cast<__m128i *>(p), b.v); }

// Moved so that low becomes -128, the bytes of the range are those below
// -128 + its size as signed bytes.
inline uint32_t inRange(Block b, uint8_t low, uint8_t high) {
    const __m128i move = _mm_set1_epi8(static_cast<char>(0x80 - low));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(0x80 + (high - low) + 1));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(b.v, move), limit)));
}

inline uint32_t equal(Block b, uint8_t c) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b.v, _mm_set1_epi8(static_cast<char>(c)))));
}

}  // namespace bytes_sse2
#endif

namespace bytes_portable {

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the portable byte blocks read byte i of a word as its i-th lowest byte"
#endif

struct Block {
    uint64_t w[2];  // bytes 0 to 7, 8 to 15
};

inline Block load(const void *p) {
    Block b;
    std::memcpy(b.w, p, sizeof b.w);
    return b;
}
inline void store(void *p, Block b) { std::memcpy(p, b.w, sizeof b.w); }

constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t TOPS = 0x8080808080808080ull;

// x - y in each byte, no borrow crossing into the next.
inline uint64_t subBytes(uint64_t x, uint64_t y) { return ((x | TOPS) - (y & ~TOPS)) ^ ((x ^ ~y) & TOPS); }

// The top bit of each byte of x that is below the byte of m (unsigned).
inline uint64_t belowBytes(uint64_t x, uint64_t m) { return ((~x & m) | ((~x | m) & subBytes(x, m))) & TOPS; }

// The top bits of the eight bytes as the low eight bits (bit i: byte i).
inline uint32_t gather(uint64_t tops) { return static_cast<uint32_t>(((tops >> 7) * 0x0102040810204080ull) >> 56); }

inline uint32_t inRange(Block b, uint8_t low, uint8_t high) {
    const uint64_t base = low * ONES, size = static_cast<uint64_t>(high - low + 1) * ONES;
    return gather(belowBytes(subBytes(b.w[0], base), size)) | gather(belowBytes(subBytes(b.w[1], base), size)) << 8;
}

inline uint32_t equal(Block b, uint8_t c) { return inRange(b, c, c); }

}  // namespace bytes_portable

// The implementation the build uses, chosen here alone.
#if defined(__SSE2__) && !defined(KORAVEL_PORTABLE_BYTES)
namespace bytes_chosen = bytes_sse2;
constexpr bool BYTES_SSE2 = true;
#else
namespace bytes_chosen = bytes_portable;
constexpr bool BYTES_SSE2 = false;
#endif

using ByteBlock = bytes_chosen::Block;
inline ByteBlock bytesLoad(const void *p) { return bytes_chosen::load(p); }
inline void bytesStore(void *p, ByteBlock b) { bytes_chosen::store(p, b); }
inline uint32_t bytesInRange(ByteBlock b, uint8_t low, uint8_t high) { return bytes_chosen::inRange(b, low, high); }
inline uint32_t bytesEqual(ByteBlock b, uint8_t c) { return bytes_chosen::equal(b, c); }

#endif
