// spell_test.cc - the spelled-character pass on hand-built pending texts.
//
// Expected texts are written with S(c): the name the spelling list gives the
// lower-case form of c followed by a space, or c itself when it has none.
#include "segment/spell.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testhost/session.h"
#include "base/mark.h"
#include "base/textbuf.h"
#include "lexicon/chclass.h"
#include "lexicon/lex.h"
#include "testhost/fixture.h"

namespace {

std::string S(char c) { return e2eSpelled(std::string(1, c)); }

std::string S(const std::string &s) { return e2eSpelled(s); }

struct MarkAt {
    int32_t kind;
    uint32_t offset;
    intptr_t value;
};

class SpellTest : public HostTest {
protected:
    // Pending text holding text as a fresh piece (readPos 0) whose head sits
    // at outPos 100, followed by marks.
    void SetUp() override {
        std::memset(&inst, 0, sizeof inst);
        inst.host = services;
        markListInit(&inst.marks);
    }
    void TearDown() override {
        hostRelease(&inst.host, inst.pendingText);
        markListClear(&inst.marks, &inst.host);
        HostTest::TearDown();
    }
    void piece(const std::string &text, const std::vector<MarkAt> &marks) {
        inst.pendingText = static_cast<char *>(hostAlloc(&inst.host, static_cast<uint32_t>(text.size() + 1)));
        std::memcpy(inst.pendingText, text.c_str(), text.size() + 1);
        markAppend(&inst.marks, &inst.host, MK_ANCHOR, 0, 0, kBase, static_cast<int32_t>(text.size()), 0);
        for (const MarkAt &m : marks) markAppend(&inst.marks, &inst.host, m.kind, 0, 0, kBase + m.offset, 0, m.value);
    }
    std::string text() const { return inst.pendingText; }
    // Offsets of the marks after the head.
    std::vector<uint32_t> offsets() const {
        std::vector<uint32_t> out;
        for (const Mark *m = inst.marks.head->next; m; m = m->next) out.push_back(m->outPos - kBase);
        return out;
    }
    static constexpr uint32_t kBase = 100;
    void prepass() { spellPrepass(&inst.pendingText, inst.readPos, &inst.marks, &inst.host); }

    // What the pass works on: the pending text, its sent part, the marks of
    // the piece and the services.
    struct Pending {
        char *pendingText;
        uint32_t readPos;
        MarkList marks;
        HostServices host;
    } inst;
};

TEST_F(SpellTest, ListNamesLetters) {
    // Every other test is only meaningful when letters have names.
    EXPECT_NE("a", S('a'));
    EXPECT_NE("z", S('z'));
}

TEST_F(SpellTest, RegionsExpandAsMarked) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<MarkAt> marks;
        std::string expected;
    };
    const Case cases[] = {
        {"no spelling marks", "Il part.", {{MK_WORD, 0, 0}, {MK_WORD, 3, 0}}, "Il part."},
        {"on and off at one position", "ab", {{MK_SPELL, 1, 1}, {MK_SPELL, 1, 0}}, "ab"},
        {"on to the end", "ab c", {{MK_SPELL, 1, 1}}, "a" + S("b c")},
        {"on then off", "abcd", {{MK_SPELL, 1, 1}, {MK_SPELL, 3, 0}}, "a" + S("bc") + "d"},
        {"two regions", "abcdef", {{MK_SPELL, 0, 1}, {MK_SPELL, 1, 0}, {MK_SPELL, 4, 1}},
         S("a") + "bcd" + S("ef")},
        {"upper and lower case alike", "AbBa", {{MK_SPELL, 0, 1}}, S("abba")},
        // a plain-word section inside a region is left as it is
        {"section inside a region", "ab cd ef",
         {{MK_SPELL, 0, 1}, {MK_SCAN_MODE, 3, SCAN_MODE_WORDS}, {MK_SCAN_MODE, 6, SCAN_MODE_TEXT}},
         S("ab ") + "cd " + S("ef")},
        {"verbatim section inside a region", "ab cd",
         {{MK_SPELL, 0, 1}, {MK_SCAN_MODE, 2, SCAN_MODE_TILDE}, {MK_SCAN_MODE, 4, SCAN_MODE_TEXT}},
         S("ab") + " c" + S("d")},
        // spelling switched on inside a section opens the region at its end
        {"on inside a section", "ab cd",
         {{MK_SCAN_MODE, 0, SCAN_MODE_WORDS}, {MK_SPELL, 1, 1}, {MK_SCAN_MODE, 3, SCAN_MODE_TEXT}},
         "ab " + S("cd")},
        // Spelling switched off inside a section stays off after it
        {"off inside a section", "ab cd ef gh",
         {{MK_SPELL, 0, 1}, {MK_SCAN_MODE, 3, SCAN_MODE_WORDS}, {MK_SPELL, 6, 0},
          {MK_SCAN_MODE, 9, SCAN_MODE_TEXT}},
         S("ab ") + "cd ef gh"},
        {"address inside a region is spelled", "a@b",
         {{MK_SPELL, 0, 1}, {MK_SCAN_MODE, 0, SCAN_MODE_EMAIL}, {MK_SCAN_MODE, 3, SCAN_MODE_TEXT}},
         S("a@b")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        piece(c.text, c.marks);
        prepass();
        EXPECT_EQ(c.expected, text());
        EXPECT_EQ(kBase, inst.marks.head->outPos);
        EXPECT_EQ(static_cast<int32_t>(c.expected.size()), inst.marks.head->outLen);
        TearDown();
        SetUp();
    }
}

