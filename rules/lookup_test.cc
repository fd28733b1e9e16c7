// lookup_test.cc - the host dictionary lookup through the real scanner:
// the order of variants, the stop answer, framing, and the bounds on what
// the host answers.
#include <gtest/gtest.h>

#include <cstring>

#include "testhost/scan_harness.h"

namespace {

#define ESC "\x1b"

using Strings = std::vector<std::string>;

// A dictionary answer of any bytes and length.
std::function<int32_t(const char *, char *, int32_t *)> answer(const std::string &key,
                                                               const std::string &reply,
                                                               int32_t length) {
    return [key, reply, length](const char *token, char *out, int32_t *len) {
        if (key != token) return -1;
        std::memcpy(out, reply.data(), reply.size());
        *len = length;
        return 1;
    };
}

TEST_F(ScanTest, LookupTrimsThenLowerCases) {
    host.dict["bonjour"] = "salut";
    EXPECT_EQ(scanLines({"0 [\xabsalut\xbb,] ANCHOR(0,10;0,8)=3 WORD(0,10;0,10)"}),
              scan("\xab" "Bonjour\xbb,"));
    EXPECT_EQ((Strings{"\xab" "Bonjour\xbb,", "Bonjour", "bonjour"}), host.lookups);
}

// Reading: the full stops are trimmed to one, then to none (three lookups
// for "etc..." as written, and as many lower-cased).
TEST_F(ScanTest, LookupVariantsInOrderAndTheLastHitWins) {
    host.dict["etc.."] = "A";
    host.dict["etc"] = "C";
    EXPECT_EQ(scanLines({"1 [C...] ANCHOR(0,6;0,4)=0", "0 [] ANCHOR(6,0;4,0)=3"}),
              scan("Etc...", noWords()));
    EXPECT_EQ((Strings{"Etc...", "Etc.", "Etc", "etc...", "etc..", "etc.", "etc"}), host.lookups);
}

TEST_F(ScanTest, LookupStopAnswerEndsTheSearch) {
    host.lookupHook = [](const char *, char *, int32_t *) { return 0; };
    EXPECT_EQ(scanLines({"0 [(Mot),] ANCHOR(0,6;0,6)=3"}), scan("(Mot),", noWords()));
    EXPECT_EQ((Strings{"(Mot),"}), host.lookups);
}

TEST_F(ScanTest, FramedReplacementsGetModeMarks) {
    const struct {
        const char *reply;
        std::string piece;
    } cases[] = {
        {"\x10(www)\x10", "0 [(www),] ANCHOR(0,6;0,6)=3 WORD(0,6;0,6) MODE(1,0;1,0)=32 MODE(4,0;4,0)=16"},
        {"\x11" "a+WWW+b\x11", "0 [(WWW),] ANCHOR(0,6;0,6)=3 WORD(0,6;0,6) MODE(1,0;1,0)=33 MODE(4,0;4,0)=16"},
        {"\x11" "a~WWW~b\x11", "0 [(WWW),] ANCHOR(0,6;0,6)=3 WORD(0,6;0,6) MODE(1,0;1,0)=48 MODE(4,0;4,0)=16"},
    };
    for (const auto &c : cases) {
        host.dict["web"] = c.reply;
        EXPECT_EQ(scanLines({c.piece}), scan("(web),")) << c.piece;
    }
}

TEST_F(ScanTest, NoLookupWhileSpellingOrBelowSentenceMode) {
    host.dict["mot"] = "X";
    ScanOptions spelling = noWords();
    spelling.spell = 1;
    ScanOptions wordMode = noWords();
    wordMode.readMode = 1;
    EXPECT_EQ(scanLines({"0 [mot] ANCHOR(0,3;0,3)=3 SPELL(0,0;0,0)=1"}), scan("mot", spelling));
    EXPECT_EQ(scanLines({"0 [mot] ANCHOR(0,3;0,3)=3"}), scan("mot", wordMode));
    EXPECT_TRUE(host.lookups.empty());
}

// Answers the buffer cannot hold, or too short for their
// framing, overflowed the lookup buffer; they now count as not found.
TEST_F(ScanTest, UnfitAnswersAreNotTaken) {
    const std::string token = "a" + std::string(255, '-');
    const struct {
        const char *name;
        std::string key, reply;
        int32_t length;
    } cases[] = {
        {"negative length", "a", "x", -5},
        {"length past the buffer", "a", "x", 5000},
        {"framing longer than the answer", "a", "\x10x", 2},
        {"three-byte framing of five bytes", "a", "\x11" "abcd", 5},
        {"framing cut short by a NUL", "a", std::string("\x10\0abcd", 6), 6},
        {"answer and trailing part overflow", "a", std::string(800, 'r'), 800},
    };
    for (const auto &c : cases) {
        host.lookupHook = answer(c.key, c.reply, c.length);
        EXPECT_EQ(scanLines({"0 [" + token + "] ANCHOR(0,256;0,256)=3"}), scan(token, noWords())) << c.name;
    }
}

TEST_F(ScanTest, AnswerThatJustFitsIsTaken) {
    const std::string token = "a" + std::string(255, '-');
    std::string reply(1024 - 255 - 1, 'r');
    host.lookupHook = answer("a", reply, static_cast<int32_t>(reply.size()));
    EXPECT_EQ(scanLines({"0 [" + reply + std::string(255, '-') + "] ANCHOR(0,256;0,1023)=3"}),
              scan(token, noWords()));
}

// A pronunciation command of any length is asked whole;
// its answer is not used, writes nothing and makes no marks.
TEST_F(ScanTest, PronunciationCommandIsOnlyAsked) {
    std::string value(70000, 'a');
    host.lookupHook = [](const char *token, char *out, int32_t *len) {
        if (token[0] != '\x1b') return -1;
        std::memcpy(out, "\x10(zz)\x10", 6);
        *len = 6;
        return 1;
    };
    EXPECT_EQ(scanLines({"0 [x] ANCHOR(0,70008;0,1)=3 WORD(70007,1;0,1)"}),
              scan(ESC "\\PRN=" + value + "\\x"));
    ASSERT_FALSE(host.lookups.empty());
    EXPECT_EQ(70007u, host.lookups[0].size());
}

}  // namespace
