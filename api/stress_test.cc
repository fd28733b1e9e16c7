// Tests of the whole pipeline under fire: refused allocations at every point
// of a run, long and hostile inputs, and every byte in every start condition.
// Each text goes through the exports to its end; the fixture then proves that
// nothing stayed outstanding.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/services.h"
#include "base/textbuf.h"
#include "testhost/stress_run.h"
#include "testhost/stress_texts.h"
#include "koravel.h"
#include "rules/rule_ids.h"
#include "rules/context.h"
#include "testhost/fixture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KORAVEL_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORAVEL_SLOW_BUILD 1
#endif
#endif
#ifdef KORAVEL_SLOW_BUILD
constexpr size_t LONG_TEXT_BYTES = 2u << 20;  // sanitized debug builds run about 20 times slower
#else
constexpr size_t LONG_TEXT_BYTES = 10u << 20;
#endif
constexpr size_t MEGABYTE = 1u << 20;
constexpr size_t LONG_TOKEN_BYTES = MEGABYTE;

// What one text gave.
struct Ran {
    std::string joined;              // message texts joined by spaces
    std::vector<stress::Item> items; // items of the kinds asked for
    size_t messages = 0;
    bool ended = false;
    std::string fault;
};

class Stress : public HostTest {
protected:
    // Runs text on a fresh instance of the fixture's host and closes it.
    Ran run(const std::string &text, uint32_t mask = 0xFFF9, uint32_t keepTypes = 0) {
        Ran r;
        host.input = text;
        host.readOffset = 0;
        int32_t handle = host.open();
        if (handle <= 0) {
            r.fault = "open failed";
            return r;
        }
        std::string m = std::to_string(mask);
        const char *ms[] = {"Ms", m.c_str()};
        stdCommand(handle, 2, ms, 0, nullptr);
        {
            stress::TextRun tr(host, handle);
            tr.maxRequests = 4 * text.size() + 10000;
            tr.sink = [&](const stress::Message &msg) {
                ++r.messages;
                if (!msg.text.empty()) {
                    if (!r.joined.empty()) r.joined += ' ';
                    r.joined += msg.text;
                }
                for (const stress::Item &t : msg.items)
                    if (t.type & keepTypes) r.items.push_back(t);
            };
            r.ended = tr.run();
            r.fault = tr.fault;
        }
        EXPECT_EQ(KV_OK, stdClose(handle));
        return r;
    }
};

}  // namespace

// ---- refused allocations ------------------------------------------------------

namespace {

std::vector<stress::Message> sampleRun(TestHost &h, int32_t handle, size_t *failures,
                                       int32_t *last = nullptr) {
    stress::TextRun run(h, handle, stress::MODULE_BUFFERS);
    run.maxFailures = 8;
    run.maxRequests = 20000;
    run.run();
    EXPECT_FALSE(run.endless);
    EXPECT_EQ("", run.fault);
    if (failures) *failures = run.failures;
    if (last) *last = run.last;
    return std::move(run.messages);
}

// The rich sample, with numbers, dates, amounts and abbreviations for the
// verbalisation pass when it is on.
std::string sampleText(bool verbal) {
    if (!verbal) return stress::richSample();
    return stress::richSample() + " Le 1er mai 2024 \xe0 8 h 15, M. Moreau paya 3,50 \x80 pour 1 200 m\xb2, "
                                  "soit 2,5 % de plus qu'au XIXe si\xe8" "cle (cf. p. 12, etc.).";
}

// Opens an instance on h, with verbalisation on when verbal is set.
int32_t openSample(TestHost &h, bool verbal) {
    int32_t handle = h.open();
    if (handle > 0 && verbal) {
        const char *on[] = {"set", "verbalise", "on"};
        EXPECT_EQ(KV_OK, stdCommand(handle, 3, on, 0, nullptr));
    }
    return handle;
}

// Fails the k-th allocation (or every one from k on) of the rich sample's
// run, for every k the normal run reaches, then runs a fresh instance on the
// same host.
void refuseEach(bool from, bool verbal = false) {
    std::vector<stress::Message> normal;
    size_t total = 0;
    {
        TestHost h;
        h.dict = stress::richDictionary();
        h.input = sampleText(verbal);
        int32_t handle = openSample(h, verbal);
        ASSERT_GT(handle, 0);
        normal = sampleRun(h, handle, nullptr);
        EXPECT_EQ(KV_OK, stdClose(handle));
        total = h.allocations();
        ASSERT_EQ(0u, h.outstanding());
    }
    ASSERT_GT(normal.size(), 10u);
    // Every allocation point of a rich run (a request takes no memory of its
    // own once the text's first blocks are there).
    ASSERT_GT(total, 50u);
    for (size_t k = 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        TestHost h;
        h.dict = stress::richDictionary();
        h.input = sampleText(verbal);
        h.failAt = static_cast<long>(k);
        h.failFrom = from;
        int32_t handle = openSample(h, verbal);
        if (handle > 0) {
            int32_t last = 0;
            sampleRun(h, handle, nullptr, &last);
            // One refusal costs at most the piece it hit: the text still ends.
            if (!from) {
                EXPECT_EQ(KV_E_TEXT_END, last);
            }
            EXPECT_EQ(KV_OK, stdClose(handle));
        }
        ASSERT_EQ(0u, h.outstanding());
        ASSERT_EQ(0u, h.releasesOfUnknown);
        h.failAt = 0;
        h.input = sampleText(verbal);
        h.readOffset = 0;
        handle = openSample(h, verbal);
        ASSERT_EQ(1, handle);
        size_t failures = 0;
        std::vector<stress::Message> again = sampleRun(h, handle, &failures);
        EXPECT_EQ(KV_OK, stdClose(handle));
        EXPECT_EQ(0u, failures);
        ASSERT_EQ(normal.size(), again.size());
        for (size_t i = 0; i < normal.size(); ++i) ASSERT_TRUE(normal[i] == again[i]) << "message " << i;
        ASSERT_EQ(0u, h.outstanding());
    }
}

}  // namespace

