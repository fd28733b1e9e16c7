// bestfit_test.cc - the best fit of Unicode text into Windows-1252.
#include "tools/koravel-host/bestfit.h"

#include <string>
#include <vector>

#include "testhost/fixture.h"
#include "tools/koravel-host/charset.h"

namespace {

using namespace khost;

class HostBestFit : public HostTest {
protected:
    ~HostBestFit() override { bfFree(bf); }
    // Converts UTF-8 text (valid) code point by code point, then ends it.
    std::string convert(const std::string &text, bool strict = false) {
        out.clear();
        bfInit(bf, &out, nullptr, strict);
        uint64_t column = 0;
        for (size_t i = 0; i < text.size();) {
            uint8_t b = static_cast<uint8_t>(text[i]);
            size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            uint32_t cp = n == 1 ? b : b & (0x7F >> n);
            for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
            BfWhere where;
            where.column = ++column;
            where.start = i;
            where.end = i + n;
            if (bfPut(bf, cp, where) != BF_OK) return "refused";
            i += n;
        }
        if (bfBreak(bf) != BF_OK) return "refused";
        return out;
    }
    BestFit bf;
    std::string out;
};

TEST_F(HostBestFit, FixedTable) {
    struct Case {
        const char *in;
        const char *out;
        BfKind kind;
    } cases[] = {
        {"«\u202Foui\u202F»", "\xAB\xA0oui\xA0\xBB", BF_NO_BREAK},
        {"1\u2007000", "1\xA0" "000", BF_NO_BREAK},
        {"a\u2003b\u2009c\u205Fd\u3000e\u2000f\u200Ag", "a b c d e f g", BF_SPACE},
        {"a\u200Bb\u200Cc\u200Dd\u2060e\uFEFFf", "abcdef", BF_ZERO_WIDTH},
        {"Et alors\u2026", "Et alors...", BF_ELLIPSIS},
        {"\u2010\u2011\u2012\u2043\u2212\uFE63\uFF0D", "-------", BF_HYPHEN},
        {"a\u2028b\u2029c", "a\nb\n\nc", BF_SEPARATOR},
        // ordinals and titles as typed with superscripts reach the module plain
        {"1\u1D49\u02B3 2\u207F\u1D48 M\u1D50\u1D49 3\u1D49 XIV\u1D49 n\u1D52 1\u02B3\u1D49 M\u02E1\u02E1\u1D49\u02E2",
         "1er 2nd Mme 3e XIVe no 1re Mlles", BF_SUPERSCRIPT},
        {"x\u2070\u2074\u2075\u2076\u2077\u2078\u2079", "x0456789", BF_SUPERSCRIPT},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.out, convert(c.in)) << c.in;
        EXPECT_EQ(bfChanged(bf), bf.tally[c.kind].count) << c.in;
    }
    // Characters with a Windows-1252 form pass, the no-break space among them.
    EXPECT_EQ("\xE9\x80\xA0\x9C\x1B", convert("é€\u00A0œ\x1B"));
    EXPECT_EQ(0u, bfChanged(bf));
}

TEST_F(HostBestFit, RunsAndTheBlankRule) {
    if (!bfCanTransliterate()) GTEST_SKIP() << "built without transliteration";
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"Erdős", "Erdos"},
        {"Москва", "Moskva"},
        {"A😀B", "A B"},                      // an empty run between two letters leaves a space
        {"génial 😀 On", "g\xE9nial  On"},    // nothing added beside existing blanks
        {"😀B", "B"},                          // nothing before it
        {"A😀", "A"},                          // nothing after it
        {"A😀\n", "A\n"},
        {"A😀\u200B😀B", "A B"},               // a zero-width character does not split the run
        {"A😀\u202FB", "A\xA0" "B"},           // the run ends at a fixed-table character
        {"Łódź 中", "L\xF3" "dz zhong"},       // ó has a form of its own: two runs
    };
    for (const Case &c : cases) EXPECT_EQ(c.out, convert(c.in)) << c.in;
    convert("Москва 😀, Erdős.");
    EXPECT_EQ(7u, bf.tally[BF_TRANSLITERATED].count);
    EXPECT_EQ(1u, bf.tally[BF_REMOVED].count);
    EXPECT_EQ(1u, bf.tally[BF_TRANSLITERATED].column);
    EXPECT_EQ(8u, bf.tally[BF_REMOVED].column);
    EXPECT_NE(std::string::npos, bfSummary(bf, BF_TRANSLITERATED).find("7 characters were transliterated"));
    EXPECT_NE(std::string::npos, bfSummary(bf, BF_TRANSLITERATED).find("first at 1:1 ('Москва' -> 'Moskva')"));
    EXPECT_EQ("", bfSummary(bf, BF_ELLIPSIS));
}

