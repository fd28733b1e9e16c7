// bytes_test.cc - the byte-block masks of both implementations against a
// byte-by-byte reference, and against each other, on random blocks and on
// the test texts.
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testhost/stress_texts.h"

namespace {

uint32_t referenceInRange(const uint8_t *p, uint8_t low, uint8_t high) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < BYTE_BLOCK; ++i)
        if (p[i] >= low && p[i] <= high) mask |= 1u << i;
    return mask;
}

// The ranges the module asks for, the edges of the byte values, and random ones.
std::vector<std::pair<uint8_t, uint8_t>> ranges(std::mt19937 &rng) {
    std::vector<std::pair<uint8_t, uint8_t>> r = {{'a', 'z'}, {0x20, 0x7E}, {0, 0}, {0xFF, 0xFF}, {0, 0xFE},
                                                  {1, 0xFF}, {0x7F, 0x80}, {0x80, 0xFF}, {0, 0x7F}};
    for (int i = 0; i < 40; ++i) {
        uint8_t a = static_cast<uint8_t>(rng()), b = static_cast<uint8_t>(rng());
        if (a > b) std::swap(a, b);
        if (a == 0 && b == 0xFF) b = 0xFE;  // a range holds fewer than 256 values
        r.emplace_back(a, b);
    }
    return r;
}

// Every block of text (at every offset) against the reference, in both
// implementations where the target has both.
void expectBlocks(const std::string &text, const std::vector<std::pair<uint8_t, uint8_t>> &rs) {
    const auto *t = reinterpret_cast<const uint8_t *>(text.data());
    for (size_t at = 0; at + BYTE_BLOCK <= text.size(); ++at) {
        const uint8_t *p = t + at;
        for (const auto &[low, high] : rs) {
            const uint32_t want = referenceInRange(p, low, high);
            ASSERT_EQ(want, bytes_portable::inRange(bytes_portable::load(p), low, high))
                << "portable, offset " << at << ", range " << int(low) << ".." << int(high);
#if defined(__SSE2__)
            ASSERT_EQ(want, bytes_sse2::inRange(bytes_sse2::load(p), low, high))
                << "SSE2, offset " << at << ", range " << int(low) << ".." << int(high);
#endif
            ASSERT_EQ(want, bytesInRange(bytesLoad(p), low, high));
        }
        ASSERT_EQ(referenceInRange(p, 0, 0), bytesEqual(bytesLoad(p), 0));
        ASSERT_EQ(referenceInRange(p, p[5], p[5]), bytes_portable::equal(bytes_portable::load(p), p[5]));
    }
}

TEST(ByteBlocks, RandomBlocksMatchTheReference) {
    std::mt19937 rng(20270102);
    std::string text(4096, '\0');
    for (char &c : text) c = static_cast<char>(rng());
    expectBlocks(text, ranges(rng));
}

TEST(ByteBlocks, TestTextsMatchTheReference) {
    std::mt19937 rng(7);
    const auto rs = ranges(rng);
    expectBlocks(stress::richSample(), rs);
    expectBlocks(stress::frenchText(20000, 3), rs);
}

TEST(ByteBlocks, StoreGivesTheBlockBack) {
    uint8_t in[BYTE_BLOCK], out[BYTE_BLOCK] = {};
    for (uint32_t i = 0; i < BYTE_BLOCK; ++i) in[i] = static_cast<uint8_t>(0xF0 + i * 7);
    bytesStore(out, bytesLoad(in));
    EXPECT_EQ(0, std::memcmp(in, out, BYTE_BLOCK));
    EXPECT_EQ(3u, bytesFirst(0x8u | 0x100u));
}

}  // namespace