TEST_F(Stress, EachAllocationRefusedOnce) { refuseEach(false); }
TEST_F(Stress, EveryAllocationRefusedFromEachPointOn) { refuseEach(true); }
TEST_F(Stress, EachAllocationRefusedOnceVerbalised) { refuseEach(false, true); }
TEST_F(Stress, EveryAllocationRefusedFromEachPointOnVerbalised) { refuseEach(true, true); }

// Items the host refuses: the messages still come and nothing leaks.
TEST_F(Stress, ItemsRefused) {
    host.failItems = true;
    host.dict = stress::richDictionary();
    Ran r = run(stress::richSample(), 0xFFFF);
    EXPECT_TRUE(r.ended);
    EXPECT_GT(r.messages, 10u);
}

// ---- long and hostile inputs -----------------------------------------------------

TEST_F(Stress, LongFrenchTextComesOutWhole) {
    host.setLookupEnabled(false);
    std::string text = stress::frenchText(LONG_TEXT_BYTES, 3);
    Ran r = run(text);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ("", r.fault);
    EXPECT_EQ("", stress::compareWords(text, r.joined));
    EXPECT_LT(host.peakBytes(), 256u * 1024) << "memory grows with the text";
}

TEST_F(Stress, PeakMemoryDoesNotGrowWithTheText) {
    host.setLookupEnabled(false);
    run(stress::frenchText(64 * 1024, 5));
    size_t small = host.peakBytes();
    TestHost big;
    big.setLookupEnabled(false);
    big.input = stress::frenchText(MEGABYTE, 5);
    int32_t handle = big.open();
    ASSERT_GT(handle, 0);
    {
        stress::TextRun tr(big, handle);
        tr.sink = [](const stress::Message &) {};
        EXPECT_TRUE(tr.run());
    }
    stdClose(handle);
    EXPECT_LE(big.peakBytes(), small + small / 4);
    EXPECT_EQ(0u, big.outstanding());
}

