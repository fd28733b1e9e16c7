// scan_test.cc - the scanner engine: context life cycle and resets, input in
// pieces and "nothing now", Ctrl-Z and NUL bytes, end of input, long tokens
// and the failures of the input buffer. Tokens are observed through the
// recording dispatch.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/textbuf.h"
#include "scanner/engine.h"
#include "testhost/scan_recorder.h"
#include "testhost/fixture.h"

#define ESC "\x1b"

#ifdef KORAVEL_HEAP_WRAP
#include <malloc.h>

// The runtime heap, made to refuse on demand (linked with --wrap).
extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void *__real_realloc(void *block, size_t size);
namespace {
size_t heapRefuseSize = 0;   // malloc or calloc of exactly this size is refused...
int heapRefusals = 0;        // ...this many more times
bool heapRefuseGrowth = false;  // realloc beyond the first data area is refused
bool heapPoison = false;        // new bytes of malloc and realloc are 0xA5, not left as they come
constexpr unsigned char POISON = 0xA5;
}  // namespace
extern "C" void *__wrap_malloc(size_t size) {
    if (heapRefusals > 0 && size == heapRefuseSize) {
        --heapRefusals;
        return nullptr;
    }
    void *block = __real_malloc(size);
    if (heapPoison && block) std::memset(block, POISON, size);
    return block;
}
extern "C" void *__wrap_calloc(size_t count, size_t size) {
    if (heapRefusals > 0 && count * size == heapRefuseSize) {
        --heapRefusals;
        return nullptr;
    }
    return __real_calloc(count, size);
}
extern "C" void *__wrap_realloc(void *block, size_t size) {
    if (heapRefuseGrowth && size > SCAN_BUFFER_SIZE + SCAN_END_MARKS + SCAN_READ_SLACK) return nullptr;
    if (!heapPoison || !block) return __real_realloc(block, size);
    void *grown = __wrap_malloc(size);
    if (!grown) return nullptr;
    std::memcpy(grown, block, std::min(size, malloc_usable_size(block)));
    std::free(block);
    return grown;
}
#endif

namespace {

class Scan : public HostTest {
protected:
    void SetUp() override {
        ctx = rulesCreate(&services);
        ASSERT_NE(nullptr, ctx);
        rulesReset(ctx, 1);
    }
    void TearDown() override {
        rulesDestroy(&ctx);
        HostTest::TearDown();
    }

    // Calls yylex until end of input; the tokens of all calls.
    std::vector<ScanToken> scanToEnd(ScanRecorder &rec) {
        for (int calls = 0; calls < 1000; ++calls) {
            int32_t r = yylex(ctx, &rec);
            if (r == SCAN_END_INPUT || r == SCAN_FAILED) break;
        }
        return rec.tokens;
    }
    std::vector<ScanToken> scanToEnd() {
        ScanRecorder rec(ctx);
        return scanToEnd(rec);
    }
    static std::string joined(const std::vector<ScanToken> &tokens) {
        std::string all;
        for (const ScanToken &t : tokens) all += t.text;
        return all;
    }
    ScanBuffer *buffer() const { return ctx->engine->yy_current_buffer; }

    // The host reads input in reads of the given sizes (then of any size).
    void servePieces(const std::string &input, const std::vector<uint32_t> &pieces) {
        host.readHook = [input, pieces, offset = size_t(0), index = size_t(0)](uint8_t *dest,
                                                                             uint32_t *count) mutable {
            size_t n = std::min<size_t>(*count, input.size() - offset);
            if (index < pieces.size()) n = std::min<size_t>(n, pieces[index++]);
            std::memcpy(dest, input.data() + offset, n);
            offset += n;
            *count = static_cast<uint32_t>(n);
            return 0;
        };
    }

