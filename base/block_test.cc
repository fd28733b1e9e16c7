#include "base/block.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testhost/stress_texts.h"

namespace {

// Everything the interface answers for the block at p, through one
// implementation (chosen by its load), as one row of numbers: masks of
// every lane test the module makes and of a spread of others, lane logic,
// lane counts and a stored copy.
template <typename Load>
std::vector<uint32_t> answers(Load load, const uint8_t *p) {
    static const uint8_t kRanges[][2] = {{0x20, 0x7E}, {'a', 'z'}, {0x24, 0x3E}, {0x7B, 0x7F}, {0, 0},
                                         {0, 0xFE},    {0x80, 0xFF}, {0x7F, 0x80}, {0xFF, 0xFF}, {0, 0x7F}, {1, 0xFF}};
    std::vector<uint32_t> row;
    auto v = load(p);
    for (const auto &r : kRanges) row.push_back(blockBits(blockInRange(v, r[0], r[1])));
    for (unsigned lo = 0; lo < 256; lo += 37)
        for (unsigned hi = lo; hi < 256; hi += 53)
            row.push_back(blockBits(blockInRange(v, static_cast<uint8_t>(lo), static_cast<uint8_t>(hi))));
    for (unsigned c : {0u, 0x2Cu, 0x80u, 0xFFu, static_cast<unsigned>(p[3])})
        row.push_back(blockBits(blockEqual(v, static_cast<uint8_t>(c))));
    auto heavy = blockOr(blockInRange(v, 0x24, 0x3E), blockInRange(blockOrByte(v, 0x20), 0x7B, 0x7F));
    row.push_back(blockBits(blockAndNot(heavy, blockEqual(blockAndByte(v, 0xFD), ','))));
    row.push_back(blockBits(v));
    decltype(v) count{};
    for (int i = 0; i < 3; ++i) count = blockSubtract(count, heavy);
    row.push_back(static_cast<uint32_t>(blockSum(count)));
    row.push_back(static_cast<uint32_t>(blockSum(v)));
    uint8_t stored[BLOCK_BYTES];
    blockStore(stored, v);
    for (uint8_t b : stored) row.push_back(b);
    return row;
}

// The same answers from the bytes themselves, one at a time: what each
// operation means.
std::vector<uint32_t> referenceAnswers(const uint8_t *p) {
    static const uint8_t kRanges[][2] = {{0x20, 0x7E}, {'a', 'z'}, {0x24, 0x3E}, {0x7B, 0x7F}, {0, 0},
                                         {0, 0xFE},    {0x80, 0xFF}, {0x7F, 0x80}, {0xFF, 0xFF}, {0, 0x7F}, {1, 0xFF}};
    auto mask = [p](auto test) {
        uint32_t m = 0;
        for (int i = 0; i < BLOCK_BYTES; ++i) m |= test(p[i]) ? 1u << i : 0u;
        return m;
    };
    std::vector<uint32_t> row;
    for (const auto &r : kRanges) row.push_back(mask([&r](uint8_t b) { return b >= r[0] && b <= r[1]; }));
    for (unsigned lo = 0; lo < 256; lo += 37)
        for (unsigned hi = lo; hi < 256; hi += 53) row.push_back(mask([=](uint8_t b) { return b >= lo && b <= hi; }));
    for (unsigned c : {0u, 0x2Cu, 0x80u, 0xFFu, static_cast<unsigned>(p[3])})
        row.push_back(mask([c](uint8_t b) { return b == c; }));
    auto heavy = [](uint8_t b) { return (b >= 0x24 && b <= 0x3E) || ((b | 0x20) >= 0x7B && (b | 0x20) <= 0x7F); };
    row.push_back(mask([&heavy](uint8_t b) { return heavy(b) && (b & 0xFD) != ','; }));
    row.push_back(mask([](uint8_t b) { return b >= 0x80; }));
    row.push_back(static_cast<uint32_t>(3 * blockCount(mask(heavy))));
    uint32_t sum = 0;
    for (int i = 0; i < BLOCK_BYTES; ++i) sum += p[i];
    row.push_back(sum);
    for (int i = 0; i < BLOCK_BYTES; ++i) row.push_back(p[i]);
    return row;
}

void expectBlocksAgree(const uint8_t *p, const std::string &where) {
    std::vector<uint32_t> portable = answers([](const uint8_t *q) { return blockLoadPortable(q); }, p);
    ASSERT_EQ(referenceAnswers(p), portable) << where;
#if defined(KORAVEL_BLOCK_SSE2)
    ASSERT_EQ(portable, answers([](const uint8_t *q) { return blockLoadSse2(q); }, p)) << where;
#endif
}

}  // namespace

// The portable primitives give what the bytes say one at a time, and the
// SSE2 ones what the portable ones give, on random blocks (bytes of every value, and blocks made
// of the bytes at the edges of the ranges) and on every block of real text.
TEST(ByteBlock, ImplementationsAgreeOnRandomBlocks) {
    std::mt19937 rng(23);
    static const uint8_t kEdges[] = {0, 1, 0x1F, 0x20, 0x21, 0x23, 0x24, 0x2C, 0x2E, 0x3E, 0x3F, 0x5B, 0x60,
                                     'a', 'z', 0x7B, 0x7E, 0x7F, 0x80, 0x81, 0xA0, 0xDE, 0xFE, 0xFF};
    uint8_t block[BLOCK_BYTES];
    for (int round = 0; round < 20000; ++round) {
        for (uint8_t &b : block)
            b = round % 2 ? static_cast<uint8_t>(rng()) : kEdges[rng() % sizeof kEdges];
        expectBlocksAgree(block, "round " + std::to_string(round));
    }
}

TEST(ByteBlock, ImplementationsAgreeOnTheTestTexts) {
    std::vector<std::string> texts = {stress::richSample(), stress::frenchText(20000, 5)};
    for (const char *dir : {"seeds", "regressions"})
        for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(KORAVEL_FUZZ_DIR) / dir)) {
            if (!entry.is_regular_file()) continue;  // the host targets' inputs have folders of their own
            std::ifstream in(entry.path(), std::ios::binary);
            texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    size_t blocks = 0;
    for (const std::string &text : texts) {
        const auto *t = reinterpret_cast<const uint8_t *>(text.data());
        for (size_t at = 0; at + BLOCK_BYTES <= text.size(); at += 7, ++blocks)
            expectBlocksAgree(t + at, "offset " + std::to_string(at));
    }
    EXPECT_GT(blocks, 5000u);
}

TEST(ByteBlock, BitScansWalkTheLanes) {
    uint32_t mask = 0x8421u;
    std::vector<uint32_t> lanes;
    for (; mask; mask = blockDropFirst(mask)) lanes.push_back(blockFirst(mask));
    EXPECT_EQ((std::vector<uint32_t>{0, 5, 10, 15}), lanes);
    EXPECT_EQ(16, blockCount(BLOCK_ALL));
    EXPECT_EQ(0, blockCount(0));
}
