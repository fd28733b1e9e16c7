// verbalise_test.cc - the verbalisation pass on hand-built pending texts.
//
// The pass is driven here with a finder of the test's own (runs of digits,
// and "M." before a capital), so that what is checked is the pass: which
// stretches are read, how the text is rewritten and how the marks follow.
// What the library's finder says is tested beside it.
#include "segment/verbalise.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/mark.h"
#include "base/modes.h"
#include "base/textbuf.h"
#include "testhost/fixture.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits as a few fixed words ("douze", "deux mille"), others as "N" twice
// for each digit; "M." before a capital as "Monsieur". Groups of three
// digits after a single space belong to the number ("1 200").
int testFinder(const char *text, uint32_t length, uint32_t from, uint32_t limit, char *words,
               uint32_t capacity, VbMatch *match) {
    for (uint32_t i = from; i < limit; ++i) {
        if (text[i] == '~') {  // said as nothing: must stay as written
            *match = {i, 1, 0, VB_SYMBOL};
            return 1;
        }
        if (text[i] == 'M' && i + 1 < limit && text[i + 1] == '.' && i + 3 < length &&
            text[i + 2] == ' ' && text[i + 3] >= 'A' && text[i + 3] <= 'Z' &&
            (i == 0 || text[i - 1] == ' ')) {
            std::memcpy(words, "Monsieur", 8);
            *match = {i, 2, 8, VB_ABBREVIATION};
            return 1;
        }
        if (!isDigit(text[i]) || (i > 0 && isDigit(text[i - 1]))) continue;
        uint32_t e = i;
        while (e < limit && isDigit(text[e])) ++e;
        while (e + 3 < limit && text[e] == ' ' && isDigit(text[e + 1]) && isDigit(text[e + 2]) &&
               isDigit(text[e + 3]) && (e + 4 == limit || !isDigit(text[e + 4])))
            e += 4;
        std::string n(text + i, e - i), w;
        if (n == "12") w = "douze";
        else if (n == "1 200") w = "mille deux cents";
        else if (n == "2000") w = "deux mille";
        else if (n == "1000000") w = "un M";  // shorter than its digits
        else w = std::string(2 * n.size(), 'N');
        if (w.size() > capacity) return 0;
        std::memcpy(words, w.data(), w.size());
        *match = {i, e - i, static_cast<uint32_t>(w.size()), VB_CARDINAL};
        return 1;
    }
    return 0;
}

struct MarkAt {
    int32_t kind;
    uint32_t offset;
    int32_t outLen;   // for words
    intptr_t value;
};

// A mark as the pass leaves it, relative to the head.
struct MarkOut {
    int32_t kind;
    uint32_t offset;
    int32_t outLen;
    uint32_t inPos;
    int32_t inLen;
    bool operator==(const MarkOut &o) const {
        return kind == o.kind && offset == o.offset && outLen == o.outLen && inPos == o.inPos &&
               inLen == o.inLen;
    }
};

std::ostream &operator<<(std::ostream &os, const MarkOut &m) {
    return os << "{" << m.kind << " @" << m.offset << "+" << m.outLen << " in " << m.inPos << "+"
              << m.inLen << "}";
}