    RulesContext *ctx = nullptr;
};

// ---- context ----------------------------------------------------------

TEST_F(HostTest, ScanCreateNeedsReadAllocationAndRelease) {
    EXPECT_EQ(nullptr, rulesCreate(nullptr));
    for (int svc : {SVC_READ, SVC_ALLOC, SVC_RELEASE}) {
        HostServices partial = services;
        partial.fn[svc] = nullptr;
        EXPECT_EQ(nullptr, rulesCreate(&partial)) << "service " << svc;
    }
    for (long k : {1L, 2L}) {  // context, then engine refused: nothing stays allocated
        host.failAt = static_cast<long>(host.allocations()) + k;
        EXPECT_EQ(nullptr, rulesCreate(&services));
        EXPECT_EQ(0u, host.outstanding());
    }
    host.failAt = 0;
    RulesContext *ctx = rulesCreate(&services);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(nullptr, ctx->out);
    EXPECT_EQ(1, ctx->newWord);
    EXPECT_EQ(1, ctx->stretchTag);
    EXPECT_EQ(&services, ctx->host);
    EXPECT_EQ(&rulesDispatch, ctx->engine->dispatch);
    EXPECT_EQ(nullptr, ctx->engine->yy_current_buffer);
    EXPECT_EQ(1, ctx->engine->yy_init);
    EXPECT_EQ(0, ctx->engine->suspended);
    EXPECT_EQ(0, ctx->engine->yy_start);
    EXPECT_EQ(&scanReadInput, ctx->engine->yy_input_fn);
    EXPECT_EQ(static_cast<void *>(&services), ctx->engine->yy_input_data);
    rulesDestroy(&ctx);
    EXPECT_EQ(nullptr, ctx);
    rulesDestroy(&ctx);  // none is ignored
}

// Every field a reset may touch, set away from its reset value.
void disturb(RulesContext *ctx, HostServices *host) {
    markAppend(&ctx->doneMarks, host, MK_ANCHOR, 0, 0, 0, 0, 0);
    markAppend(&ctx->pendingMarks, host, MK_RATE, 1, 2, 3, 4, 5);
    ctx->curMarks = &ctx->pendingMarks;
    ctx->wordMark = ctx->doneMarks.head;
    ctx->newWord = 0;
    ctx->weakEnd = 1;
    ctx->stretchTag = 0;
    ctx->sentences = SENT_BROAD;
    ctx->endPunct = KV_END_QUESTION;
    ctx->lineStart = 0;
    ctx->cmdInPos = ctx->inCount = ctx->cmdOutPos = ctx->outCount = 77;
    ctx->state = SC_WORDS_TERM;
    ctx->cmdReturn = SC_NEXT_START;
    ctx->readMode = 3;
    ctx->spell = 1;
    ctx->pron = 1;
    ctx->lookup.text = reinterpret_cast<char *>(ctx);
    tbAppend(ctx->out, "texte");
    ctx->engine->yy_start = 1 + 2 * SC_TAG_SKIP;
    ctx->engine->suspended = 1;
    ctx->engine->yy_init = 0;
    ctx->engine->yy_last_accepting_state = 42;
    ctx->engine->yyleng = 9;
}

TEST_F(Scan, ResetsKeepExactlyTheirFields) {
    host.feed("un deux trois");
    scanToEnd();  // the buffer exists and has held data
    for (uint8_t full : {1, 0}) {
        SCOPED_TRACE(full ? "full reset" : "partial reset");
        disturb(ctx, &services);
        rulesReset(ctx, full);
        ASSERT_NE(nullptr, ctx->out);
        EXPECT_TRUE(tbAtEnd(ctx->out));
        EXPECT_EQ(nullptr, ctx->doneMarks.head);
        EXPECT_EQ(nullptr, ctx->pendingMarks.head);
        EXPECT_EQ(nullptr, ctx->curMarks);
        EXPECT_EQ(nullptr, ctx->wordMark);
        EXPECT_EQ(1, ctx->newWord);
        EXPECT_EQ(0, ctx->weakEnd);
        EXPECT_EQ(0, ctx->stretchTag);  // unchanged
        EXPECT_EQ(SENT_BROAD, ctx->sentences);  // a host setting: unchanged
        EXPECT_EQ(0, ctx->endPunct);
        EXPECT_EQ(1, ctx->lineStart);
        EXPECT_EQ(0u, ctx->cmdInPos + ctx->inCount + ctx->cmdOutPos + ctx->outCount);
        EXPECT_EQ(full ? SC_TEXT : SC_WORDS_TERM, ctx->state);
        EXPECT_EQ(SC_NEXT_START, ctx->cmdReturn);  // unchanged
        EXPECT_EQ(full ? 2u : 3u, ctx->readMode);
        EXPECT_EQ(full ? 0u : 1u, ctx->spell);
        EXPECT_EQ(full ? 0u : 1u, ctx->pron);
        EXPECT_EQ(nullptr, ctx->lookup.text);
        EXPECT_EQ(&services, ctx->host);
        ScanEngine *e = ctx->engine;
        EXPECT_EQ(1, e->yy_init);
        EXPECT_EQ(0, e->suspended);
        EXPECT_EQ(full ? SC_TEXT : SC_TAG_SKIP, rulesCondition(ctx));
        EXPECT_EQ(42, e->yy_last_accepting_state);  // unchanged
        EXPECT_EQ(9, e->yyleng);                    // unchanged
        ASSERT_NE(nullptr, e->yy_current_buffer);   // flushed, not freed
        EXPECT_EQ(0, e->yy_n_chars);
        EXPECT_EQ(e->yy_current_buffer->yy_ch_buf, e->yy_c_buf_p);
        EXPECT_EQ(e->yy_c_buf_p, e->yytext);
        EXPECT_EQ(YY_BUFFER_NEW, e->yy_current_buffer->yy_buffer_status);
    }
}

TEST_F(Scan, RestoreModesSetsStateAndCondition) {
    struct Case {
        int32_t scanMode;
        uint32_t readMode;
        int32_t state, condition;
    } cases[] = {
        {SCAN_MODE_TEXT, 2, SC_TEXT, SC_TEXT},          {SCAN_MODE_TEXT, 3, SC_TEXT_TERM, SC_TEXT_TERM},
        {SCAN_MODE_WORDS, 0, SC_WORDS, SC_WORDS},       {SCAN_MODE_WORDS, 7, SC_WORDS_TERM, SC_WORDS_TERM},
        {SCAN_MODE_PLUS, 3, SC_TEXT, SC_SKIP_PLUS},     {SCAN_MODE_TILDE, 1, SC_TEXT, SC_SKIP_TILDE},
        {SCAN_MODE_EMAIL, 2, SC_WORDS_TERM, SC_TAG_CODE},  // other modes change neither
    };
    for (const Case &c : cases) {
        ctx->state = SC_WORDS_TERM;
        rulesEnter(ctx, SC_TAG_CODE);
        ctx->readMode = 1;
        rulesRestoreModes(ctx, c.scanMode, 1, 0, c.readMode);
        EXPECT_EQ(c.state, ctx->state) << c.scanMode << "/" << c.readMode;
        EXPECT_EQ(c.condition, rulesCondition(ctx)) << c.scanMode << "/" << c.readMode;
        EXPECT_EQ(1u, ctx->spell);
        EXPECT_EQ(0u, ctx->pron);
        EXPECT_EQ(1u, ctx->readMode);
    }
}

// ---- input in pieces --------------------------------------------------

// Mixed text with commands, long words and line ends, but no Ctrl-Z.
std::string mixedText() {
    std::string s;
    for (int i = 0; i < 40; ++i) {
        s += "Il part. M.Dupont, 1.000,00 \xe9t\xe9 jean@exemple.fr.\r\n";
        s += ESC "\\PRN=pro\nnonc\xe9\\ " ESC "M2 http://a.fr/b/. \n \n";
        if (i % 9 == 0) s += std::string(1500, 'x') + " ";
    }
    return s;
}

TEST_F(Scan, SameTokensWhateverTheReadSize) {
    host.feed(mixedText());
    std::vector<ScanToken> whole = scanToEnd();
    EXPECT_EQ(mixedText(), joined(whole));
    for (uint32_t size : {1u, 2u, 3u, 7u, 1024u}) {
        rulesReset(ctx, 1);
        host.readOffset = 0;
        host.readSize = size;
        EXPECT_EQ(whole, scanToEnd()) << "reads of " << size;
    }
}

// Random text in every condition, read in random pieces with random "nothing
// now" answers between them, gives the tokens of the text read at once.
TEST_F(Scan, RandomPiecesGiveTheTokensOfTheWhole) {
    const std::string alphabet = std::string("aZ9 .:!\n\r\t\xa0\x1b\\/+~@\"')=-\x80\x94\x01", 26) + '\0';
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 60; ++round) {
        std::string input;
        for (uint32_t i = 0, n = 1 + next(3000); i < n; ++i) input += alphabet[next(static_cast<uint32_t>(alphabet.size()))];
        if (round % 10 == 0) input += std::string(3000 + next(5000), 'w');  // a token that grows the area
        int32_t condition = static_cast<int32_t>(round % SC_COUNT);

        std::vector<ScanToken> runs[2];
        for (int pieces = 0; pieces < 2; ++pieces) {
            rulesReset(ctx, 1);
            rulesEnter(ctx, condition);
            size_t offset = 0;
            host.readHook = [&](uint8_t *dest, uint32_t *count) -> int32_t {
                if (pieces && next(4) == 0) {
                    *count = 0;
                    return -2;
                }
                size_t n = std::min<size_t>(*count, input.size() - offset);
                if (pieces) n = std::min<size_t>(n, 1 + next(40));
                std::memcpy(dest, input.data() + offset, n);
                offset += n;
                *count = static_cast<uint32_t>(n);
                return 0;
            };
            runs[pieces] = scanToEnd();
        }
        ASSERT_EQ(runs[0], runs[1]) << "round " << round;
        std::string expect = input;
        for (char &c : expect)
            if (c == 0) c = 1;
        ASSERT_EQ(expect, joined(runs[0])) << "round " << round;
    }
}

