#include "lexicon/verbal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lexicon/verbal_num.h"
#include "lexicon/verbal_utf8.h"

#ifdef KORAVEL_HAVE_ICU
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>
#endif

namespace {

// The text with every expression replaced, written and read in UTF-8.
std::string say(const std::string &utf8) {
    std::string cp;
    EXPECT_TRUE(lexdata::toCp1252(utf8, &cp)) << utf8;
    return verbaltext::toUtf8(verbaltext::replaceAll(cp));
}

std::string cardinal(uint64_t n, VbGender g = VB_MASCULINE) {
    char buf[VB_WORDS_MAX];
    VbOut out{buf, sizeof buf, 0, 1};
    vbSpellCardinal(&out, n, g);
    EXPECT_TRUE(out.ok);
    return verbaltext::toUtf8(std::string(buf, out.len));
}

std::string ordinal(uint64_t n, VbGender g = VB_MASCULINE) {
    char buf[VB_WORDS_MAX];
    VbOut out{buf, sizeof buf, 0, 1};
    vbSpellOrdinal(&out, n, g);
    EXPECT_TRUE(out.ok);
    return verbaltext::toUtf8(std::string(buf, out.len));
}

struct Case {
    const char *written;
    const char *said;
};

void expectAll(const std::vector<Case> &cases) {
    for (const Case &c : cases) EXPECT_EQ(c.said, say(c.written)) << "written: " << c.written;
}

TEST(VerbalSpeller, WritesTheTraditionalSpelling) {
    const struct {
        uint64_t n;
        const char *said;
    } cases[] = {
        {0, "zéro"},
        {1, "un"},
        {16, "seize"},
        {17, "dix-sept"},
        {21, "vingt et un"},
        {22, "vingt-deux"},
        {71, "soixante et onze"},
        {77, "soixante-dix-sept"},
        {80, "quatre-vingts"},
        {81, "quatre-vingt-un"},
        {91, "quatre-vingt-onze"},
        {100, "cent"},
        {101, "cent un"},
        {200, "deux cents"},
        {280, "deux cent quatre-vingts"},
        {1000, "mille"},
        {1001, "mille un"},
        {2000, "deux mille"},
        {80000, "quatre-vingt mille"},
        {200000, "deux cent mille"},
        {1000000, "un million"},
        {200000000, "deux cents millions"},
        {80000000, "quatre-vingts millions"},
        {1000000000, "un milliard"},
        {1593072962, "un milliard cinq cent quatre-vingt-treize millions soixante-douze mille neuf cent soixante-deux"},
        {1000000000000ULL, "un billion"},
        {2000000000000000ULL, "deux billiards"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.said, cardinal(c.n)) << c.n;
    // Feminine: only the last "un" agrees ("vingt et une heures").
    EXPECT_EQ("une", cardinal(1, VB_FEMININE));
    EXPECT_EQ("vingt et une", cardinal(21, VB_FEMININE));
    EXPECT_EQ("mille une", cardinal(1001, VB_FEMININE));
    EXPECT_EQ("vingt et un mille une", cardinal(21001, VB_FEMININE));
}

TEST(VerbalSpeller, WritesOrdinals) {
    EXPECT_EQ("premier", ordinal(1));
    EXPECT_EQ("première", ordinal(1, VB_FEMININE));
    EXPECT_EQ("deuxième", ordinal(2));
    EXPECT_EQ("troisième", ordinal(3));
    EXPECT_EQ("quatrième", ordinal(4));
    EXPECT_EQ("cinquième", ordinal(5));
    EXPECT_EQ("neuvième", ordinal(9));
    EXPECT_EQ("onzième", ordinal(11));
    EXPECT_EQ("vingt et unième", ordinal(21));
    EXPECT_EQ("quatre-vingtième", ordinal(80));
    EXPECT_EQ("quatre-vingt-unième", ordinal(81));
    EXPECT_EQ("quatre-vingt-dixième", ordinal(90));
    EXPECT_EQ("centième", ordinal(100));
    EXPECT_EQ("deux centième", ordinal(200));
    EXPECT_EQ("millième", ordinal(1000));
    EXPECT_EQ("deux mille cinq cent quarantième", ordinal(2540));
    EXPECT_EQ("un millionième", ordinal(1000000));
    EXPECT_EQ("un milliardième", ordinal(1000000000));
    EXPECT_EQ("deux millionième", ordinal(2000000));
}

TEST(VerbalSpeller, NeverWritesPastItsBuffer) {
    char buf[8];
    VbOut out{buf, sizeof buf, 0, 1};
    vbSpellCardinal(&out, 777777777777777ULL, VB_MASCULINE);
    EXPECT_EQ(0, out.ok);
    EXPECT_LE(out.len, sizeof buf);
}

#ifdef KORAVEL_HAVE_ICU
// ICU's French spell-out, brought to our conventions: it joins "et" with
// hyphens ("vingt-et-un", the 1990 spelling) where we write the traditional
// "vingt et un". Where ICU is wrong, ours is brought to its form for the
// comparison: it leaves "cent" and "quatre-vingt" without their plural
// before the nouns "millions", "milliards", "billions" ("deux cent
// millions"), where the grammar has "deux cents millions" as at the end of
// a number (ICU's ordinals, not compared here, add "et" where none is said:
// "quatre-vingt-et-unième"). Beyond that the two must agree.
class IcuSpeller {
public:
    IcuSpeller() : format_(icu::URBNF_SPELLOUT, icu::Locale("fr"), status_) {}
    bool ok() const { return U_SUCCESS(status_); }
    std::string cardinal(int64_t n) {
        icu::UnicodeString s;
        format_.format(n, s);
        std::string utf8;
        s.toUTF8String(utf8);
        for (size_t p; (p = utf8.find("-et-")) != std::string::npos;) utf8.replace(p, 4, " et ");
        return utf8;
    }

private:
    UErrorCode status_ = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat format_;
};

// Every cardinal up to two million, then a sample up to 10^15.
TEST(VerbalSpeller, AgreesWithIcuSpellOut) {
    IcuSpeller icu;
    ASSERT_TRUE(icu.ok());
    int failures = 0;
    auto check = [&](uint64_t n) {
        std::string ours = cardinal(n);
        for (const char *plural : {"cents m", "cents b", "vingts m", "vingts b"}) {
            for (size_t p; (p = ours.find(plural)) != std::string::npos;) ours.erase(p + strlen(plural) - 3, 1);
        }
        const std::string theirs = icu.cardinal(static_cast<int64_t>(n));
        if (ours != theirs && ++failures <= 20) ADD_FAILURE() << n << ": ours " << ours << ", ICU " << theirs;
    };
    for (uint64_t n = 0; n <= 2000000; n++) check(n);
    uint64_t x = 88172645463325252ULL;  // xorshift: a fixed sample
    for (int k = 0; k < 200000; k++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        check(x % 1000000000000000ULL);
        check((x >> 20) % 1000000000ULL * 1000000ULL);  // round millions and milliards
    }
    EXPECT_EQ(0, failures);
}
#endif

TEST(VerbalCardinal, ReadsPlainAndGroupedNumbers) {
    expectAll({
        {"100", "cent"},
        {"-60", "moins soixante"},
        {"il fait -5 dehors", "il fait moins cinq dehors"},
        {"415297", "quatre cent quinze mille deux cent quatre-vingt-dix-sept"},
        {"6 492 000", "six millions quatre cent quatre-vingt-douze mille"},
        {"6\xC2\xA0" "492\xC2\xA0" "000 habitants", "six millions quatre cent quatre-vingt-douze mille habitants"},
        {"1.200 euros", "mille deux cents euros"},
        {"en 1990 il", "en mille neuf cent quatre-vingt-dix il"},
        {"007", "zéro zéro sept"},
        {"0", "zéro"},
    });
}

// Numbers that are parts of words, and digits grouped by a mixture of
// separators, are not read as one number.
TEST(VerbalCardinal, LeavesWordsAndBreaksMixedGroups) {
    expectAll({
        {"A380", "A380"},
        {"MP3", "MP3"},
        {"COVID-19", "COVID-dix-neuf"},
        {"20-30", "vingt-trente"},
        {"1 200.300", "mille deux cents.trois cents"},
        {"12 3456", "douze trois mille quatre cent cinquante-six"},
    });
}

// The search stays inside [from, limit) and reads around it for context.
TEST(VerbalFind, KeepsToItsStretch) {
    const std::string t = "ab 12 cd 345";
    char words[VB_WORDS_MAX];
    VbMatch m{};
    ASSERT_EQ(1, vbFind(t.data(), static_cast<uint32_t>(t.size()), 0, static_cast<uint32_t>(t.size()), words,
                        VB_WORDS_MAX, &m));
    EXPECT_EQ(3u, m.start);
    EXPECT_EQ(2u, m.length);
    EXPECT_EQ("douze", std::string(words, m.wordsLen));
    EXPECT_EQ(VB_CARDINAL, m.kind);
    ASSERT_EQ(1, vbFind(t.data(), static_cast<uint32_t>(t.size()), 5, static_cast<uint32_t>(t.size()), words,
                        VB_WORDS_MAX, &m));
    EXPECT_EQ(9u, m.start);
    // A number cut by the limit is no number.
    EXPECT_EQ(0, vbFind(t.data(), static_cast<uint32_t>(t.size()), 5, 11, words, VB_WORDS_MAX, &m));
    // Words that do not fit are not reported.
    EXPECT_EQ(0, vbFind(t.data(), static_cast<uint32_t>(t.size()), 5, static_cast<uint32_t>(t.size()), words, 4, &m));
    EXPECT_EQ(0, vbFind(t.data(), static_cast<uint32_t>(t.size()), 4, 4, words, VB_WORDS_MAX, &m));
}

TEST(VerbalFind, NamesEachClass) {
    EXPECT_STREQ("cardinal", vbClassName(VB_CARDINAL));
    EXPECT_STREQ("abbreviation", vbClassName(VB_ABBREVIATION));
    for (int k = 0; k < VB_CLASS_COUNT; k++) EXPECT_STRNE("unknown", vbClassName(static_cast<VbClass>(k)));
}

}  // namespace
