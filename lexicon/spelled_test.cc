#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "lexicon/chclass.h"
#include "lexicon/lex.h"
#include "lexicon/lexdata_test.h"
#include "testhost/fixture.h"

namespace {

constexpr size_t KEY_BUFFER = 64;  // what the spelling pass gives the lookup

class SpelledTest : public HostTest {
protected:
    void SetUp() override {
        for (const std::string &line : lexdata::lines("spelled.txt")) {
            const size_t tab1 = line.find('\t');
            const size_t tab2 = line.find('\t', tab1 + 1);
            ASSERT_NE(std::string::npos, tab2) << line;
            std::string name;
            ASSERT_TRUE(lexdata::toCp1252(line.substr(tab2 + 1), &name)) << line;
            names[std::stoi(line.substr(0, tab1))] = name;
        }
    }

    // Looks the decimal key up at position at (1-based) of a key buffer whose
    // other bytes are 'Z'; the replacement and the returned last position.
    struct Answer {
        int found;
        int first, last;
        std::string text;  // the buffer from the first position to the returned last
        std::string tail;  // the bytes after the returned last position
        int lastWritten;
    };
    static Answer look(const std::string &key, int at = 1) {
        char buffer[KEY_BUFFER];
        std::memset(buffer, 'Z', sizeof buffer);
        std::memcpy(buffer + at - 1, key.data(), key.size());
        LexWork work{};
        work.text = buffer;
        int16_t first = static_cast<int16_t>(at);
        int16_t last = static_cast<int16_t>(at + key.size() - 1);
        Answer a;
        a.found = lexFindSpelled(&work, &first, &last);
        EXPECT_EQ(a.found, work.found);
        a.first = first;
        a.last = last;
        a.text.assign(buffer + at - 1, static_cast<size_t>(last - at + 1));
        a.tail.assign(buffer + last, sizeof buffer - static_cast<size_t>(last));
        a.lastWritten = work.lastWritten;
        return a;
    }

    std::map<int, std::string> names;  // byte value -> name, in Windows-1252
};

TEST_F(SpelledTest, ListHasTheCountsOfThePackedFormat) {
    int two = 0, three = 0;
    for (const auto &entry : names) {
        (entry.first < 100 ? two : three)++;
        EXPECT_GE(entry.second.size(), entry.first < 100 ? 2u : 3u) << entry.first;
        EXPECT_LE(entry.second.size(), 40u) << entry.first;
        EXPECT_EQ(std::string::npos, entry.second.find('~')) << entry.first;
    }
    EXPECT_EQ(68, two);
    EXPECT_EQ(147, three);
}

// A name shorter than its key would come back padded with '~', which the
// speech engine would read out: every name is at least as long as its key.
TEST_F(SpelledTest, EveryKeyGivesItsNameUnpadded) {
    for (const auto &entry : names) {
        const std::string key = std::to_string(entry.first);
        for (int at : {1, 5}) {
            const Answer a = look(key, at);
            ASSERT_EQ(1, a.found) << key;
            EXPECT_EQ(at, a.first);
            EXPECT_EQ(entry.second, a.text) << key;
            EXPECT_EQ(at - 1 + static_cast<int>(entry.second.size()) - 1, a.lastWritten) << key;
            EXPECT_EQ(std::string(KEY_BUFFER - static_cast<size_t>(a.last), 'Z'), a.tail) << key;
        }
    }
}

TEST_F(SpelledTest, EveryCharacterTextCanHoldHasANameForBothCases) {
    for (int b = 0x20; b <= 0xFF; b++) {
        const bool dropped = b == 0x7F || b == 0x81 || (b >= 0x8D && b <= 0x90) || b == 0x9D ||
                             b == 0x9E || b == 0xAD;  // control bytes, soft hyphen
        if (dropped) continue;
        const unsigned lower = static_cast<unsigned>(chToLower(b));
        char key[8];
        std::snprintf(key, sizeof key, "%u", lower);
        const Answer a = look(key);
        EXPECT_EQ(1, a.found) << b;
        if (chIsUpper(b)) {
            EXPECT_EQ(names[static_cast<int>(lower)], names[b]) << b;
        }
    }
}

TEST_F(SpelledTest, NearMissesAreNotFound) {
    const char *const cases[] = {
        "0", "7", "9",           // one digit: no entries of that length
        "1000", "2550",          // four digits
        "032", "097", "00",      // a first digit that starts no key
        "256", "300", "999",     // groups with no key of that length
        "127", "129", "141", "173",  // bytes without a name
        "31", "10", "1a", "9 7", " 97", "97 ", "9.", "-1", "\xFF" "97",
    };
    for (const char *key : cases) {
        const Answer a = look(key);
        EXPECT_EQ(0, a.found) << key;
        EXPECT_EQ(key, a.text) << "text changed on a miss";
    }
}

TEST_F(SpelledTest, PositionsOutsideTheTextAreNoKey) {
    char buffer[] = "97";
    LexWork work{};
    work.text = buffer;
    int16_t first = 0, last = 2;
    EXPECT_EQ(0, lexFindSpelled(&work, &first, &last));
    EXPECT_EQ(0, first);
    EXPECT_EQ(2, last);
    EXPECT_STREQ("97", buffer);
}

}  // namespace