TEST_F(Scan, NothingNowLeavesTheOutputAndResumes) {
    host.feed("Il pa");
    host.notNowAtEnd = true;
    ScanRecorder rec(ctx);
    TextBuffer *text = reinterpret_cast<TextBuffer *>(&rec);  // sentinels: never written
    MarkList *marks = reinterpret_cast<MarkList *>(&host);
    rec.text = text;
    rec.marks = marks;
    EXPECT_EQ(SCAN_NOT_YET, yylex(ctx, &rec));
    EXPECT_EQ(SCAN_NOT_YET, yylex(ctx, &rec));  // any number of times
    EXPECT_EQ(text, rec.text);
    EXPECT_EQ(marks, rec.marks);
    ASSERT_EQ(2u, rec.tokens.size());
    host.feed("rt. Elle");
    host.notNowAtEnd = false;
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
    std::vector<ScanToken> want = {{SC_TEXT, ACT_TOKEN, "Il", true},      {SC_TEXT, ACT_BLANK, " ", true},
                                   {SC_TEXT, ACT_TOKEN_END, "part.", true}, {SC_TEXT, ACT_BLANK, " ", true},
                                   {SC_TEXT, ACT_TOKEN, "Elle", true},    {SC_TEXT, ACT_EOF_FIRST, "", true}};
    EXPECT_EQ(want, rec.tokens);

    rulesReset(ctx, 1);  // "nothing now" before any byte
    host.readOffset = 0;
    host.notNow = 2;
    ScanRecorder again(ctx);
    EXPECT_EQ(SCAN_NOT_YET, yylex(ctx, &again));
    EXPECT_EQ(SCAN_NOT_YET, yylex(ctx, &again));
    EXPECT_TRUE(again.tokens.empty());
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &again));
    EXPECT_EQ(want, again.tokens);
}