class VerbaliseTest : public HostTest {
protected:
    void SetUp() override {
        pending = nullptr;
        markListInit(&marks);
    }
    void TearDown() override {
        hostRelease(&services, pending);
        pending = nullptr;
        markListClear(&marks, &services);
        HostTest::TearDown();
    }
    // A fresh piece whose head sits at outPos kBase (inPos kIn); each mark's
    // input position is its offset plus kIn, its input length its outLen.
    void piece(const std::string &text, const std::vector<MarkAt> &list) {
        pending = static_cast<char *>(hostAlloc(&services, static_cast<uint32_t>(text.size() + 1)));
        std::memcpy(pending, text.c_str(), text.size() + 1);
        markAppend(&marks, &services, MK_ANCHOR, kIn, static_cast<int32_t>(text.size()), kBase,
                   static_cast<int32_t>(text.size()), 0);
        for (const MarkAt &m : list)
            markAppend(&marks, &services, m.kind, kIn + m.offset, m.outLen, kBase + m.offset, m.outLen, m.value);
    }
    // With hint, the caller tells the piece's length and whether its marks
    // are words alone, as the driver does from what it knows of a piece.
    int32_t pass(int32_t readMode = RM_SENTENCE, bool hint = false) {
        VerbalisePiece piece{-1, false, 0, 0};
        if (hint) {
            piece.length = static_cast<int32_t>(std::strlen(pending));
            piece.wordsOnly = true;
            for (const Mark *m = marks.head->next; m; m = m->next) piece.wordsOnly &= m->kind == MK_WORD;
        }
        size_t before = after().size();
        int32_t r = verbalisePassWith(testFinder, &pending, 0, &marks, &services, readMode, &piece);
        if (r == VERBALISE_CHANGED) {
            // What the driver is told of the new piece holds.
            EXPECT_EQ(static_cast<int32_t>(std::strlen(pending)), piece.length);
            EXPECT_EQ(before - after().size(), piece.released);
            EXPECT_GT(piece.blockSize, std::strlen(pending));
            EXPECT_EQ(0u, piece.blockSize % TB_STEP);
        }
        return r;
    }
    std::vector<MarkOut> after() const {
        std::vector<MarkOut> out;
        for (const Mark *m = marks.head->next; m; m = m->next)
            out.push_back({m->kind, m->outPos - kBase, m->outLen, m->inPos - kIn, m->inLen});
        return out;
    }
    const Mark *lastMark() const {
        const Mark *m = marks.head;
        while (m->next) m = m->next;
        return m;
    }
    // Each case is run twice, with and without the piece known: for each,
    // check gets the pass's result on a fresh piece and looks at it.
    template <typename Check>
    void eachWay(const std::string &text, const std::vector<MarkAt> &list, int32_t readMode, Check check) {
        for (bool hint : {false, true}) {
            SCOPED_TRACE(hint ? "piece known" : "piece not known");
            piece(text, list);
            check(pass(readMode, hint));
            EXPECT_EQ(kBase, marks.head->outPos);
            EXPECT_EQ(static_cast<int32_t>(std::strlen(pending)), marks.head->outLen);
            EXPECT_EQ(lastMark(), marks.tail);
            TearDown();
            SetUp();
        }
    }
    static constexpr uint32_t kBase = 100, kIn = 40;
    char *pending;
    MarkList marks;
};

constexpr int32_t W = MK_WORD;

}  // namespace