// A token longer than the 256-byte token limit makes neither text nor marks;
// the text around it comes out whole, whatever the token is made of.
TEST_F(Stress, MegabyteTokenWithoutBlanks) {
    struct Case {
        const char *what;
        std::string token;
    } cases[] = {
        {"letters", std::string(LONG_TOKEN_BYTES, 'a')},
        {"digits and stops", [] {
             std::string s;
             while (s.size() < LONG_TOKEN_BYTES) s += "1.2,";
             return s;
         }()},
        {"ending in a full stop", std::string(LONG_TOKEN_BYTES, 'z') + "."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Ran r = run("Avant le jeton. " + c.token + " Apres le jeton. Fin.");
        EXPECT_TRUE(r.ended);
        EXPECT_EQ("", r.fault);
        EXPECT_EQ("", stress::compareWords("Avant le jeton. Apres le jeton. Fin.", r.joined));
        EXPECT_LT(host.peakBytes(), 64u * 1024);
    }
}

// A keyword command left open ends where its rest begins, so the megabyte
// after it is read as text; a closed one of a megabyte writes nothing, and
// the text after it comes out.
TEST_F(Stress, PronunciationCommandOfAMegabyte) {
    std::string body = stress::frenchText(LONG_TOKEN_BYTES, 9);
    Ran open = run("Avant. \x1b\\PRN=" + body);
    EXPECT_TRUE(open.ended);
    EXPECT_EQ("", open.fault);
    EXPECT_EQ("", stress::compareWords("Avant. RN=" + body, open.joined));

    Ran closed = run("Avant. \x1b\\PRN=" + body + "\\ Apres la commande.");
    EXPECT_TRUE(closed.ended);
    EXPECT_EQ("", closed.fault);
    EXPECT_EQ("", stress::compareWords("Avant. Apres la commande.", closed.joined));
    EXPECT_LT(host.peakBytes(), 64u * 1024 + LONG_TOKEN_BYTES);
}

// Spelling expands every character; a long spelled text gives exactly the
// words that its sentences give one by one.
TEST_F(Stress, SpelledHundredKilobytes) {
    host.setLookupEnabled(false);
    const char *sentences[] = {"Le chat mange une souris. ", "Il est 12h30 a Paris! ",
                               "Pourquoi pas, mon ami? ", "Trois petits mots: un deux trois. "};
    const std::string on = "\x1b\\SPELL=ON\\";
    std::vector<std::string> alone;
    for (const char *s : sentences) {
        Ran r = run(on + s);
        ASSERT_TRUE(r.ended);
        alone.push_back(r.joined);
    }
    std::string text = on, expected;
    uint32_t x = 7;
    while (text.size() < 100 * 1024) {
        x = x * 1103515245u + 12345u;
        size_t i = (x >> 16) % 4;
        text += sentences[i];
        expected += alone[i] + " ";
    }
    Ran r = run(text);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ("", r.fault);
    EXPECT_EQ("", stress::compareWords(expected, r.joined));
    EXPECT_LT(host.peakBytes(), 256u * 1024);
}

// A hundred kilobytes without a sentence end, line end or punctuation, in
// every scanning mode: no piece outgrows what the module can hold, and every
// word comes out.
// Guards against: an early hand-over inside a verbatim section cutting a word
// into two messages ("mo" | "t"), since there every byte is a token.
TEST_F(Stress, LongPiecesInEveryScanningMode) {
    host.setLookupEnabled(false);
    struct Case {
        const char *what;
        const char *prefix;
        const char *closer;
    } cases[] = {
        {"running text", "", ""},
        {"plain words", "\x1b/", "\x1b/"},
        {"terminator mode", "\x1bM3", "\x1bM2"},
        {"plain words, terminator mode", "\x1bM3\x1b/", "\x1b/\x1bM2"},
        {"verbatim +", "\x1b/+", "\x1b/+"},
        {"verbatim ~", "\x1b/~", "\x1b/~"},
    };
    std::string body;
    while (body.size() < 100 * 1024) body += "mot ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Ran r = run(std::string("Debut ") + c.prefix + body + c.closer + " fin.");
        EXPECT_TRUE(r.ended);
        EXPECT_EQ("", r.fault);
        std::string spoken;
        for (const std::string &w : stress::spokenWords(r.joined)) spoken += w + " ";
        EXPECT_EQ("", stress::compareWords("Debut " + body + " fin.", spoken));
        EXPECT_LT(host.peakBytes(), 256u * 1024);
    }
}

// A text of commands only: every bookmark arrives, in order, and every beep
// is a message of its own.
// Guards against: a piece that holds marks but little text never being
// handed over early, so that its marks pile up until the end of the input.
TEST_F(Stress, HundredKilobytesOfCommands) {
    std::string text;
    uint32_t bookmarks = 0, beeps = 0;
    for (uint32_t i = 0; text.size() < 100 * 1024; ++i) {
        switch (i % 8) {
        case 0: text += "\x1bN" + std::to_string(bookmarks++); break;
        case 1: text += "\x1bR5"; break;
        case 2: text += "\x1b\\VOL=3\\"; break;
        case 3: text += "\x1b" "B2"; ++beeps; break;
        case 4: text += "\x1b\\MRK=" + std::to_string(bookmarks++) + "\\"; break;
        case 5: text += "\x1bH10\x1bW1"; break;
        case 6: text += "\x1b\\CHR=CALM\\\x1b\\RATE=4\\"; break;
        default: text += "\x1b\\POS=N\\\x1b\""; break;
        }
    }
    Ran r = run(text, 0xFFF9, IT_BOOKMARK | IT_MESSAGE);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ("", r.fault);
    EXPECT_TRUE(stress::spokenWords(r.joined).empty()) << r.joined.substr(0, 80);
    std::vector<uint32_t> marks;
    uint32_t beepMessages = 0;
    for (const stress::Item &t : r.items) {
        if (t.type == IT_BOOKMARK) marks.push_back(t.value);
        if (t.type == IT_MESSAGE && (t.value & 0xFF) == KV_CLASS_BEEP) ++beepMessages;
    }
    ASSERT_EQ(bookmarks, marks.size());
    for (uint32_t i = 0; i < bookmarks; ++i) ASSERT_EQ(i, marks[i]);
    EXPECT_EQ(beeps, beepMessages);
    EXPECT_LT(host.peakBytes(), 256u * 1024) << "marks of a long command run are all held";
}