// A token no longer rule can extend is acted on at once: ESC E must not wait
// for the byte after it.
TEST_F(Scan, CompleteTokenIsActedOnBeforeTheNextRead) {
    rulesEnter(ctx, SC_TAG_CODE);
    host.feed("E");
    host.notNowAtEnd = true;
    ScanRecorder rec(ctx);
    EXPECT_EQ(SCAN_NOT_YET, yylex(ctx, &rec));
    std::vector<ScanToken> want = {{SC_TAG_CODE, ACT_CODE_E, "E", true}};
    EXPECT_EQ(want, rec.tokens);
}

// Regression: a read answering "nothing now" while delivering bytes left the
// engine suspended, so the next call refilled in the middle of the data.
TEST_F(Scan, NotYetWithBytesIsNoSuspension) {
    int calls = 0;
    host.readHook = [&calls](uint8_t *dest, uint32_t *count) -> int32_t {
        if (calls++ > 0) {
            *count = 0;
            return 0;
        }
        std::memcpy(dest, "un deux trois", 13);
        *count = 13;
        return -2;
    };
    ScanRecorder rec(ctx);
    rec.onToken = [](RulesContext *c, int32_t act) -> int32_t {
        if (act >= ACT_EOF_FIRST) return SCAN_END_INPUT;
        c->inCount += static_cast<uint32_t>(rulesLength(c));
        return std::string(rulesText(c)) == "un" ? SCAN_SENTENCE : SCAN_CONTINUE;
    };
    EXPECT_EQ(SCAN_SENTENCE, yylex(ctx, &rec));
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
    EXPECT_EQ("un deux trois", joined(rec.tokens));
    EXPECT_EQ(6u, rec.tokens.size());
}

TEST_F(Scan, CtrlZEndingAReadIsDropped) {
    struct Case {
        std::string input;
        std::vector<uint32_t> pieces;
        std::string scanned;  // all token bytes, over every call to end of input
    } cases[] = {
        {"ab\x1a\x1a", {}, "ab"},
        {"a\x1a" "b", {}, "a\x1a" "b"},         // inside the data: a control byte
        {"ab\x1a" "cd", {3, 2}, "abcd"},        // a read ends with it: dropped
        {"ab\x1a" "cd", {2, 1, 2}, "abcd"},     // a read of only Ctrl-Z is a read of nothing
    };
    for (const Case &c : cases) {
        rulesReset(ctx, 1);
        servePieces(c.input, c.pieces);
        ScanRecorder rec(ctx);
        for (int i = 0; i < 3; ++i) yylex(ctx, &rec);
        std::string text;
        for (const ScanToken &t : rec.tokens)
            if (t.action != ACT_EOF_FIRST) text += t.text;
        EXPECT_EQ(c.scanned, text) << c.input;
    }
}

