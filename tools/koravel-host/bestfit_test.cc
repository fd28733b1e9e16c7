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
        bfBreak(bf);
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