TEST_F(VerbaliseTest, ExpressionsBecomeWordsAndMarksFollow) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<MarkAt> marks;
        int32_t readMode;
        std::string expected;
        std::vector<MarkOut> marksAfter;
    };
    const Case cases[] = {
        {"one number", "Il a 12 ans.", {{W, 0, 2, 0}, {W, 3, 1, 0}, {W, 5, 2, 0}, {W, 8, 4, 0}}, RM_SENTENCE,
         "Il a douze ans.", {{W, 0, 2, 0, 2}, {W, 3, 1, 3, 1}, {W, 5, 5, 5, 2}, {W, 11, 4, 8, 4}}},
        {"terminator mode reads too", "12 ans", {{W, 0, 2, 0}, {W, 3, 3, 0}}, RM_TERMINATOR,
         "douze ans", {{W, 0, 5, 0, 2}, {W, 6, 3, 3, 3}}},
        // the word marks of "1" and "200" become one, over both inputs
        {"two words, one expression", "1 200 euros", {{W, 0, 1, 0}, {W, 2, 3, 0}, {W, 6, 5, 0}},
         RM_SENTENCE, "mille deux cents euros", {{W, 0, 16, 0, 5}, {W, 17, 5, 6, 5}}},
        // a word keeps what it holds around the expression
        {"expression inside a word", "(12), x", {{W, 0, 5, 0}, {W, 6, 1, 0}}, RM_SENTENCE,
         "(douze), x", {{W, 0, 8, 0, 5}, {W, 9, 1, 6, 1}}},
        {"two expressions in one word", "12-2000 !", {{W, 0, 7, 0}, {W, 8, 1, 0}}, RM_SENTENCE,
         "douze-deux mille !", {{W, 0, 16, 0, 7}, {W, 17, 1, 8, 1}}},
        {"shorter words move marks back", "1000000 x", {{W, 0, 7, 0}, {W, 8, 1, 0}, {MK_MRK, 8, 0, 5}},
         RM_SENTENCE, "un M x", {{W, 0, 4, 0, 7}, {W, 5, 1, 8, 1}, {MK_MRK, 5, 0, 8, 0}}},
        {"abbreviation before a name", "M. Moreau", {{W, 0, 2, 0}, {W, 3, 6, 0}}, RM_SENTENCE,
         "Monsieur Moreau", {{W, 0, 8, 0, 2}, {W, 9, 6, 3, 6}}},
        // a command mark between two groups keeps them apart
        {"a command splits the stretch", "1 200", {{W, 0, 1, 0}, {MK_MRK, 2, 0, 7}, {W, 2, 3, 0}},
         RM_SENTENCE, "NN NNNNNN", {{W, 0, 2, 0, 1}, {MK_MRK, 3, 0, 2, 0}, {W, 3, 6, 2, 3}}},
        {"a mark on the expression stays", "x 12", {{W, 0, 1, 0}, {MK_MRK, 2, 0, 3}, {W, 2, 2, 0}},
         RM_SENTENCE, "x douze", {{W, 0, 1, 0, 1}, {MK_MRK, 2, 0, 2, 0}, {W, 2, 5, 2, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        eachWay(c.text, c.marks, c.readMode, [&](int32_t result) {
            EXPECT_EQ(VERBALISE_CHANGED, result);
            EXPECT_EQ(c.expected, std::string(pending));
            EXPECT_EQ(c.marksAfter, after());
        });
    }
}

// Where the pass must not read, text and marks stay as they are.
TEST_F(VerbaliseTest, LeavesAloneWhatIsNotRunningText) {
    constexpr intptr_t R = static_cast<intptr_t>(MARK_WORD_REPLACED);
    struct Case {
        const char *name;
        std::string text;
        std::vector<MarkAt> marks;
        int32_t readMode;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing to say", "Il part.", {{W, 0, 2, 0}, {W, 3, 5, 0}}, RM_SENTENCE, "Il part."},
        {"an expression said as nothing", "x ~ 12", {{W, 0, 1, 0}, {W, 2, 1, 0}, {W, 4, 2, 0}}, RM_SENTENCE,
         "x ~ douze"},
        {"word reading mode", "12 ans", {{W, 0, 2, 0}}, RM_WORD, "12 ans"},
        {"spell reading mode", "12", {{W, 0, 2, 0}}, RM_SPELL, "12"},
        {"a reading mode out of range", "12", {{W, 0, 2, 0}}, 7, "12"},
        {"reading mode changed in the piece", "12 12", {{W, 0, 2, 0}, {MK_READ_MODE, 3, 0, RM_SENTENCE}, {W, 3, 2, 0}},
         RM_WORD, "12 douze"},
        {"reset command", "12 12", {{W, 0, 2, 0}, {MK_RST, 3, 0, 0}, {W, 3, 2, 0}}, RM_SPELL, "12 douze"},
        {"spelled region", "12 12 12",
         {{MK_SPELL, 0, 0, 1}, {W, 0, 2, 0}, {MK_SPELL, 3, 0, 0}, {W, 3, 2, 0}, {W, 6, 2, 0}}, RM_SENTENCE,
         "12 douze douze"},
        {"plain words", "12 12", {{MK_SCAN_MODE, 0, 0, SCAN_MODE_WORDS}, {W, 0, 2, 0}, {MK_SCAN_MODE, 3, 0, SCAN_MODE_TEXT}, {W, 3, 2, 0}},
         RM_SENTENCE, "12 douze"},
        {"verbatim section", "12", {{MK_SCAN_MODE, 0, 0, SCAN_MODE_TILDE}, {W, 0, 2, 0}}, RM_SENTENCE, "12"},
        {"address", "a12@b.fr 12",
         {{MK_SCAN_MODE, 0, 0, SCAN_MODE_EMAIL}, {W, 0, 8, 0}, {MK_SCAN_MODE, 8, 0, SCAN_MODE_TEXT}, {W, 9, 2, 0}},
         RM_SENTENCE, "a12@b.fr douze"},
        {"address pronunciation", "12", {{MK_PRON, 0, 0, 1}, {W, 0, 2, 0}}, RM_SENTENCE, "12"},
        // what the dictionary wrote runs to the next mark
        {"dictionary replacement", "12 3 12", {{W, 0, 4, R}, {W, 5, 2, 0}}, RM_SENTENCE, "12 3 douze"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        eachWay(c.text, c.marks, c.readMode, [&](int32_t result) {
            EXPECT_EQ(c.expected == c.text ? VERBALISE_UNCHANGED : VERBALISE_CHANGED, result);
            EXPECT_EQ(c.expected, std::string(pending));
        });
    }
}

// A refused allocation at any point keeps every byte and every mark in
// step: the replacements made before it stay, the rest stays as written.
TEST_F(VerbaliseTest, RefusedMemoryLosesNothing) {
    std::string text;
    std::vector<MarkAt> list;
    for (uint32_t i = 0; i < 40; ++i) {
        list.push_back({W, static_cast<uint32_t>(text.size()), 2, 0});
        list.push_back({MK_MRK, static_cast<uint32_t>(text.size()) + 2, 0, static_cast<intptr_t>(i)});
        text += "12 ";
    }
    for (long k = 1;; ++k) {
        SCOPED_TRACE(k);
        piece(text, list);
        host.failAt = static_cast<long>(host.allocations()) + k;
        host.failFrom = true;
        int32_t r = pass();
        host.failAt = 0;
        std::string out = pending;
        // Every bookmark i sits on the space after the i-th number.
        size_t i = 0;
        for (const Mark *m = marks.head->next; m; m = m->next) {
            if (m->kind != MK_MRK) continue;
            uint32_t off = m->outPos - kBase;
            EXPECT_EQ(static_cast<intptr_t>(i), m->value);
            ASSERT_LT(off, out.size());
            ASSERT_GE(off, 2u);
            EXPECT_EQ(' ', out[off]);
            bool done = off >= 5 && out.compare(off - 5, 5, "douze") == 0;
            EXPECT_TRUE(done || out.compare(off - 2, 2, "12") == 0) << out.substr(off - 2);
            ++i;
        }
        EXPECT_EQ(40u, i);
        EXPECT_EQ(static_cast<int32_t>(out.size()), marks.head->outLen);
        bool whole = out.find("12") == std::string::npos;
        TearDown();
        SetUp();
        if (whole) {
            EXPECT_EQ(VERBALISE_CHANGED, r);
            break;
        }
        ASSERT_LT(k, 20) << "the pass never completed";
    }
}

// The text stops growing at TB_MAX_TEXT bytes, with the marks in step.
TEST_F(VerbaliseTest, GrowthStopsAtTheTextLimit) {
    std::string text;
    std::vector<MarkAt> list;
    while (text.size() < 30000) {
        list.push_back({W, static_cast<uint32_t>(text.size()), 4, 0});
        text += "1234 ";
    }
    for (int i = 0; i < 6000; ++i) text += "12 ";  // more expressions past the limit
    piece(text, list);
    EXPECT_EQ(VERBALISE_CHANGED, pass());
    std::string out = pending;
    EXPECT_LE(out.size(), TB_MAX_TEXT);
    EXPECT_GT(out.size(), TB_MAX_TEXT - 16);
    EXPECT_EQ(static_cast<int32_t>(out.size()), marks.head->outLen);
    EXPECT_EQ("12 ", out.substr(out.size() - 3));
    // Each word holds its number's words, or its digits past the limit.
    bool past = false;
    for (const Mark *m = marks.head->next; m; m = m->next) {
        uint32_t off = m->outPos - kBase;
        ASSERT_LE(off + static_cast<uint32_t>(m->outLen), out.size());
        std::string word = out.substr(off, static_cast<size_t>(m->outLen));
        if (past || word == "1234") {
            past = true;
            EXPECT_EQ("1234", word);
        } else {
            EXPECT_EQ("NNNNNNNN", word);
        }
    }
    EXPECT_TRUE(past);
}