// Regression: a NUL inside the data ended the token as a C string while its
// length ran on.
TEST_F(Scan, NulInTheDataIsMatchedAs0x01) {
    host.feed(std::string("a\0b", 3));
    ScanRecorder rec(ctx);
    rec.onToken = [](RulesContext *c, int32_t act) -> int32_t {
        EXPECT_EQ(std::strlen(rulesText(c)), static_cast<size_t>(rulesLength(c)));
        return act >= ACT_EOF_FIRST ? SCAN_END_INPUT : SCAN_CONTINUE;
    };
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
    std::vector<ScanToken> want = {{SC_TEXT, ACT_TOKEN, "a", true},
                                   {SC_TEXT, ACT_CONTROL, "\x01", true},
                                   {SC_TEXT, ACT_TOKEN, "b", true},
                                   {SC_TEXT, ACT_EOF_FIRST, "", true}};
    EXPECT_EQ(want, rec.tokens);
}

// Every NUL of a read is read as 0x01, the first of the read, its last and
// those in a row among them.
TEST_F(Scan, EveryNulOfAReadIsMatchedAs0x01) {
    host.feed(std::string("\0a\0\0b c\0", 8));
    ScanRecorder rec(ctx);
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
    std::string text;
    for (const ScanToken &t : rec.tokens) text += t.text;
    EXPECT_EQ("\x01" "a\x01\x01" "b c\x01", text);
}

// A read function that delivers NULs as they are: the engine itself then
// matches each as 0x01.
int32_t rawRead(void *data, char *dest, uint16_t *count, uint16_t maximum) {
    auto *source = static_cast<std::string *>(data);
    size_t n = source->size() < maximum ? source->size() : maximum;
    std::memcpy(dest, source->data(), n);
    source->erase(0, n);
    *count = static_cast<uint16_t>(n);
    return SCAN_READ_DELIVERED;
}

TEST_F(Scan, EngineMatchesARawNulAs0x01) {
    struct Case {
        int32_t condition;
        std::string input;
        std::vector<std::pair<int32_t, std::string>> tokens;
    } cases[] = {
        {SC_TEXT, std::string("a\0b", 3), {{ACT_TOKEN, "a"}, {ACT_CONTROL, std::string(1, '\0')}, {ACT_TOKEN, "b"}}},
        {SC_TAG_SKIP, std::string("x\0\0y\\", 5), {{ACT_SKIP_REST, std::string("x\0\0y\\", 5)}}},
    };
    for (const Case &c : cases) {
        RulesContext *raw = rulesCreate(&services);
        std::string source = c.input;
        raw->engine->yy_input_fn = rawRead;
        raw->engine->yy_input_data = &source;
        rulesReset(raw, 1);
        rulesEnter(raw, c.condition);
        ScanRecorder rec(raw);
        EXPECT_EQ(SCAN_END_INPUT, yylex(raw, &rec));
        std::vector<ScanToken> want;
        for (const auto &t : c.tokens) want.push_back({c.condition, t.first, t.second, true});
        want.push_back({c.condition, ACT_EOF_FIRST + c.condition, "", true});
        EXPECT_EQ(want, rec.tokens);
        rulesDestroy(&raw);
    }
}

// Regression: a host reporting more bytes than the room it was given made
// the engine trim and terminate past its data area.
TEST_F(Scan, ReadCountIsClampedToTheRoom) {
    int calls = 0;
    host.readHook = [&calls](uint8_t *dest, uint32_t *count) -> int32_t {
        if (calls++ > 0) {
            *count = 0;
            return 0;
        }
        for (uint32_t i = 0; i < *count; ++i) dest[i] = i % 3 == 2 ? ' ' : 'a';
        *count = 5000;
        return 0;
    };
    std::vector<ScanToken> tokens = scanToEnd();
    EXPECT_EQ(static_cast<size_t>(SCAN_READ_SIZE), joined(tokens).size());
}

TEST_F(Scan, EndOfInputInsideATokenTakesTheLongestMatch) {
    for (uint32_t size : {0u, 1u}) {
        rulesReset(ctx, 1);
        host.input = ESC "\\PRN=abc";
        host.readOffset = 0;
        host.readSize = size;
        std::vector<ScanToken> want = {{SC_TEXT, ACT_ESC_BSL, ESC "\\", true},
                                       {SC_TEXT, ACT_TOKEN, "PRN=abc", true},
                                       {SC_TEXT, ACT_EOF_FIRST, "", true}};
        EXPECT_EQ(want, scanToEnd()) << "reads of " << size;
    }
}

TEST_F(Scan, ReadsAgainAfterEndOfInput) {
    host.feed("ab");
    ScanRecorder rec(ctx);
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
    size_t reads = host.reads;
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));  // nothing more: an empty end again
    EXPECT_GT(host.reads, reads);
    host.feed("cd");
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
    std::vector<ScanToken> want = {{SC_TEXT, ACT_TOKEN, "ab", true}, {SC_TEXT, ACT_EOF_FIRST, "", true},
                                   {SC_TEXT, ACT_EOF_FIRST, "", true}, {SC_TEXT, ACT_TOKEN, "cd", true},
                                   {SC_TEXT, ACT_EOF_FIRST, "", true}};
    EXPECT_EQ(want, rec.tokens);
}

