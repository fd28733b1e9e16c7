#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lexicon/chclass.h"
#include "lexicon/lex.h"
#include "lexicon/lexdata_test.h"
#include "testhost/fixture.h"

namespace {

class AbbrevTest : public HostTest {
protected:
    void SetUp() override {
        for (const std::string &line : lexdata::lines("abbrev.txt")) {
            std::string key;
            ASSERT_TRUE(lexdata::toCp1252(line, &key)) << line;
            keys.push_back(key);
        }
        listed.insert(keys.begin(), keys.end());
        for (const std::string &k : keys)
            for (size_t i = 1; i < k.size(); i++) alphabet.insert(static_cast<uint8_t>(k[i]));
    }

    // Looks key up as the scanner does, inside a token with bytes around it,
    // and checks that neither the positions nor the text change.
    int find(const std::string &key) {
        std::string token = "((" + key + ")";
        LexWork work{};
        work.text = &token[0];
        int16_t first = 3;
        int16_t last = static_cast<int16_t>(2 + key.size());
        const std::string before = token;
        const int answer = lexFindAbbrev(&work, &first, &last);
        EXPECT_EQ(3, first);
        EXPECT_EQ(static_cast<int16_t>(2 + key.size()), last);
        EXPECT_EQ(before, token);
        EXPECT_EQ(answer, work.found);
        return answer;
    }

    std::vector<std::string> keys;
    std::set<std::string> listed;
    std::set<uint8_t> alphabet;  // every byte that stands after a key's first
};

TEST_F(AbbrevTest, ListHasTheCountsOfThePackedFormat) {
    std::map<size_t, int> perLength;
    for (const std::string &k : keys) perLength[k.size()]++;
    const std::map<size_t, int> expected = {{2, 54}, {3, 78}, {4, 189}, {5, 60},
                                            {6, 13}, {7, 3},  {8, 1},   {10, 1}};
    EXPECT_EQ(expected, perLength);
    EXPECT_EQ(keys.size(), listed.size()) << "duplicate entries";
    for (char c = 'A'; c <= 'Z'; c++)  // the final-initial test needs them
        EXPECT_EQ(1u, listed.count(std::string(1, c) + ".")) << c;
}

TEST_F(AbbrevTest, EveryListedKeyIsFound) {
    for (const std::string &k : keys) EXPECT_EQ(1, find(k)) << k;
}

// Variants of every entry that the list does not hold: case changed, a byte
// more or less, a neighbour in the code alphabet (before or after the entry
// in its group's order), the other final punctuation, a space.
TEST_F(AbbrevTest, NearMissesAreNotFound) {
    std::vector<std::string> misses;
    auto consider = [&](const std::string &v) {
        if (!listed.count(v)) misses.push_back(v);
    };
    for (const std::string &k : keys) {
        for (size_t i = 0; i < k.size(); i++) {
            const auto b = static_cast<uint8_t>(k[i]);
            std::string v = k;
            if (chIsUpper(b)) v[i] = static_cast<char>(chToLower(b));
            else if (b >= 'a' && b <= 'z') v[i] = static_cast<char>(b - 0x20);
            consider(v);
            if (i > 0) {
                auto at = alphabet.find(b);
                if (at != alphabet.begin()) consider(k.substr(0, i) + char(*std::prev(at)) + k.substr(i + 1));
                if (std::next(at) != alphabet.end())
                    consider(k.substr(0, i) + char(*std::next(at)) + k.substr(i + 1));
            }
        }
        consider(k.substr(1));
        consider(k.substr(0, k.size() - 1));
        consider(k + ".");
        consider("a" + k);
        consider(k.substr(0, k.size() - 1) + (k.back() == '.' ? ":" : "."));
        consider(k.substr(0, 1) + " " + k.substr(1));
    }
    ASSERT_GT(misses.size(), 2000u);
    for (const std::string &v : misses) EXPECT_EQ(0, find(v)) << v;
}

TEST_F(AbbrevTest, KeysOutsideTheFormatAreRejected) {
    const std::string cases[] = {
        ".", "M", ":",                                  // one byte: no entries of that length
        "T\xE9l\xE9phone:x", "T\xE9l\xE9phones:",         // eleven bytes
        std::string("M\x01"), std::string("M\xFF"),     // control byte, 0xFF
        std::string("\xFF."), " M.", "M. ",             // space or 0xFF around a key
        "#a.", "-M.", "'M.", "~.",                      // first byte that starts no key
        "Mz@.", "M.\x7F",                               // byte with no code
    };
    for (const std::string &k : cases) EXPECT_EQ(0, find(k)) << k;
}

TEST_F(AbbrevTest, PositionsOutsideTheTextAreNoKey) {
    char token[] = "M.";
    LexWork work{};
    work.text = token;
    int16_t first = 0, last = 2;  // first word byte before the text
    EXPECT_EQ(0, lexFindAbbrev(&work, &first, &last));
    first = 3;  // no word byte: one past the end
    EXPECT_EQ(0, lexFindAbbrev(&work, &first, &last));
    EXPECT_EQ(3, first);
    EXPECT_EQ(2, last);
    work.text = nullptr;
    first = 1;
    EXPECT_EQ(0, lexFindAbbrev(&work, &first, &last));
    EXPECT_EQ(0, work.found);
}

// Three 6-bit codes overflow a 16-bit packing window: the bits must still
// come out most significant first with nothing lost.
TEST_F(AbbrevTest, PackCodesMostSignificantBitFirst) {
    struct Case {
        int width;
        std::vector<uint8_t> codes;
        std::vector<uint8_t> packed;  // the zero byte after the codes included
    };
    const Case cases[] = {
        {6, {}, {0x00}},
        {6, {0x01}, {0x04, 0x00}},
        {6, {0x3F, 0x00, 0x3F}, {0xFC, 0x0F, 0xC0, 0x00}},
        {6, {0x2A, 0x15, 0x2A, 0x15}, {0xA9, 0x5A, 0x95, 0x00}},
        {6, {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC, 0x00}},
        {4, {0x1, 0x2, 0x3}, {0x12, 0x30, 0x00}},
        {4, {0x9, 0x0}, {0x90, 0x00}},
    };
    for (const Case &c : cases) {
        LexWork work;
        std::memset(&work, 0xEE, sizeof work);
        std::copy(c.codes.begin(), c.codes.end(), work.codes);
        lexPackCodes(&work, c.width, static_cast<int>(c.codes.size()));
        EXPECT_EQ(c.packed, std::vector<uint8_t>(work.packed, work.packed + c.packed.size()))
            << c.width << " bits, " << c.codes.size() << " codes";
    }
}

TEST_F(AbbrevTest, KeyTextIsBytesFrom21ToFE) {
    char text[] = "a\x21\xFE b\xFF";
    LexWork work{};
    work.text = text;
    EXPECT_EQ(1, lexIsKeyText(&work, 0, 2));
    EXPECT_EQ(1, lexIsKeyText(&work, 3, 2));  // an empty range
    EXPECT_EQ(0, lexIsKeyText(&work, 2, 3));  // space
    EXPECT_EQ(0, lexIsKeyText(&work, 5, 5));  // 0xFF
}

}  // namespace
