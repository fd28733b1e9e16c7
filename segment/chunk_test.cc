#include "segment/chunk.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testhost/stress_texts.h"
#include "testhost/testmarks.h"
#include "testhost/fixture.h"

using ChunkTest = HostTest;

namespace {

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string concat(const std::vector<TestMessage> &messages) {
    std::string out;
    for (const auto &m : messages) out += m.converted;
    return out;
}

size_t countOf(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(ChunkTest, RunningTextCutsByWeight) {
    struct Case {
        const char *name;
        std::string text;
        uint16_t first;  // length of the first message
    };
    const Case cases[] = {
        {"200 letters go whole", std::string(200, 'a'), 200},
        {"four-letter words: after the space at 449", repeat("abcd ", 300), 450},
        {"comma and space between 832 and 896", std::string(425, 'a') + ", " + std::string(600, 'b'), 427},
        {"50 digits: hard cut", std::string(50, '7'), 39},
        {"600 letters: hard cut", std::string(600, 'a'), 480},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarkBuilder b(&services, static_cast<uint32_t>(c.text.size()));
        ReadSettings s = testSettings(&services);
        auto messages = runMessages(&s, c.text, &b.list);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(c.first, messages[0].length);
        size_t total = 0;
        for (const auto &m : messages) total += m.length;
        EXPECT_EQ(c.text.size(), total);
    }
}

TEST_F(ChunkTest, LastMessageHandsOverTheWholeList) {
    std::string text(200, 'a');
    MarkBuilder b(&services, 200);
    b.add(0, MK_WORD).add(100, MK_MRK, 7);
    Mark *anchor = b.list.head;
    ReadSettings s = testSettings(&services);
    uint16_t length = 0;
    Mark *chain = nullptr;
    ASSERT_EQ(CHUNK_DONE, chunkNext(&s, &length, &chain, text.c_str(), &b.list));
    EXPECT_EQ(200, length);
    EXPECT_EQ(anchor, chain);
    EXPECT_EQ((std::vector<int32_t>{MK_ANCHOR, MK_WORD, MK_MRK}), chainKinds(chain));
    EXPECT_EQ(nullptr, b.list.head);
    EXPECT_EQ(nullptr, b.list.tail);
    markChainRelease(chain, &services);
}

TEST_F(ChunkTest, CutDetachesMarksAndMovesTheAnchor) {
    std::string text = repeat("abcd ", 300);
    MarkBuilder b(&services, static_cast<uint32_t>(text.size()));
    b.add(0, MK_SPELL, 1).add(440, MK_WORD).add(450, MK_WORD).add(455, MK_WORD);
    ReadSettings s = testSettings(&services);
    uint16_t length = 0;
    Mark *chain = nullptr;
    ASSERT_EQ(CHUNK_DONE, chunkNext(&s, &length, &chain, text.c_str(), &b.list));
    ASSERT_EQ(450, length);
    // The chain: a new segment mark over the message, then its marks.
    EXPECT_EQ((std::vector<int32_t>{MK_ANCHOR, MK_SPELL, MK_WORD}), chainKinds(chain));
    EXPECT_EQ(TEST_BASE, chain->outPos);
    EXPECT_EQ(450, chain->outLen);
    EXPECT_EQ(450, chain->inLen);  // up to the word mark at the cut
    // The anchor sits at the cut, spelling is restated there.
    Mark *anchor = b.list.head;
    EXPECT_EQ(TEST_BASE + 450, anchor->outPos);
    EXPECT_EQ(static_cast<int32_t>(text.size()) - 450, anchor->outLen);
    EXPECT_EQ((std::vector<int32_t>{MK_ANCHOR, MK_SPELL, MK_WORD, MK_WORD}), chainKinds(anchor));
    EXPECT_EQ(anchor->outPos, anchor->next->outPos);
    EXPECT_EQ(1, s.spell);
    EXPECT_EQ(b.list.tail->outPos, TEST_BASE + 455);
    markChainRelease(chain, &services);
}

TEST_F(ChunkTest, AddressBeginsTheNextMessage) {
    std::string address = "jean.dupont.martin@courrier.fr";
    ASSERT_EQ(30u, address.size());
    std::string text = std::string(400, 'a') + address + " fin";
    MarkBuilder b(&services, static_cast<uint32_t>(text.size()));
    b.add(400, MK_SCAN_MODE, SCAN_MODE_EMAIL).add(430, MK_SCAN_MODE, SCAN_MODE_TEXT);
    ReadSettings s = testSettings(&services);
    auto messages = runMessages(&s, text, &b.list);
    EXPECT_EQ((std::vector<uint16_t>{400, 34}), lengthsOf(messages));
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ("\x1E" "ad" + address + "\x1F" "ad fin", messages[1].converted);
}

TEST_F(ChunkTest, PlainWordSectionCutsByPosition) {
    for (bool space : {false, true}) {
        SCOPED_TRACE(space ? "space at 900" : "no white space");
        std::string text(2000, 'x');
        if (space) text[900] = ' ';
        MarkBuilder b(&services, 2000);
        b.add(0, MK_SCAN_MODE, SCAN_MODE_WORDS).add(1990, MK_SCAN_MODE, SCAN_MODE_TEXT);
        ReadSettings s = testSettings(&services);
        auto messages = runMessages(&s, text, &b.list);
        ASSERT_GE(messages.size(), 2u);
        uint16_t first = space ? 901 : 960;
        EXPECT_EQ(first, messages[0].length);
        // The section is closed at the cut (the closing mark writes nothing)
        // and restated at the head of the next message.
        EXPECT_EQ((std::vector<int32_t>{MK_ANCHOR, MK_SCAN_MODE, MK_SCAN_MODE}), messages[0].kinds);
        EXPECT_EQ(" \x11/ " + text.substr(0, first), messages[0].converted);
        EXPECT_EQ(MK_SCAN_MODE, messages[1].kinds[1]);
        EXPECT_EQ(" \x11/ ", messages[1].converted.substr(0, 4));
    }
}

TEST_F(ChunkTest, ReadingModesSpellAndWord) {
    struct Case {
        const char *name;
        int32_t readMode;
        bool spell;
        std::vector<uint16_t> lengths;
    };
    const Case cases[] = {
        {"spell: one byte and its leading white space", RM_SPELL, false, {1, 1, 2, 1}},
        {"spell with spelling on: one word", RM_SPELL, true, {2, 3}},
        {"word", RM_WORD, false, {2, 3}},
        {"word with spelling on: up to the next word mark", RM_WORD, true, {3, 2}},
        {"sentence", RM_SENTENCE, false, {5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "ab cd";
        MarkBuilder b(&services, 5);
        if (c.spell) b.add(0, MK_SPELL, 1);
        b.add(0, MK_WORD).add(3, MK_WORD);
        ReadSettings s = testSettings(&services, c.readMode);
        EXPECT_EQ(c.lengths, lengthsOf(runMessages(&s, text, &b.list)));
        EXPECT_EQ(c.readMode, s.readMode);
    }
}

TEST_F(ChunkTest, StandAloneAndBoundaryMarks) {
    struct Case {
        const char *name;
        int32_t kind;
        uint32_t offset;
        std::vector<uint16_t> lengths;
    };
    const Case cases[] = {
        {"BEEP at the read position: a message of its own", MK_BEEP, 0, {0, 7}},
        {"S ends the message before it", MK_S, 4, {4, 3}},
        {"RATE does not", MK_RATE, 4, {7}},
        {"a boundary at the read position begins the message", MK_CHR, 0, {7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "abc def";
        MarkBuilder b(&services, 7);
        b.add(c.offset, c.kind, 3);
        ReadSettings s = testSettings(&services);
        auto messages = runMessages(&s, text, &b.list);
        EXPECT_EQ(c.lengths, lengthsOf(messages));
    }
    // The stand-alone chain is the mark alone and the anchor moves past it.
    std::string text = "abc";
    MarkBuilder b(&services, 3);
    b.add(0, MK_BEEP, 3, 3);
    ReadSettings s = testSettings(&services);
    uint16_t length = 9;
    Mark *chain = nullptr;
    ASSERT_EQ(CHUNK_DONE, chunkNext(&s, &length, &chain, text.c_str(), &b.list));
    EXPECT_EQ(0, length);
    EXPECT_EQ((std::vector<int32_t>{MK_BEEP}), chainKinds(chain));
    EXPECT_EQ(TEST_BASE + 5 + 3, b.list.head->inPos);
    EXPECT_EQ(b.list.head, b.list.tail);
    markChainRelease(chain, &services);
}

TEST_F(ChunkTest, BoundaryLaterInItsGroupKeepsTheWholeGroupForTheNextMessage) {
    // PRON and S share offset 4: the message ends before both, so address
    // pronunciation is neither part of it nor restated after it.
    std::string text = "abc def";
    MarkBuilder b(&services, 7);
    b.add(0, MK_WORD).add(4, MK_PRON, 1).add(4, MK_S, 3);
    ReadSettings s = testSettings(&services);
    uint16_t length = 0;
    Mark *chain = nullptr;
    ASSERT_EQ(CHUNK_DONE, chunkNext(&s, &length, &chain, text.c_str(), &b.list));
    EXPECT_EQ(4, length);
    EXPECT_EQ((std::vector<int32_t>{MK_ANCHOR, MK_WORD}), chainKinds(chain));
    EXPECT_EQ(0, s.pron);
    EXPECT_EQ((std::vector<int32_t>{MK_ANCHOR, MK_PRON, MK_S}), chainKinds(b.list.head));
    markChainRelease(chain, &services);
}

TEST_F(ChunkTest, ResetRestoresSentenceMode) {
    std::string text = "abc def";
    MarkBuilder b(&services, 7);
    b.add(0, MK_SPELL, 1).add(0, MK_RST);
    ReadSettings s = testSettings(&services, RM_SPELL);
    auto messages = runMessages(&s, text, &b.list);
    EXPECT_EQ((std::vector<uint16_t>{0, 7}), lengthsOf(messages));
    EXPECT_EQ(RM_SENTENCE, s.readMode);
    EXPECT_EQ((std::vector<int32_t>{MK_SPELL, MK_RST}), messages[0].kinds);
    // Spelling stays on for the text after the reset command.
    EXPECT_EQ((std::vector<int32_t>{MK_ANCHOR, MK_SPELL}), messages[1].kinds);
}

TEST_F(ChunkTest, ReadModeMarkChangesTheSettings) {
    std::string text = "ab cd";
    MarkBuilder b(&services, 5);
    b.add(0, MK_READ_MODE, RM_WORD);
    ReadSettings s = testSettings(&services);
    EXPECT_EQ((std::vector<uint16_t>{2, 3}), lengthsOf(runMessages(&s, text, &b.list)));
    EXPECT_EQ(RM_WORD, s.readMode);
}

TEST_F(ChunkTest, StandAloneInsideSectionKeepsTheMode) {
    // The section's mode mark went with the beep; the text after it must
    // still be read as plain words.
    std::string text(1200, 'x');
    MarkBuilder b(&services, 1200);
    b.add(0, MK_SCAN_MODE, SCAN_MODE_WORDS).add(0, MK_BEEP, 1);
    ReadSettings s = testSettings(&services);
    auto messages = runMessages(&s, text, &b.list);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(0, messages[0].length);
    EXPECT_EQ(960, messages[1].length);
    EXPECT_EQ(" \x11/ ", messages[1].converted.substr(0, 4));
}

TEST_F(ChunkTest, QueriesStopAtTheLimit) {
    MarkBuilder b(&services, 20);
    b.add(0, MK_SCAN_MODE, SCAN_MODE_WORDS).add(0, MK_READ_MODE, 1).add(2, MK_SPELL, 1)
        .add(5, MK_SCAN_MODE, SCAN_MODE_TEXT).add(8, MK_WORD).add(9, MK_SCAN_MODE, SCAN_MODE_PLUS)
        .add(12, MK_S, 4);
    MarkList *l = &b.list;
    EXPECT_EQ(0, chunkSpellAt(l, 2));
    EXPECT_EQ(1, chunkSpellAt(l, 3));
    EXPECT_EQ(nullptr, chunkFindReadMode(l, 0));
    ASSERT_NE(nullptr, chunkFindReadMode(l, 1));
    EXPECT_NE(nullptr, chunkModeOpenAt(l, 5));   // one mode mark below 5: inside
    EXPECT_EQ(nullptr, chunkModeOpenAt(l, 6));   // two: outside
    EXPECT_EQ(TEST_BASE + 5, chunkNextModeMark(l, 2)->outPos);
    EXPECT_EQ(TEST_BASE + 9, chunkNextModeMark(l, 5)->outPos);
    EXPECT_EQ(nullptr, chunkFindBoundary(l, 12));
    Mark *before = chunkFindBoundary(l, 13);
    ASSERT_NE(nullptr, before);
    EXPECT_EQ(MK_S, before->next->kind);
    EXPECT_EQ(nullptr, chunkFindStandAlone(l));
}

TEST_F(ChunkTest, RefusedSegmentMarkLeavesTheList) {
    std::string text = repeat("abcd ", 300);
    MarkBuilder b(&services, static_cast<uint32_t>(text.size()));
    b.add(3, MK_WORD).add(600, MK_WORD);
    ReadSettings s = testSettings(&services);
    services.cells.free = nullptr;  // the next mark needs a new block: refuse it
    services.cells.unused = services.cells.end;
    host.failAt = static_cast<long>(host.allocations()) + 1;
    uint16_t length = 0;
    Mark *chain = nullptr;
    EXPECT_EQ(CHUNK_FAILED, chunkNext(&s, &length, &chain, text.c_str(), &b.list));
    EXPECT_EQ(nullptr, chain);
    EXPECT_EQ((std::vector<int32_t>{MK_ANCHOR, MK_WORD, MK_WORD}), chainKinds(b.list.head));
    EXPECT_EQ(TEST_BASE, b.list.head->outPos);
}

// F4a: an address too heavy for a message of its own gave length 0 forever.
TEST_F(ChunkTest, HeavyAddressIsCutInside) {
    std::string address = std::string(110, 'a') + "@example.com";
    std::string text = "Bonjour " + address + " fin";
    MarkBuilder b(&services, static_cast<uint32_t>(text.size()));
    b.add(8, MK_SCAN_MODE, SCAN_MODE_EMAIL).add(130, MK_SCAN_MODE, SCAN_MODE_TEXT);
    ReadSettings s = testSettings(&services);
    auto messages = runMessages(&s, text, &b.list);
    EXPECT_EQ((std::vector<uint16_t>{8, 120, 6}), lengthsOf(messages));
}

// F4b: a "[" as second byte of a long section gave length 0 forever.
TEST_F(ChunkTest, BracketAtSectionStartStillCuts) {
    std::string text = "a[" + std::string(1000, 'x');
    MarkBuilder b(&services, static_cast<uint32_t>(text.size()));
    b.add(0, MK_SCAN_MODE, SCAN_MODE_WORDS);
    ReadSettings s = testSettings(&services);
    auto messages = runMessages(&s, text, &b.list);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(960, messages[0].length);
}

// F4c: two word marks at one offset (an empty replacement) gave length 0.
TEST_F(ChunkTest, WordMarksSharingAnOffsetAreOneWord) {
    std::string text = "ab cd";
    MarkBuilder b(&services, 5);
    b.add(0, MK_SPELL, 1).add(0, MK_WORD).add(0, MK_WORD).add(3, MK_WORD);
    ReadSettings s = testSettings(&services, RM_WORD);
    EXPECT_EQ((std::vector<uint16_t>{3, 2}), lengthsOf(runMessages(&s, text, &b.list)));
}

// F4d: marks stranded past the text kept the list alive with length 0.
TEST_F(ChunkTest, MarksPastTheTextEndTheList) {
    std::string text = "abc";
    MarkBuilder b(&services, 3);
    b.add(10, MK_MRK, 1).add(12, MK_SPELL, 1);
    ReadSettings s = testSettings(&services);
    auto messages = runMessages(&s, text, &b.list);
    EXPECT_EQ((std::vector<uint16_t>{3, 0}), lengthsOf(messages));
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ((std::vector<int32_t>{MK_ANCHOR, MK_MRK, MK_SPELL}), messages[1].kinds);
    EXPECT_EQ(nullptr, b.list.head);
}

// With 16-bit sums 11 digits and 65,268 plain-word bytes wrapped the
// weight and took the whole text as one message.
TEST_F(ChunkTest, LongSectionAfterDigitsDoesNotWrap) {
    std::string text = std::string(11, '1') + std::string(65268, 'x');
    MarkBuilder b(&services, static_cast<uint32_t>(text.size()));
    b.add(11, MK_SCAN_MODE, SCAN_MODE_WORDS);
    ReadSettings s = testSettings(&services);
    uint16_t length = 0;
    Mark *chain = nullptr;
    ASSERT_EQ(CHUNK_DONE, chunkNext(&s, &length, &chain, text.c_str(), &b.list));
    EXPECT_EQ(11 + 960 - 11 * 25, length);
    markChainRelease(chain, &services);
}

// The converted text of a message outgrew the host's buffer and the
// rest of the message was lost.
TEST_F(ChunkTest, ConvertedMessageAlwaysFits) {
    const std::string sz = "b\x8A" "ta";
    struct Case {
        const char *name;
        std::string text;
        int32_t mode;  // section mode at 0, or 0 for running text
        std::string expected;
    };
    const Case cases[] = {
        {"sharp s in running text", repeat("\xDF\xDF\xDF ", 300), 0, repeat(sz + sz + sz + " ", 300)},
        {"euro signs", repeat("\x80\x80\x80\x80\x80 ", 200), 0, repeat("EUREUREUREUREUR ", 200)},
        {"verbatim section of sharp s", std::string(900, '\xDF'), SCAN_MODE_PLUS, repeat(sz, 900)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarkBuilder b(&services, static_cast<uint32_t>(c.text.size()));
        if (c.mode) b.add(0, MK_SCAN_MODE, c.mode);
        ReadSettings s = testSettings(&services);
        auto messages = runMessages(&s, c.text, &b.list);
        EXPECT_GT(messages.size(), 2u);
        std::string all;
        for (const auto &m : messages) {
            EXPECT_LT(m.converted.size(), size_t(MSG_BUFFER_SIZE));
            std::string t = m.converted;
            if (c.mode) {  // drop the section's sequence at each head
                ASSERT_EQ(" \x11/+ ", t.substr(0, 5));
                t = t.substr(5);
            }
            all += t;
        }
        EXPECT_EQ(c.expected, all);
    }
}

// Many in-text commands between short words outgrew the buffer too.
TEST_F(ChunkTest, InTextCommandsCountTowardsTheSize) {
    std::string text = repeat("a ", 600);
    MarkBuilder b(&services, static_cast<uint32_t>(text.size()));
    for (uint32_t i = 0; i < 600; ++i) b.add(2 * i, MK_POS, 'N');
    ReadSettings s = testSettings(&services);
    auto messages = runMessages(&s, text, &b.list);
    std::string all = concat(messages);
    EXPECT_EQ(600u, countOf(all, " \x11@N "));
    for (const auto &m : messages) EXPECT_LT(m.converted.size(), size_t(MSG_BUFFER_SIZE));
}

// Any text with any marks ends in whole messages: every byte sent once,
// every converted message within the host's buffer, the list used up.
TEST_F(ChunkTest, AnyTextEndsInWholeMessages) {
    const std::string alphabet = "abcdefgh      ,:.0123456789()[]/\xDF\x80\x81\xE9\t";
    std::mt19937 rng(20261222);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        size_t size = rng() % 3000;
        std::string text;
        for (size_t i = 0; i < size; ++i) text += alphabet[rng() % alphabet.size()];
        MarkBuilder b(&services, static_cast<uint32_t>(size));
        uint32_t at = 0;
        size_t marks = rng() % 60;
        for (size_t i = 0; i < marks; ++i) {
            at += rng() % (size / 20 + 2);
            int32_t kind = static_cast<int32_t>(rng() % MK_MRK) + 1;
            if (kind == MK_ANCHOR) kind = MK_WORD;
            intptr_t value = rng() % 4;
            if (kind == MK_SCAN_MODE) {
                const intptr_t modes[] = {16, 17, 18, 32, 33, 48};
                value = modes[rng() % 6];
            }
            if (kind == MK_PP) value = 0;
            b.add(at, kind, value);
        }
        ReadSettings s = testSettings(&services, static_cast<int32_t>(rng() % 4));
        auto messages = runMessages(&s, text, &b.list);
        size_t total = 0;
        for (const auto &m : messages) {
            total += m.length;
            EXPECT_LT(m.converted.size(), size_t(MSG_BUFFER_SIZE));
        }
        EXPECT_EQ(text.size(), total);
        EXPECT_EQ(nullptr, b.list.head);
    }
}

namespace {

// Cuts the first message of text with marks (offset, kind) after the
// anchor twice, once walking the list and once told what it holds (and the
// text's length): the length and reason, chain, rest of the list and
// settings must be the same.
void expectFactsGiveWhatWalksGive(HostServices *services, const std::string &text,
                                  const std::vector<std::pair<uint32_t, int32_t>> &marks, int32_t readMode) {
    auto offsetsOf = [](const Mark *m, uint32_t base) {
        std::vector<std::pair<int32_t, uint32_t>> out;
        for (; m; m = m->next) out.push_back({m->kind, m->outPos - base});
        return out;
    };
    uint32_t size = static_cast<uint32_t>(text.size());
    MarkBuilder walked(services, size), told(services, size);
    for (const auto &[offset, kind] : marks) {
        walked.add(offset, kind);
        told.add(offset, kind);
    }
    ChunkListFacts facts{told.list.head, 0, 0};
    for (Mark *m = told.list.head->next; m; m = m->next) {
        facts.last = m;
        facts.span = std::max(facts.span, m->outPos - TEST_BASE);
        facts.kinds |= markKindBit(m->kind);
    }
    ReadSettings s1 = testSettings(services, readMode), s2 = s1;
    uint16_t n1 = 0, n2 = 0;
    Mark *c1 = nullptr, *c2 = nullptr;
    ChunkWhy w1{}, w2{};
    EXPECT_EQ(chunkNextWhy(&s1, &n1, &c1, text.c_str(), &walked.list, &w1),
              chunkNextWhy(&s2, &n2, &c2, text.c_str(), &told.list, &w2, &facts, static_cast<int32_t>(size)));
    EXPECT_EQ(n1, n2);
    EXPECT_EQ(w1.cut, w2.cut);
    EXPECT_EQ(w1.boundary, w2.boundary);
    EXPECT_EQ(w1.sequences, w2.sequences);
    EXPECT_EQ(offsetsOf(c1, TEST_BASE), offsetsOf(c2, TEST_BASE));
    EXPECT_EQ(offsetsOf(walked.list.head, TEST_BASE), offsetsOf(told.list.head, TEST_BASE));
    EXPECT_EQ(std::vector<int32_t>({s1.scanMode, s1.spell, s1.pron, s1.readMode}),
              std::vector<int32_t>({s2.scanMode, s2.spell, s2.pron, s2.readMode}));
    markChainRelease(c1, services);
    markChainRelease(c2, services);
}

}  // namespace

// Told what the list holds, the cut must be the one the walks give, whether
// the facts let it pass the walks (word marks alone, all below the length)
// or not.
TEST_F(ChunkTest, ListFactsGiveWhatTheWalksGive) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::pair<uint32_t, int32_t>> marks;  // offset, kind
        int32_t readMode;
    };
    std::vector<std::pair<uint32_t, int32_t>> words;
    for (uint32_t off = 0; off < 600; off += 6) words.push_back({off, MK_WORD});
    const Case cases[] = {
        {"a sentence of words", repeat("abcde ", 30), {words.begin(), words.begin() + 30}, RM_SENTENCE},
        {"words over the weight limit", repeat("abcde ", 100), words, RM_SENTENCE},
        {"word mode", repeat("abcde ", 30), {words.begin(), words.begin() + 30}, RM_WORD},
        {"a word past the text", "abcde", {{0, MK_WORD}, {9, MK_WORD}}, RM_SENTENCE},
        {"an event among the words", repeat("abcde ", 30), {{0, MK_WORD}, {6, MK_MRK}, {12, MK_WORD}}, RM_SENTENCE},
        {"a boundary among the words", repeat("abcde ", 30), {{0, MK_WORD}, {6, MK_S}, {12, MK_WORD}}, RM_SENTENCE},
        {"no marks after the anchor", "abc", {}, RM_SENTENCE},
        {"no text", "", {{0, MK_WORD}}, RM_SENTENCE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectFactsGiveWhatWalksGive(&services, c.text, c.marks, c.readMode);
    }
}

// The same over pieces of real text: windows of the test texts and the
// fuzzer's seeds, of every length around the weight and buffer limits, with
// a word mark at each word start (now and then one past the text), in every
// reading mode; many of them weigh near the soft limit.
TEST_F(ChunkTest, WordPiecesGiveWhatTheWalksGive) {
    std::vector<std::string> sources = {stress::richSample(), stress::frenchText(40000, 3)};
    std::string heavy;  // digits and brackets, to reach the weight limits early
    for (int i = 0; i < 400; ++i) heavy += i % 3 ? "12 (x) " : "abc, de ";
    sources.push_back(heavy);
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(KORAVEL_FUZZ_DIR) / "seeds")) {
        std::ifstream in(entry.path(), std::ios::binary);
        sources.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::mt19937 rng(1224);
    size_t windows = 0;
    for (std::string &source : sources) {
        std::replace(source.begin(), source.end(), '\0', ' ');
        for (int round = 0; round < 120 && !source.empty(); ++round) {
            size_t from = rng() % source.size();
            size_t length = std::min(source.size() - from, size_t(round % 3 == 0 ? 1 + rng() % 40 : round % 3 == 1 ? 1 + rng() % 700 : 370 + rng() % 50));
            std::string text = source.substr(from, length);
            std::vector<std::pair<uint32_t, int32_t>> marks;
            for (uint32_t i = 0; i < text.size(); ++i)
                if (text[i] != ' ' && (i == 0 || text[i - 1] == ' ')) marks.push_back({i, MK_WORD});
            if (rng() % 8 == 0) marks.push_back({static_cast<uint32_t>(text.size() + rng() % 3), MK_WORD});
            SCOPED_TRACE(text);
            expectFactsGiveWhatWalksGive(&services, text, marks, static_cast<int32_t>(rng() % 4));
            ++windows;
        }
    }
    EXPECT_GT(windows, 1000u);
    // Heavy bytes at the very end, where the last sixteen bytes are looked
    // at once: counted once each, whatever the length.
    for (size_t length : {34, 47, 100, 301, 377, 390, 401, 415})
        for (size_t heavies = 1; heavies <= 17; ++heavies) {
            std::string text = repeat("abcde ", 70).substr(0, length - heavies) + std::string(heavies, '7');
            std::vector<std::pair<uint32_t, int32_t>> marks;
            for (uint32_t i = 0; i < text.size(); i += 6) marks.push_back({i, MK_WORD});
            SCOPED_TRACE(text);
            expectFactsGiveWhatWalksGive(&services, text, marks, RM_SENTENCE);
        }
    // And a heavy byte anywhere in the last sixteen, followed by a comma to
    // cut after: counted, it takes the text past the soft limit.
    for (size_t length : {393, 401, 404, 409, 415})
        for (size_t at = length - 16; at + 3 <= length; ++at) {
            std::string text(length, 'a');
            text[0] = '7';
            text[at] = '7';
            text[at + 1] = ',';
            text[at + 2] = ' ';
            SCOPED_TRACE(text);
            expectFactsGiveWhatWalksGive(&services, text, {{0, MK_WORD}}, RM_SENTENCE);
        }
}

// The limits count every byte wherever it stands: a run without white space
// goes whole while its weight stays below the hard limit and is cut once it
// passes it by more than a byte's weight, whatever bytes
// near the heavy ones look like; a verbatim section goes whole while its
// converted size stays below the buffer.
TEST_F(ChunkTest, LimitsCountEveryByteWhereverItStands) {
    const std::string heavy = "0123456789()[]<>$%~+-/\\{}_";
    const std::string light = "abcXYZ.'&*=;^|`\x7F\xE9\xA4\x92\x01";  // some in the heavy bytes' ranges
    std::mt19937 rng(20261224);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        size_t size = 280 + rng() % 40, heavies = 8 + rng() % 14;
        std::string text;
        for (size_t i = 0; i < size; ++i) text += light[rng() % light.size()];
        std::vector<size_t> at;
        for (size_t i = 0; i < size; ++i) at.push_back(i);
        std::shuffle(at.begin(), at.end(), rng);
        for (size_t i = 0; i < heavies; ++i) text[at[i]] = heavy[rng() % heavy.size()];
        MarkBuilder b(&services, static_cast<uint32_t>(size));
        ReadSettings s = testSettings(&services);
        auto messages = runMessages(&s, text, &b.list);
        ASSERT_FALSE(messages.empty());
        size_t weight = 2 * size + 23 * heavies;
        if (weight < 960) {
            EXPECT_EQ(size, messages[0].length) << weight;
        } else if (weight >= 960 + 25) {  // past the last byte's weight
            EXPECT_GT(size, messages[0].length) << weight;
        }
    }
    for (size_t euros : {180, 181, 182, 183}) {
        SCOPED_TRACE(euros);
        std::string text(900, 'a');
        for (size_t i = 0; i < euros; ++i) text[(i * 37) % 900] = '\x80';
        MarkBuilder b(&services, 900);
        b.add(0, MK_SCAN_MODE, SCAN_MODE_PLUS);
        ReadSettings s = testSettings(&services);
        auto messages = runMessages(&s, text, &b.list);
        ASSERT_FALSE(messages.empty());
        // The section's sequence and the end switches take 16 bytes.
        EXPECT_EQ(16 + 900 + 2 * euros < 1279, messages[0].length == 900);
    }
}