TEST_F(Scan, PushedBackTokenIsScannedAgainInTheNewCondition) {
    host.feed("abc d");
    ScanRecorder rec(ctx);
    rec.onToken = [](RulesContext *c, int32_t act) -> int32_t {
        if (act >= ACT_EOF_FIRST) return SCAN_END_INPUT;
        if (act == ACT_TOKEN && rulesCondition(c) == SC_TEXT) {
            yyless(c);
            rulesEnter(c, SC_WORDS);
        }
        return SCAN_CONTINUE;
    };
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
    std::vector<ScanToken> want = {{SC_TEXT, ACT_TOKEN, "abc", true}, {SC_WORDS, ACT_WORDS_RUN, "abc", true},
                                   {SC_WORDS, ACT_WORDS_BLANK, " ", true}, {SC_WORDS, ACT_WORDS_RUN, "d", true},
                                   {SC_WORDS, ACT_EOF_FIRST + SC_WORDS, "", true}};
    EXPECT_EQ(want, rec.tokens);
}

// A token pushed back by an action that ends the call is the first token of
// the next call, across refills too.
TEST_F(Scan, TokenPushedBackAtTheEndOfACallStartsTheNext) {
    std::string input;
    while (input.size() < 40000) input += "mot ";
    for (int32_t condition : {SC_TEXT, SC_SKIP_PLUS}) {
        rulesReset(ctx, 1);
        rulesEnter(ctx, condition);
        host.input = input;
        host.readOffset = 0;
        host.readSize = 7;
        std::string consumed;
        int count = 0;
        ScanRecorder rec(ctx);
        rec.onToken = [&](RulesContext *c, int32_t act) -> int32_t {
            if (act >= ACT_EOF_FIRST) return SCAN_END_INPUT;
            if (++count % 997 == 0) {
                yyless(c);
                return SCAN_SENTENCE;
            }
            consumed.append(rulesText(c), static_cast<size_t>(rulesLength(c)));
            return SCAN_CONTINUE;
        };
        int ends = 0;
        while (yylex(ctx, &rec) == SCAN_SENTENCE) ++ends;
        EXPECT_GT(ends, 10);
        EXPECT_EQ(input, consumed) << "condition " << condition;
    }
}

// ---- long tokens ------------------------------------------------------

TEST_F(Scan, LongTokenGrowsTheAreaByDoubling) {
    std::string input = std::string(5000, 'a') + " fin";
    std::vector<int32_t> sizes;
    size_t offset = 0;
    host.readHook = [&](uint8_t *dest, uint32_t *count) -> int32_t {
        int32_t size = ctx->engine->yy_current_buffer->yy_buf_size;
        if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
        size_t n = std::min<size_t>(*count, input.size() - offset);
        std::memcpy(dest, input.data() + offset, n);
        offset += n;
        *count = static_cast<uint32_t>(n);
        return 0;
    };
    std::vector<ScanToken> tokens = scanToEnd();
    EXPECT_EQ((std::vector<int32_t>{2048, 4096, 8192}), sizes);
    ASSERT_EQ(4u, tokens.size());
    EXPECT_EQ(std::string(5000, 'a'), tokens[0].text);
    EXPECT_EQ("fin", tokens[2].text);
}

// Regression: with 16-bit counts a token of 64 KiB or more made the area
// double without end, then scanning went on through a missing area.
TEST_F(Scan, TokenOver64KiBIsScannedWhole) {
    std::string words;
    for (int i = 0; i < 40000; ++i) words += " mot";
    host.feed(std::string(100 * 1024, 'x') + words);
    std::vector<ScanToken> tokens = scanToEnd();
    ASSERT_EQ(2u + 80000u, tokens.size());
    EXPECT_EQ(std::string(100 * 1024, 'x'), tokens[0].text);
    EXPECT_EQ("mot", tokens[tokens.size() - 2].text);
    EXPECT_EQ(128 * 1024, buffer()->yy_buf_size);  // the longest token's size, not the input's
}

TEST_F(Scan, UnclosedPronunciationCommandFallsBackAndScansOn) {
    std::string rest;
    for (int i = 0; i < 12800; ++i) rest += "abc def ";  // 100 KiB, no backslash
    host.feed(ESC "\\PRN=" + rest);
    std::vector<ScanToken> tokens = scanToEnd();
    ASSERT_GE(tokens.size(), 3u);
    EXPECT_EQ(ACT_ESC_BSL, tokens[0].action);
    EXPECT_EQ("PRN=abc", tokens[1].text);
    EXPECT_EQ(ESC "\\PRN=" + rest, joined(tokens));
    EXPECT_EQ(ACT_EOF_FIRST, tokens.back().action);
}

