// ruleset_test.cc - the rule set through the real engine and tables: for
// every start condition, inputs and the (rule, token) sequence they give.
// The recorder stands in for the actions, so the condition never changes
// within a case.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "koravel_lex_check.h"
#include "scanner/tables.h"
#include "testhost/scan_recorder.h"
#include "testhost/fixture.h"

// Runs the generated tables through yylex and compares what comes out with hand-written token
// lists. A case is scanned by scanIn on a new context with the condition forced, expected turns
// the same case into the list the recorder should hold, and the first test compares the two. The
// second test reads only the case table, so it relies on the first to prove that a listed rule
// really matches. The last two need no cases: one drives all byte values from 1 to 255 through
// scanIn, the other compares the table constants with those of flex's own loop.
#define ESC "\x1b"

namespace {

using Expected = std::vector<std::pair<int32_t, std::string>>;

// One row of kCases. The rows are brace-initialised by position, so the order of the members is
// fixed. The condition serves twice: as the state the scan starts in and as the offset that gives
// the end-of-input action.
struct RuleCase {
    int32_t condition;
    std::string input;
    Expected tokens;  // the end-of-input action follows them
};

// Builds the two lists that the tests compare. The host and services come from the base fixture
// and are shared by all scans within one test, so scanIn has to renew whatever an earlier scan
// used up.
class RuleSet : public HostTest {
protected:
    // All of input scanned from a full reset in condition, up to and
    // including the end-of-input action.
    std::vector<ScanToken> scanIn(int32_t condition, const std::string &input) {
        // A new context for each call, so that nothing buffered or left half matched by one case
        // can reach the next one in the same loop.
        RulesContext *ctx = rulesCreate(&services);
        // EXPECT does not leave the function, and the ASSERT form is not allowed in one that
        // returns a value, hence the separate check below. The empty list returned then also fails
        // the caller's comparison, since an expected list has at least its end-of-input entry.
        EXPECT_NE(nullptr, ctx);
        if (!ctx) return {};
        // Replaces the input of the previous case instead of adding to it. The read offset must go
        // back to zero with it, or reading would start where the last case stopped.
        host.input = input;
        host.readOffset = 0;
        rulesReset(ctx, 1);
        // Must follow the reset: the condition chosen here has to be the one in force when the
        // first token is matched.
        rulesEnter(ctx, condition);
        ScanRecorder rec(ctx);
        // The scanning happens in the loop condition, and the recorder gathers tokens across
        // calls. The limit of four calls keeps a scan that goes on returning other results from
        // looping here; its list is then returned as it stands, and a missing end-of-input entry
        // shows up as a mismatch.
        for (int calls = 0; calls < 4 && yylex(ctx, &rec) != SCAN_END_INPUT; ++calls) {
        }
        // The context goes before the tokens are returned, so the recorded texts must not point
        // into its buffers.
        rulesDestroy(&ctx);
        return rec.tokens;
    }