TEST_F(HostBestFit, DecomposedTextIsComposedFirst) {
    if (!bfComposes()) GTEST_SKIP() << "built without composition";
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"de\u0301part", "d\xE9part"},                 // not "de part"
        {"A\u0300", "\xC0"},                           // at the very end
        {"c\u0327a, n\u0303", "\xE7" "a, \xF1"},
        {"\u212B", "\xC5"},                            // a character whose composed form differs
        {"q\u0301x", "qx"},                            // marks that compose with nothing: no space
        {"e\u0301\u0301t", "\xE9t"},                   // the second acute stands alone
        {"e\u200B\u0301", "e"},                        // nothing composes across a zero-width character
        {"x\u0301\U0001F600y", "x y"},                 // a run not of marks alone keeps the blank rule
        {"Erdo\u030Bs", "Erdos"},                       // composed, then transliterated
        {"a\u0323\u0302!", "a!"},                       // two marks into one letter
        {"A\u0300\u2026", "\xC0..."},
    };
    for (const Case &c : cases) EXPECT_EQ(c.out, convert(c.in)) << c.in;

    // Composed characters are counted where their first character stood, the
    // characters after them where they stood themselves.
    convert("ab o\u030Bc x\u0301y");
    EXPECT_EQ(1u, bf.tally[BF_TRANSLITERATED].count);
    EXPECT_EQ(4u, bf.tally[BF_TRANSLITERATED].column);
    EXPECT_EQ(1u, bf.tally[BF_REMOVED].count);
    EXPECT_EQ(9u, bf.tally[BF_REMOVED].column);

    // Strict takes the composed text: a letter with its accent is accepted,
    // a mark that composes with nothing is refused at its own place, even
    // when the text ends right after it.
    EXPECT_EQ("d\xE9part", convert("de\u0301part", true));
    for (const char *text : {"aq\u0301x", "aq\u0301"}) {
        EXPECT_EQ("refused", convert(text, true)) << text;
        EXPECT_NE(std::string::npos, bf.error.find("column 3: U+0301")) << bf.error;
    }
}

TEST_F(HostBestFit, HeldCharacterComposesWithWhatComesNext) {
    if (!bfComposes()) GTEST_SKIP() << "built without composition";
    // A letter waits for the next code point; one that nothing combines with
    // goes at once.
    std::vector<BfSpan> spans;
    bfInit(bf, &out, &spans, false);
    bfPut(bf, '.', {1, 1, 0, 1});
    EXPECT_EQ(".", out);
    bfPut(bf, 'e', {1, 2, 1, 2});
    EXPECT_EQ(".", out);
    EXPECT_TRUE(bfPending(bf));
    bfPut(bf, 0x0301, {1, 3, 2, 4});
    bfPut(bf, '!', {1, 4, 4, 5});
    EXPECT_EQ(".\xE9!", out);
    EXPECT_EQ(BF_OK, bfBreak(bf));
    EXPECT_FALSE(bfPending(bf));
    ASSERT_EQ(3u, spans.size());
    EXPECT_EQ(1u, spans[1].start);  // the composed letter spans the letter and its accent
    EXPECT_EQ(4u, spans[1].end);
    EXPECT_EQ(4u, spans[2].start);

    // A break ends what is held: nothing composes across it, nothing is lost.
    out.clear();
    bfPut(bf, 'A', {1, 5, 5, 6});
    bfBreak(bf);
    EXPECT_EQ("A", out);
    bfPut(bf, 0x0300, {1, 6, 6, 8});
    bfBreak(bf);
    EXPECT_EQ("A", out);

    // What is held stays bounded, however many marks follow one letter.
    std::string zalgo = "e";
    for (size_t i = 0; i < 3 * BF_HELD_LIMIT; ++i) zalgo += "\u0301";
    EXPECT_EQ("\xE9 b", convert(zalgo + " b"));
    EXPECT_LE(bf.held.capacity(), BF_HELD_LIMIT);
}

TEST_F(HostBestFit, LongRunIsCut) {
    // A run longer than the limit is converted in pieces, memory stays bounded.
    std::string emoji;
    for (size_t i = 0; i < BF_RUN_LIMIT + 10; ++i) emoji += "😀";
    EXPECT_EQ(bfCanTransliterate() ? "A B" : "A B", convert("A" + emoji + "B"));
    EXPECT_LE(bf.run.capacity(), BF_RUN_LIMIT);
}

TEST_F(HostBestFit, StrictRefusesWithPlace) {
    EXPECT_EQ("ok \xE9", convert("ok é", true));
    for (const char *text : {"ab\u202F", "ab\u2026", "abő", "ab😀"}) {
        EXPECT_EQ("refused", convert(text, true)) << text;
        EXPECT_NE(std::string::npos, bf.error.find("column 3: U+")) << bf.error;
    }
}

TEST_F(HostBestFit, SpansFollowTheSource) {
    std::vector<BfSpan> spans;
    bfInit(bf, &out, &spans, false);
    BfWhere a{1, 1, 0, 1}, e{1, 2, 1, 4};
    bfPut(bf, 'a', a);
    bfPut(bf, 0x2026, e);
    bfBreak(bf);
    ASSERT_EQ(4u, spans.size());
    EXPECT_EQ(0u, spans[0].start);
    EXPECT_EQ(1u, spans[3].start);
    EXPECT_EQ(4u, spans[3].end);
}

}  // namespace

namespace {

using namespace khost;

class HostLacking : public HostBestFit {};

// Characters that pass into Windows-1252 but that the module drops (the host
// set lacks them) vanished without a word, and strict let them through.
TEST_F(HostLacking, CountedAndRefusedByStrict) {
    EXPECT_EQ("10 m\xB2, \xB5m \xA7 4 \xB2", convert("10 m², µm § 4 ²"));
    const BfTally &t = bf.tally[BF_LACKING];
    EXPECT_EQ(4u, t.count);
    EXPECT_EQ(5u, t.column);
    EXPECT_EQ("² µ §", t.sample);  // each character once
    EXPECT_EQ(0u, bfChanged(bf));   // passed as they are: nothing changed
    EXPECT_EQ("4 characters that the host character set lacks were dropped by the module, first at 1:5 ('² µ §')",
              bfSummary(bf, BF_LACKING));
    EXPECT_EQ("refused", convert("ok ÷", true));
    EXPECT_NE(std::string::npos, bf.error.find("column 4: U+00F7 '÷' is not in the host character set"));
    // Letters, the ellipsis the module reads and the list bullet are no such characters.
    EXPECT_EQ("\xE9t\xE9 \x95 \xB0", convert("été • °", true));
    EXPECT_EQ(0u, bf.tally[BF_LACKING].count);
}

}  // namespace