TEST_F(SpellTest, MarksMoveWithTheirBytes) {
    piece("abc d", {{MK_SPELL, 0, 1}, {MK_MRK, 0, 7}, {MK_MRK, 1, 8}, {MK_SPELL, 2, 0}, {MK_MRK, 4, 9}});
    prepass();
    uint32_t a = static_cast<uint32_t>(S('a').size()), b = static_cast<uint32_t>(S('b').size());
    ASSERT_EQ(S("ab") + "c d", text());
    // the mark on the replaced byte stays; the one on the next byte moves by
    // the replacement's length minus 1; later ones move by the whole growth
    EXPECT_EQ((std::vector<uint32_t>{0, 0, a, a + b, a + b + 2}), offsets());
}

TEST_F(SpellTest, RefusedReallocationLeavesRegionUnexpanded) {
    piece("ab", {{MK_SPELL, 0, 1}, {MK_MRK, 1, 1}});
    host.failAt = static_cast<long>(host.allocations()) + 1;
    prepass();
    EXPECT_EQ("ab", text());
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), offsets());
    EXPECT_EQ(2, inst.marks.head->outLen);
}

// A region that would grow the pending text past 65,279 bytes stops at the
// limit, with no 16-bit position wrapped and nothing lost.
TEST_F(SpellTest, GrowthStopsAtTheTextLimit) {
    std::string words;
    for (int i = 0; i < 6000; ++i) words += "abcd ";
    std::vector<MarkAt> marks = {{MK_SPELL, 0, 1}};
    for (uint32_t w = 0; w < 6000; w += 300) marks.push_back({MK_MRK, w * 5 + 2, static_cast<intptr_t>(w)});
    piece(words, marks);
    size_t reallocs = host.allocations();
    prepass();
    reallocs = host.allocations() - reallocs;
    std::string out = text();
    ASSERT_LE(out.size(), TB_MAX_TEXT);
    EXPECT_LE(reallocs, 2u);  // one resize per region, not one per byte
    // The text is the names of a prefix of the words' bytes, then the rest as it was.
    size_t pos = 0, k = 0;
    std::vector<size_t> at(words.size() + 1);
    while (k < words.size()) {
        std::string name = S(words[k]);
        if (out.compare(pos, name.size(), name) != 0) break;
        at[k++] = pos;
        pos += name.size();
    }
    ASSERT_LT(k, words.size()) << "the limit was not reached";
    EXPECT_GT(out.size(), TB_MAX_TEXT - 64);
    EXPECT_EQ(words.substr(k), out.substr(pos));
    for (size_t j = k; j <= words.size(); ++j) at[j] = pos + (j - k);
    EXPECT_EQ(static_cast<int32_t>(out.size()), inst.marks.head->outLen);
    // Every bookmark still points at its own byte (or the start of its name).
    std::vector<uint32_t> offs = offsets();
    for (size_t i = 1; i < marks.size(); ++i) EXPECT_EQ(at[marks[i].offset], offs[i]) << "mark " << i;
}

}  // namespace