// Regression: every refill during an unfinished token walked the DFA again
// from the token's start (and so did every NUL inside it), so a token of n
// bytes cost about n * n / 1024 transitions. The walks now resume where the
// last one stopped: over one token they add up to about its length, however
// it arrives (big or tiny reads, "nothing now" between them, NULs inside).
TEST_F(Scan, RescanningALongTokenIsLinear) {
    const size_t big = 200 * 1024;
    std::string prn = ESC "\\PRN=";
    while (prn.size() < big) prn += "abc def ";
    std::string nuls;
    while (nuls.size() < 20 * 1024) nuls += std::string("xyz\0", 4);
    struct Case {
        const char *what;
        int32_t condition;
        std::string input;    // one long token first
        uint32_t readSize;    // most bytes per read (0: as asked)
        bool notNowBetween;   // "nothing now" before every read
        bool raw;             // NULs delivered as they are
        size_t firstLength;   // length of the first token
    } cases[] = {
        {"letters", SC_TEXT, std::string(big, 'a') + " fin", 0, false, false, big},
        {"letters, 7-byte reads, nothing now", SC_TEXT, std::string(20 * 1024, 'a') + " fin", 7, true, false,
         20 * 1024},
        {"unclosed PRN", SC_TEXT, prn, 0, false, false, 2},
        {"NULs in a skipped command", SC_TAG_SKIP, nuls + "\\", 0, false, true, nuls.size() + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rulesReset(ctx, 1);
        rulesEnter(ctx, c.condition);
        std::string source = c.input;
        size_t offset = 0;
        bool notNow = c.notNowBetween;
        if (c.raw) {  // the last case: the buffer keeps reading through rawRead
            ctx->engine->yy_input_fn = rawRead;
            ctx->engine->yy_input_data = &source;
            if (buffer()) yy_init_buffer(ctx->engine, buffer(), rawRead, &source);
        }
        host.readHook = [&](uint8_t *dest, uint32_t *count) -> int32_t {
            if (c.notNowBetween && (notNow = !notNow)) {
                *count = 0;
                return -2;
            }
            size_t n = std::min<size_t>(*count, c.input.size() - offset);
            if (c.readSize) n = std::min<size_t>(n, c.readSize);
            std::memcpy(dest, c.input.data() + offset, n);
            offset += n;
            *count = static_cast<uint32_t>(n);
            return 0;
        };
        uint64_t steps = ctx->engine->yy_prev_steps;
        ScanRecorder rec(ctx);
        for (int calls = 0; calls < 200000; ++calls)
            if (yylex(ctx, &rec) == SCAN_END_INPUT) break;
        steps = ctx->engine->yy_prev_steps - steps;
        ASSERT_FALSE(rec.tokens.empty());
        EXPECT_EQ(c.firstLength, rec.tokens[0].text.size());
        EXPECT_EQ(c.input, joined(rec.tokens));
        EXPECT_EQ(ACT_EOF_FIRST + c.condition, rec.tokens.back().action);
        EXPECT_LE(steps, 2 * c.input.size());
    }
}

// A long token pushed back at the end of the input is matched again from its
// start in the new condition: the walk made over it in the old condition is
// not resumed.
TEST_F(Scan, PushedBackLongTokenIsWalkedAgainInTheNewCondition) {
    host.feed(std::string(5000, 'a'));
    ScanRecorder rec(ctx);
    rec.onToken = [](RulesContext *c, int32_t act) -> int32_t {
        if (act >= ACT_EOF_FIRST) return SCAN_END_INPUT;
        if (rulesCondition(c) == SC_TEXT) {
            yyless(c);
            rulesEnter(c, SC_WORDS);
        }
        return SCAN_CONTINUE;
    };
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
    std::vector<ScanToken> want = {{SC_TEXT, ACT_TOKEN, std::string(5000, 'a'), true},
                                   {SC_WORDS, ACT_WORDS_RUN, std::string(5000, 'a'), true},
                                   {SC_WORDS, ACT_EOF_FIRST + SC_WORDS, "", true}};
    EXPECT_EQ(want, rec.tokens);
}

// ---- failures ---------------------------------------------------------

// Regression: a refused growth lost the area and the scan went on through it.
TEST_F(Scan, GrowthRefusedFailsTheCallAndKeepsTheToken) {
    host.feed(std::string(1000, 'a'));
    ScanRecorder rec(ctx);
    host.notNowAtEnd = true;
    EXPECT_EQ(SCAN_NOT_YET, yylex(ctx, &rec));  // the buffer exists now
    ScanBuffer *b = buffer();
    char *area = b->yy_ch_buf;
    b->yy_is_our_buffer = 0;  // not the engine's: it may not grow
    host.feed(std::string(2000, 'a') + " b");
    host.notNowAtEnd = false;
    EXPECT_EQ(SCAN_FAILED, yylex(ctx, &rec));
    EXPECT_EQ(area, b->yy_ch_buf);
    EXPECT_EQ(SCAN_BUFFER_SIZE, b->yy_buf_size);
    EXPECT_TRUE(rec.tokens.empty());
    b->yy_is_our_buffer = 1;
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));  // usable again, nothing lost
    EXPECT_EQ(std::string(3000, 'a') + " b", joined(rec.tokens));
}