// ---- every byte in every start condition -----------------------------------------

namespace {

// A prefix that leads from running text into a start condition, and what
// brings the scanner back to running text afterwards.
struct Reach {
    RulesCondition condition;
    const char *prefix;
    const char *closer;
};

const Reach REACH[] = {
    {SC_TEXT, "", ""},
    {SC_WORDS, "\x1b/", "\x1b/"},
    {SC_TEXT_TERM, "\x1bM3", "\x1bM2"},
    {SC_WORDS_TERM, "\x1bM3\x1b/", "\x1b/\x1bM2"},
    {SC_AFTER_END, "fin.\x1b\\RATE=5\\", ""},  // the command keeps b out of the token
    {SC_NEXT_START, "fin. ", ""},
    {SC_WORD_END, "\x1b/x.", "\x1b/"},
    {SC_WORD_END_BLANK, "\x1b/x. ", "\x1b/"},
    {SC_TAG_CODE, "\x1b", "\\\\"},  // closes a keyword that ESC and b may open
    {SC_TAG_KEYWORD, "\x1b\\", "\\"},
    {SC_TAG_SKIP, "\x1b\\FOO", "\\"},
    {SC_SKIP_PLUS, "\x1b/+", "\x1b/+"},
    {SC_SKIP_TILDE, "\x1b/~", "\x1b/~"},
};
static_assert(sizeof REACH / sizeof REACH[0] == SC_COUNT, "one prefix per start condition");

}  // namespace

// Each prefix does reach its condition: the scanner matches the byte after it
// there.
TEST_F(Stress, PrefixesReachTheirConditions) {
    for (const Reach &r : REACH) {
        SCOPED_TRACE(r.condition);
        host.input = std::string("Il part ") + r.prefix + "q" + r.closer + " fin.";
        host.readOffset = 0;
        RulesContext *ctx = rulesCreate(&services);
        ASSERT_NE(nullptr, ctx);
        rulesReset(ctx, 1);
        static thread_local std::vector<int32_t> *seen;
        std::vector<int32_t> conditions;
        seen = &conditions;
        ctx->engine->dispatch = [](void *user, int32_t action) {
            if (action < ACT_END_OF_BUFFER) seen->push_back(rulesCondition(static_cast<RulesContext *>(user)));
            return rulesDispatch(user, action);
        };
        for (int calls = 0; calls < 100; ++calls) {
            TextBuffer *text = tbCreate(&services);
            MarkList marks{};
            RulesOutput out{text, &marks};
            int32_t res = yylex(ctx, &out);
            bool empty = tbAtEnd(text);
            markListClear(&marks, &services);
            tbDestroy(&text);
            if (res == SCAN_END_INPUT && empty) break;
        }
        rulesDestroy(&ctx);
        EXPECT_NE(conditions.end(), std::find(conditions.begin(), conditions.end(), r.condition));
    }
}

// Every byte 0-255 after every prefix: the run ends, nothing leaks, and the
// text after the closer still comes out.
TEST_F(Stress, EveryByteInEveryCondition) {
    std::vector<std::string> lost;
    for (const Reach &r : REACH) {
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(testing::Message() << "condition " << r.condition << " byte " << b);
            std::string text = std::string("Il part ") + r.prefix + static_cast<char>(b) + r.closer +
                               " marqueur final.";
            Ran ran = run(text, 0xFFFF);
            ASSERT_TRUE(ran.ended);
            ASSERT_EQ("", ran.fault);
            std::vector<std::string> w = stress::spokenWords(ran.joined);
            if (w.size() < 2 || w[w.size() - 2] != "marqueur" || w.back() != "final.")
                lost.push_back("condition " + std::to_string(r.condition) + " byte " +
                               std::to_string(b) + ": " + ran.joined);
        }
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " cases, the first: " << (lost.empty() ? "" : lost[0]);
}