    // Repeats the condition in each entry, because the recorder does not switch conditions. The
    // case {SC_TEXT, "M."} becomes {0, 6, "M.", true} followed by {0, 115, "", true}.
    static std::vector<ScanToken> expected(int32_t condition, const Expected &tokens) {
        std::vector<ScanToken> out;
        for (const auto &t : tokens) out.push_back({condition, t.first, t.second, true});
        // The end of input has its own action for each condition and no text: SC_TAG_CODE is 8, so
        // its scan must end with action 115 + 8 = 123.
        out.push_back({condition, ACT_EOF_FIRST + condition, "", true});
        return out;
    }
};

// The longest match wins and, at equal length, the earlier rule. In SC_TAG_CODE "Tb" is one
// ACT_CODE_T_LOWER token, but "Tg" fits no two-byte rule and gives two ACT_CODE_OTHER tokens. Some
// literals are split because a hex escape takes in every hex digit after it: in "a\x80" "b\x9f" an
// unsplit \x80b would be read as a single escape. The inputs are built from C strings, so a zero
// byte would cut a case short.
const RuleCase kCases[] = {
    // SC_TEXT: running text with sentence ends.
    {SC_TEXT, "M.Dupont", {{ACT_TOKEN, "M.Dupont"}}},
    {SC_TEXT, "M.", {{ACT_TOKEN_END, "M."}}},
    {SC_TEXT, "12. 1.5.", {{ACT_TOKEN_END, "12."}, {ACT_BLANK, " "}, {ACT_TOKEN_END, "1.5."}}},
    {SC_TEXT, "x: y", {{ACT_TOKEN_END, "x:"}, {ACT_BLANK, " "}, {ACT_TOKEN, "y"}}},
    {SC_TEXT, "etc...", {{ACT_TOKEN_END, "etc..."}}},
    {SC_TEXT, "mot.\"", {{ACT_TOKEN_END, "mot."}, {ACT_TOKEN, "\""}}},
    {SC_TEXT, "\xab" "mot\xbb.", {{ACT_TOKEN_END, "\xab" "mot\xbb."}}},
    {SC_TEXT, "!x", {{ACT_PUNCT, "!"}, {ACT_TOKEN, "x"}}},
    {SC_TEXT, "1.000,00 12h30", {{ACT_TOKEN, "1.000,00"}, {ACT_BLANK, " "}, {ACT_TOKEN, "12h30"}}},
    {SC_TEXT, "l'homme l\x92homme", {{ACT_TOKEN, "l'homme"}, {ACT_BLANK, " "}, {ACT_TOKEN, "l\x92homme"}}},
    {SC_TEXT, "\x93mot\x94", {{ACT_TOKEN, "\x93mot\x94"}}},
    // E-mail addresses: a sentence end is rule 4 although rule 6 matches the same.
    {SC_TEXT, "jean@exemple.fr.", {{ACT_EMAIL_END, "jean@exemple.fr."}}},
    {SC_TEXT, "(jean@exemple.fr).", {{ACT_EMAIL_END, "(jean@exemple.fr)."}}},
    {SC_TEXT, "<jean@exemple.fr>", {{ACT_EMAIL, "<jean@exemple.fr>"}}},
    {SC_TEXT, "@exemple.fr", {{ACT_TOKEN, "@exemple.fr"}}},
    {SC_TEXT, "a@b@c", {{ACT_TOKEN, "a@b@c"}}},
    // Web addresses: lower-case scheme, no doubled slash after the scheme's.
    {SC_TEXT, "http://www.exemple.fr.", {{ACT_URL_END, "http://www.exemple.fr."}}},
    {SC_TEXT, "ftp://exemple.fr/.", {{ACT_URL_END, "ftp://exemple.fr/."}}},
    {SC_TEXT, "\"http://a.fr/b/\",", {{ACT_URL, "\"http://a.fr/b/\","}}},
    {SC_TEXT, "HTTP://exemple.fr", {{ACT_TOKEN, "HTTP://exemple.fr"}}},
    {SC_TEXT, "http://exemple.fr//page", {{ACT_TOKEN, "http://exemple.fr//page"}}},
    // Blanks and line ends.
    {SC_TEXT, "a  b", {{ACT_TOKEN, "a"}, {ACT_BLANK, " "}, {ACT_BLANK, " "}, {ACT_TOKEN, "b"}}},
    {SC_TEXT, "a\n \nb", {{ACT_TOKEN, "a"}, {ACT_PARA, "\n \n"}, {ACT_TOKEN, "b"}}},
    {SC_TEXT, "a\r\n\t\r\n ", {{ACT_TOKEN, "a"}, {ACT_PARA, "\r\n\t\r\n"}, {ACT_BLANK, " "}}},
    {SC_TEXT, "a\rb", {{ACT_TOKEN, "a"}, {ACT_CONTROL, "\r"}, {ACT_TOKEN, "b"}}},
    {SC_TEXT, "a\r\nb\xa0", {{ACT_TOKEN, "a"}, {ACT_BLANK, "\r\n"}, {ACT_TOKEN, "b"}, {ACT_BLANK, "\xa0"}}},
    {SC_TEXT, "\x01\x1a\x7f", {{ACT_CONTROL, "\x01"}, {ACT_CONTROL, "\x1a"}, {ACT_CONTROL, "\x7f"}}},
    // Commands in running text.
    {SC_TEXT, ESC "E", {{ACT_ESC, ESC}, {ACT_TOKEN, "E"}}},
    {SC_TEXT, ESC "\\rate", {{ACT_ESC_BSL, ESC "\\"}, {ACT_TOKEN, "rate"}}},
    {SC_TEXT, ESC "\\PRN=abc\\x", {{ACT_PRN, ESC "\\PRN=abc\\"}, {ACT_TOKEN, "x"}}},
    {SC_TEXT, ESC "\\prn=a\nb\\", {{ACT_PRN, ESC "\\prn=a\nb\\"}}},
    {SC_TEXT, ESC "\\PRN=\\", {{ACT_ESC_BSL, ESC "\\"}, {ACT_TOKEN, "PRN=\\"}}},

    // SC_TEXT_TERM: no sentence-final rules; a closer after the last
    // punctuation is split off.
    {SC_TEXT_TERM, "x.y\x94", {{ACT_TOKEN, "x.y"}, {ACT_TOKEN, "\x94"}}},
    {SC_TEXT_TERM, "x'.y x.y'.z", {{ACT_TOKEN, "x'.y"}, {ACT_TERM_BLANK, " "}, {ACT_TOKEN, "x.y'.z"}}},
    {SC_TEXT_TERM, "x.'y", {{ACT_TOKEN, "x"}, {ACT_TERM_PUNCT, "."}, {ACT_TOKEN, "'y"}}},
    {SC_TEXT_TERM, "mot.", {{ACT_TOKEN, "mot"}, {ACT_TERM_PUNCT, "."}}},
    {SC_TEXT_TERM, "a\xa0\n\r\n\rb",
     {{ACT_TOKEN, "a"}, {ACT_TERM_BLANK, "\xa0"}, {ACT_TERM_NL, "\n\r\n"}, {ACT_CONTROL, "\r"}, {ACT_TOKEN, "b"}}},
    {SC_TEXT_TERM, "a@b.fr http://a.fr", {{ACT_EMAIL, "a@b.fr"}, {ACT_TERM_BLANK, " "}, {ACT_URL, "http://a.fr"}}},
    {SC_TEXT_TERM, ESC ESC "\\" ESC "\\PRN=x\\", {{ACT_ESC, ESC}, {ACT_ESC_BSL, ESC "\\"}, {ACT_PRN, ESC "\\PRN=x\\"}}},

    // SC_WORDS: plain words.
    {SC_WORDS, "\xe9t\xe9", {{ACT_WORDS_RUN, "\xe9t\xe9"}}},
    {SC_WORDS, "a\x80" "b\x9f", {{ACT_WORDS_RUN, "a"}, {ACT_WORDS_OTHER, "\x80"}, {ACT_WORDS_RUN, "b"}, {ACT_WORDS_OTHER, "\x9f"}}},
    {SC_WORDS, "a\xa0" "b.c", {{ACT_WORDS_RUN, "a"}, {ACT_WORDS_OTHER, "\xa0"}, {ACT_WORDS_RUN, "b"}, {ACT_PUNCT, "."}, {ACT_WORDS_RUN, "c"}}},
    {SC_WORDS, "a\t \n\r\n\r", {{ACT_WORDS_RUN, "a"}, {ACT_WORDS_BLANK, "\t"}, {ACT_WORDS_BLANK, " "}, {ACT_WORDS_NL, "\n"}, {ACT_WORDS_NL, "\r\n"}, {ACT_WORDS_OTHER, "\r"}}},
    {SC_WORDS, ESC ESC "\\" ESC "\\PRN=x\\", {{ACT_ESC, ESC}, {ACT_ESC_BSL, ESC "\\"}, {ACT_PRN, ESC "\\PRN=x\\"}}},

    // SC_WORDS_TERM.
    {SC_WORDS_TERM, "mot. \n\x02", {{ACT_WORDS_RUN, "mot"}, {ACT_WORDS_TERM_PUNCT, "."}, {ACT_WORDS_BLANK, " "}, {ACT_WORDS_TERM_NL, "\n"}, {ACT_WORDS_OTHER, "\x02"}}},

    // SC_AFTER_END: after a sentence-final token.
    {SC_AFTER_END, " \n \n ", {{ACT_AE_PARA, " \n \n"}, {ACT_AE_BLANK, " "}}},
    {SC_AFTER_END, " \t\xa0\n", {{ACT_AE_BLANK, " \t\xa0"}, {ACT_AE_BLANK, "\n"}}},
    {SC_AFTER_END, "\r\n\")\xbb" "A", {{ACT_AE_BLANK, "\r\n"}, {ACT_AE_CLOSER, "\""}, {ACT_AE_CLOSER, ")"}, {ACT_AE_CLOSER, "\xbb"}, {ACT_AE_OTHER, "A"}}},
    {SC_AFTER_END, ESC ESC "\\" ESC "\\PRN=x\\", {{ACT_AE_ESC, ESC}, {ACT_AE_ESC_BSL, ESC "\\"}, {ACT_AE_PRN, ESC "\\PRN=x\\"}}},

    // SC_NEXT_START: how the next word begins.
    {SC_NEXT_START, "A\x9f\xbf\"", {{ACT_NS_CAPITAL, "A"}, {ACT_NS_CAPITAL, "\x9f"}, {ACT_NS_CAPITAL, "\xbf"}, {ACT_NS_CAPITAL, "\""}}},
    {SC_NEXT_START, "1a\xe9", {{ACT_NS_DIGIT, "1"}, {ACT_NS_OTHER, "a"}, {ACT_NS_OTHER, "\xe9"}}},
    {SC_NEXT_START, "\n", {{ACT_NS_BLANK, "\n"}}},
    {SC_NEXT_START, " \n\n", {{ACT_NS_PARA, " \n\n"}}},
    {SC_NEXT_START, ESC ESC "\\" ESC "\\PRN=x\\", {{ACT_NS_ESC, ESC}, {ACT_NS_ESC_BSL, ESC "\\"}, {ACT_NS_PRN, ESC "\\PRN=x\\"}}},

    // SC_WORD_END and SC_WORD_END_BLANK: after punctuation in plain words.
    {SC_WORD_END, " \t\n\r\n\xa0", {{ACT_WE_BLANKS, " \t"}, {ACT_WE_NL, "\n\r\n"}, {ACT_WE_OTHER, "\xa0"}}},
    {SC_WORD_END, ESC ESC "\\" ESC "\\PRN=x\\", {{ACT_WE_ESC, ESC}, {ACT_WE_ESC_BSL, ESC "\\"}, {ACT_WE_PRN, ESC "\\PRN=x\\"}}},
    {SC_WORD_END_BLANK, " \t\n\r\nx", {{ACT_WEB_BLANKS, " \t"}, {ACT_WEB_NL, "\n\r\n"}, {ACT_WEB_OTHER, "x"}}},
    {SC_WORD_END_BLANK, ESC ESC "\\" ESC "\\PRN=x\\", {{ACT_WEB_ESC, ESC}, {ACT_WEB_ESC_BSL, ESC "\\"}, {ACT_WEB_PRN, ESC "\\PRN=x\\"}}},

    // SC_TAG_CODE: one-letter codes (letters in either case).
    {SC_TAG_CODE, "EeCc", {{ACT_CODE_E, "E"}, {ACT_CODE_E, "e"}, {ACT_CODE_C, "C"}, {ACT_CODE_C, "c"}}},
    {SC_TAG_CODE, "/+/~/x", {{ACT_CODE_SECTION, "/+"}, {ACT_CODE_SECTION, "/~"}, {ACT_CODE_WORDS, "/"}, {ACT_CODE_OTHER, "x"}}},
    {SC_TAG_CODE, "\"@@@a@x", {{ACT_CODE_QUOTE, "\""}, {ACT_CODE_POS, "@@"}, {ACT_CODE_POS, "@a"}, {ACT_CODE_OTHER, "@"}, {ACT_CODE_OTHER, "x"}}},
    {SC_TAG_CODE, "M12m3M", {{ACT_CODE_M, "M12"}, {ACT_CODE_M, "m3"}, {ACT_CODE_OTHER, "M"}}},
    {SC_TAG_CODE, "R5I6V7S8", {{ACT_CODE_R, "R5"}, {ACT_CODE_I, "I6"}, {ACT_CODE_V, "V7"}, {ACT_CODE_S, "S8"}}},
    {SC_TAG_CODE, "sf3SM2W0F", {{ACT_CODE_SPK, "sf3"}, {ACT_CODE_SPK, "SM2"}, {ACT_CODE_W, "W0"}, {ACT_CODE_F, "F"}}},
    {SC_TAG_CODE, "P3B1T5", {{ACT_CODE_P, "P3"}, {ACT_CODE_B, "B1"}, {ACT_CODE_T, "T5"}}},
    {SC_TAG_CODE, "TbTAtBTg", {{ACT_CODE_T_LOWER, "Tb"}, {ACT_CODE_T_UPPER, "TA"}, {ACT_CODE_T_UPPER, "tB"}, {ACT_CODE_OTHER, "T"}, {ACT_CODE_OTHER, "g"}}},
    {SC_TAG_CODE, "AFapN4294967295H0", {{ACT_CODE_A, "AF"}, {ACT_CODE_A, "ap"}, {ACT_CODE_N, "N4294967295"}, {ACT_CODE_H, "H0"}}},
    {SC_TAG_CODE, "%voix_2 %", {{ACT_CODE_PP, "%voix_2"}, {ACT_CODE_OTHER, " "}, {ACT_CODE_OTHER, "%"}}},
    {SC_TAG_CODE, "\r\n\rG", {{ACT_CODE_OTHER, "\r\n"}, {ACT_CODE_OTHER, "\r"}, {ACT_CODE_OTHER, "G"}}},

    // SC_TAG_KEYWORD: keyword commands; WS before the keyword and around "=".
    {SC_TAG_KEYWORD, "\" \"", {{ACT_KW_QUOTE, "\""}, {ACT_KW_QUOTE, " \""}}},
    {SC_TAG_KEYWORD, "POS=a", {{ACT_KW_POS, "POS=a"}}},
    {SC_TAG_KEYWORD, "rate = 5", {{ACT_KW_RATE, "rate = 5"}}},
    {SC_TAG_KEYWORD, "\r\nRATE=5", {{ACT_KW_RATE, "\r\nRATE=5"}}},
    {SC_TAG_KEYWORD, "\xa0rate\n=\r\n 12", {{ACT_KW_RATE, "\xa0rate\n=\r\n 12"}}},
    {SC_TAG_KEYWORD, "rate=5x", {{ACT_KW_RATE, "rate=5"}, {ACT_KW_OTHER, "x"}}},
    {SC_TAG_KEYWORD, "PIT=3", {{ACT_KW_PIT, "PIT=3"}}},
    {SC_TAG_KEYWORD, "vol=3", {{ACT_KW_VOL, "vol=3"}}},
    {SC_TAG_KEYWORD, "S=3", {{ACT_KW_S, "S=3"}}},
    {SC_TAG_KEYWORD, "SPK=f3", {{ACT_KW_SPK, "SPK=f3"}}},
    {SC_TAG_KEYWORD, "WAIT=1", {{ACT_KW_WAIT, "WAIT=1"}}},
    {SC_TAG_KEYWORD, " rst", {{ACT_KW_RST, " rst"}}},
    {SC_TAG_KEYWORD, "BEEP=1", {{ACT_KW_BEEP, "BEEP=1"}}},
    {SC_TAG_KEYWORD, "TONE=5", {{ACT_KW_TONE, "TONE=5"}}},
    {SC_TAG_KEYWORD, "tone=b", {{ACT_KW_TONE_LOWER, "tone=b"}}},
    {SC_TAG_KEYWORD, "TONE=B", {{ACT_KW_TONE_UPPER, "TONE=B"}}},
    {SC_TAG_KEYWORD, "ART=p", {{ACT_KW_ART, "ART=p"}}},
    {SC_TAG_KEYWORD, "MRK=12", {{ACT_KW_MRK, "MRK=12"}}},
    {SC_TAG_KEYWORD, "PAU=100", {{ACT_KW_PAU, "PAU=100"}}},
    {SC_TAG_KEYWORD, "PP = voix1", {{ACT_KW_PP, "PP = voix1"}}},
    {SC_TAG_KEYWORD, "SPELL=ON", {{ACT_KW_SPELL_ON, "SPELL=ON"}}},
    {SC_TAG_KEYWORD, "spell=off", {{ACT_KW_SPELL_OFF, "spell=off"}}},
    {SC_TAG_KEYWORD, "PRON=Addr", {{ACT_KW_PRON_ADDR, "PRON=Addr"}}},
    {SC_TAG_KEYWORD, "PRON=STD", {{ACT_KW_PRON_STD, "PRON=STD"}}},
    {SC_TAG_KEYWORD, "CHR=CALM", {{ACT_KW_CHR_CALM, "CHR=CALM"}}},
    {SC_TAG_KEYWORD, "CHR=COMPUTER", {{ACT_KW_CHR_COMPUTER, "CHR=COMPUTER"}}},
    {SC_TAG_KEYWORD, "CHR=EXCITED", {{ACT_KW_CHR_EXCITED, "CHR=EXCITED"}}},
    {SC_TAG_KEYWORD, "CHR=LOUD", {{ACT_KW_CHR_LOUD, "CHR=LOUD"}}},
    {SC_TAG_KEYWORD, "CHR=MONOTONE", {{ACT_KW_CHR_MONOTONE, "CHR=MONOTONE"}}},
    {SC_TAG_KEYWORD, "CHR=NOPROSODY", {{ACT_KW_CHR_NOPROSODY, "CHR=NOPROSODY"}}},
    {SC_TAG_KEYWORD, "chr = normal", {{ACT_KW_CHR_NORMAL, "chr = normal"}}},
    {SC_TAG_KEYWORD, "CHR=SINGING", {{ACT_KW_CHR_SINGING, "CHR=SINGING"}}},
    {SC_TAG_KEYWORD, "CHR=WHISPER", {{ACT_KW_CHR_WHISPER, "CHR=WHISPER"}}},
    {SC_TAG_KEYWORD, "\\ \\\n\\", {{ACT_KW_CLOSE, "\\"}, {ACT_KW_CLOSE, " \\"}, {ACT_KW_CLOSE, "\n\\"}}},
    {SC_TAG_KEYWORD, "r ate=5",
     {{ACT_KW_OTHER, "r"}, {ACT_KW_OTHER, " "}, {ACT_KW_OTHER, "a"}, {ACT_KW_OTHER, "t"},
      {ACT_KW_OTHER, "e"}, {ACT_KW_OTHER, "="}, {ACT_KW_OTHER, "5"}}},
    {SC_TAG_KEYWORD, "tone=g", {{ACT_KW_OTHER, "t"}, {ACT_KW_OTHER, "o"}, {ACT_KW_OTHER, "n"}, {ACT_KW_OTHER, "e"}, {ACT_KW_OTHER, "="}, {ACT_KW_OTHER, "g"}}},
    {SC_TAG_KEYWORD, "PRN=\\", {{ACT_KW_OTHER, "P"}, {ACT_KW_OTHER, "R"}, {ACT_KW_OTHER, "N"}, {ACT_KW_OTHER, "="}, {ACT_KW_CLOSE, "\\"}}},
    {SC_TAG_KEYWORD, "\nx\r", {{ACT_KW_LINE_END, "\n"}, {ACT_KW_OTHER, "x"}, {ACT_KW_OTHER, "\r"}}},

    // SC_TAG_SKIP: the rest of a keyword command, up to a backslash on its
    // line or after blanks and line ends only; otherwise one byte at a time.
    {SC_TAG_SKIP, "FOO=1 \n\\\\", {{ACT_SKIP_REST, "FOO=1 \n\\"}, {ACT_SKIP_BSL, "\\"}}},
    {SC_TAG_SKIP, "x \r\n\v \\", {{ACT_SKIP_REST, "x \r\n\v \\"}}},
    {SC_TAG_SKIP, "x\ny\\", {{ACT_SKIP_REST, "x"}, {ACT_SKIP_REST, "\n"}, {ACT_SKIP_REST, "y\\"}}},
    {SC_TAG_SKIP, "a\fb", {{ACT_SKIP_REST, "a"}, {ACT_SKIP_REST, "\f"}, {ACT_SKIP_REST, "b"}}},

    // Verbatim sections: only their own closing sequence ends them.
    {SC_SKIP_PLUS, "a\n" ESC "/~" ESC "/+", {{ACT_PLUS_BYTE, "a"}, {ACT_PLUS_BYTE, "\n"}, {ACT_PLUS_BYTE, ESC}, {ACT_PLUS_BYTE, "/"}, {ACT_PLUS_BYTE, "~"}, {ACT_PLUS_END, ESC "/+"}}},
    {SC_SKIP_TILDE, ESC "/+" ESC "/~", {{ACT_TILDE_BYTE, ESC}, {ACT_TILDE_BYTE, "/"}, {ACT_TILDE_BYTE, "+"}, {ACT_TILDE_END, ESC "/~"}}},
};

TEST_F(RuleSet, EveryConditionTokenisesItsCases) {
    for (const RuleCase &c : kCases) {
        // All cases fail at the same source line, so the trace is what tells them apart. It lasts
        // for one round of the loop and also covers the context check inside scanIn.
        SCOPED_TRACE("condition " + std::to_string(c.condition) + ", input \"" + c.input + "\"");
        EXPECT_EQ(expected(c.condition, c.tokens), scanIn(c.condition, c.input));
    }
}

// Guards the case table itself: a rule numbered below ACT_UNMATCHED without a case fails here by
// its number. The set takes a rule from whichever condition lists it, so a rule active in several
// conditions needs only one case to pass.
TEST_F(RuleSet, CasesCoverEveryRule) {
    std::set<int32_t> seen;
    for (const RuleCase &c : kCases)
        for (const auto &t : c.tokens) seen.insert(t.first);
    // Runs from 1 to 112. Action 0 and those from ACT_UNMATCHED up are not rules a case can list;
    // the end-of-input actions are added by expected instead.
    for (int32_t rule = ACT_ESC; rule < ACT_UNMATCHED; ++rule) EXPECT_TRUE(seen.count(rule)) << "rule " << rule;
}

// Every single byte is some rule's token in every condition: a match never fails.
TEST_F(RuleSet, EveryByteMatchesInEveryCondition) {
    // The bytes stand in rising order in one string, so neighbours may join into longer tokens,
    // such as a run of letters. That is why the test compares the joined text and does not count
    // tokens.
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    for (int32_t cond = SC_TEXT; cond < SC_COUNT; ++cond) {
        std::string joined;
        for (const ScanToken &t : scanIn(cond, all)) {
            // Accepts a real rule or the end-of-input action of this very condition. Falling
            // through to flex's default rule would give 113 and fail, as would the engine's own
            // actions 0 and 114.
            EXPECT_TRUE((t.action >= ACT_ESC && t.action < ACT_UNMATCHED) || t.action == ACT_EOF_FIRST + cond) << t;
            joined += t.text;
        }
        // Equality shows that no byte was dropped, changed, repeated or moved. The end-of-input
        // entry has no text and adds nothing. An empty list from a failed scanIn fails here too.
        EXPECT_EQ(all, joined) << "condition " << cond;
    }
}

// The engine's view of the tables agrees with the literals of flex's own loop.
TEST_F(RuleSet, TablesAgreeWithTheGeneratedMatchLoop) {
    // These constants steer the match loop: the jam values tell it when no further transition
    // exists, and states from the first template on look up their byte class through the meta
    // table. A value out of step with the generated tables would end matches at the wrong place.
    ScanTables t = rulesTables();
    EXPECT_EQ(KV_GEN_JAM_STATE, t.jamState);
    EXPECT_EQ(KV_GEN_JAM_BASE, t.jamBase);
    EXPECT_EQ(KV_GEN_FIRST_TEMPLATE, t.firstTemplate);
    EXPECT_EQ(KV_GEN_NUL_CLASS, t.nulClass);
    // Written as a number, so it must be changed by hand when a rule is added or removed. It
    // equals ACT_CONTROL, the last rule before flex's default one.
    EXPECT_EQ(112, t.ruleCount);
    // The jam state accepts nothing. Its 0 is also ACT_BACKUP, which sends the engine back to the
    // last accepting state.
    EXPECT_EQ(0, t.accept[t.jamState]);
    // A zero byte shares the class of 0x01, so both take the same transitions. This extends the
    // byte test above, which starts at 1, to the zero byte as far as the tables go.
    EXPECT_EQ(t.ec[0x01], t.nulClass);
}

}  // namespace