#ifdef KORAVEL_HEAP_WRAP
TEST_F(Scan, HeapRefusalsFailTheCallAndAreRetried) {
    host.feed(std::string(3000, 'a') + " b");
    ScanRecorder rec(ctx);
    heapRefuseSize = SCAN_BUFFER_SIZE + SCAN_END_MARKS + SCAN_READ_SLACK;  // the data area
    heapRefusals = 1;
    EXPECT_EQ(SCAN_FAILED, yylex(ctx, &rec));
    EXPECT_EQ(nullptr, buffer());
    EXPECT_EQ(0, heapRefusals);
    heapRefuseGrowth = true;
    EXPECT_EQ(SCAN_FAILED, yylex(ctx, &rec));
    heapRefuseGrowth = false;
    ASSERT_NE(nullptr, buffer());
    EXPECT_EQ(SCAN_BUFFER_SIZE, buffer()->yy_buf_size);
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
    EXPECT_EQ(std::string(3000, 'a') + " b", joined(rec.tokens));
}
#endif

#ifdef KORAVEL_HEAP_WRAP
// Regression: the bytes past the end marks, read along with a block, were
// left as the heap gave them, at creation and after every growth.
TEST_F(Scan, InputAreaHoldsNoUninitialisedBytes) {
    rulesDestroy(&ctx);
    heapPoison = true;
    ctx = rulesCreate(&services);
    ASSERT_NE(nullptr, ctx);
    rulesReset(ctx, 1);
    host.feed(std::string(5000, 'a') + " b");  // the area grows twice
    ScanRecorder rec(ctx);
    for (int calls = 0; calls < 100; ++calls) {
        int32_t r = yylex(ctx, &rec);
        if (r == SCAN_END_INPUT || r == SCAN_FAILED) break;
    }
    heapPoison = false;
    EXPECT_EQ(std::string(5000, 'a') + " b", joined(rec.tokens));
    const ScanBuffer *b = buffer();
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(4 * SCAN_BUFFER_SIZE, b->yy_buf_size);
    const auto *area = reinterpret_cast<const unsigned char *>(b->yy_ch_buf);
    const int32_t size = b->yy_buf_size + SCAN_END_MARKS + SCAN_READ_SLACK;
    EXPECT_EQ(area + size, std::find(area, area + size, POISON));
    for (int32_t i = b->yy_buf_size + SCAN_END_MARKS; i < size; ++i) EXPECT_EQ(0, area[i]) << i;
}
#endif

// Regression: a refused text buffer at reset left out none, and the next
// write went through it.
TEST_F(Scan, MissingTextBufferIsCreatedAgainOrTheCallFails) {
    host.feed("mot");
    host.failAt = static_cast<long>(host.allocations()) + 1;
    host.failFrom = true;
    rulesReset(ctx, 1);
    EXPECT_EQ(nullptr, ctx->out);
    ScanRecorder rec(ctx);
    EXPECT_EQ(SCAN_FAILED, yylex(ctx, &rec));
    EXPECT_EQ(nullptr, ctx->out);
    host.failAt = 0;
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
    EXPECT_NE(nullptr, ctx->out);
    EXPECT_EQ("mot", joined(rec.tokens));
}

TEST_F(Scan, FailedFlagTurnsTheResultIntoAFailureOnce) {
    host.feed("a b");
    ScanRecorder rec(ctx);
    rec.onToken = [](RulesContext *c, int32_t act) -> int32_t {
        if (act == ACT_TOKEN) c->failed = 1;  // an action had text memory refused
        return act >= ACT_EOF_FIRST ? SCAN_END_INPUT : SCAN_CONTINUE;
    };
    EXPECT_EQ(SCAN_FAILED, yylex(ctx, &rec));
    EXPECT_EQ(0, ctx->failed);
    rec.onToken = nullptr;
    EXPECT_EQ(SCAN_END_INPUT, yylex(ctx, &rec));
}

}  // namespace
