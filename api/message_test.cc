// message_test.cc - the message driver on hand-built instances: the block
// rules, the guards, and cutting from a waiting pending text.
#include "api/message.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/instance.h"
#include "base/textbuf.h"
#include "rules/actions.h"
#include "rules/context.h"
#include "testhost/fixture.h"

namespace {

class MessageTest : public HostTest {
protected:
    // An instance in ST_TEXT with no scanner: every request here is answered
    // before a scan would be needed.
    void SetUp() override {
        std::memset(&inst, 0, sizeof inst);
        inst.state = ST_TEXT;
        inst.host = services;
        inst.settings = settingsCreate(&inst.host);
        markListInit(&inst.marks);
        std::memset(&block, 0, sizeof block);
        block.slots = 2;
    }
    void TearDown() override {
        hostRelease(&inst.host, inst.pendingText);
        markListClear(&inst.marks, &inst.host);
        settingsDestroy(&inst.settings);
        host.freeAttached(&block);
        host.freeItems();
        HostTest::TearDown();
    }
    // Pending text waiting to be cut, its anchor at outPos 0.
    void pending(const std::string &text) {
        inst.pendingText = static_cast<char *>(hostAlloc(&inst.host, static_cast<uint32_t>(text.size() + 1)));
        std::memcpy(inst.pendingText, text.c_str(), text.size() + 1);
        markAppend(&inst.marks, &inst.host, MK_ANCHOR, 0, static_cast<int32_t>(text.size()), 0,
                   static_cast<int32_t>(text.size()), 0);
    }
    Instance inst;
    MessageBlock block;
    OutputItem *items = nullptr;
};

// A request without a block or an items pointer used to dereference it.
TEST_F(MessageTest, MissingBlockOrItemsIsRefused) {
    EXPECT_EQ(MSG_FAILED, msgRequest(&inst, nullptr, &items));
    EXPECT_EQ(MSG_FAILED, msgRequest(&inst, &block, nullptr));
    EXPECT_EQ(ST_TEXT, inst.state);
    EXPECT_EQ(0, block.used);
}

// Entries are taken in order: a short host buffer fails the request, and a
// buffer attached to an entry before it stays attached and counted (it used
// to be refused before anything was attached, unlike what hosts expect).
TEST_F(MessageTest, UnusableBlocksAreRefusedEntryByEntry) {
    std::vector<uint8_t> shortBuffer(MSG_BUFFER_SIZE - 1);
    struct Case {
        const char *name;
        int16_t slots;
        int entry;       // entry given a host buffer of 1279 bytes, or -1
        uint16_t used;   // buffers attached when the request has failed
    };
    for (const Case &c : {Case{"one slot", 1, -1, 0}, Case{"short text buffer", 2, 0, 0},
                          Case{"short count buffer", 2, 1, 1}}) {
        SCOPED_TRACE(c.name);
        std::memset(&block, 0, sizeof block);
        block.slots = c.slots;
        if (c.entry >= 0) {
            block.entries[c.entry].data = shortBuffer.data();
            block.entries[c.entry].size = MSG_BUFFER_SIZE - 1;
        }
        items = reinterpret_cast<OutputItem *>(&block);  // must be cleared
        EXPECT_EQ(MSG_FAILED, msgRequest(&inst, &block, &items));
        EXPECT_EQ(nullptr, items);
        EXPECT_EQ(c.used, block.used);
        EXPECT_EQ(1u + c.used, host.outstanding());  // the settings record and the buffer
        if (c.used) {
            EXPECT_EQ(static_cast<uint32_t>(MSG_BUFFER_SIZE), block.entries[0].size);
            EXPECT_EQ(shortBuffer.data(), block.entries[1].data);  // the host's, untouched
            block.entries[1].data = nullptr;
            host.freeAttached(&block);
        }
    }
    std::memset(&block, 0, sizeof block);
}

TEST_F(MessageTest, RefusedBufferKeepsEarlierAttachment) {
    block.slots = 2;
    host.failAt = static_cast<long>(host.allocations()) + 2;  // the count buffer
    EXPECT_EQ(MSG_FAILED, msgRequest(&inst, &block, &items));
    EXPECT_EQ(1, block.used);
    EXPECT_NE(nullptr, block.entries[0].data);
    EXPECT_EQ(static_cast<uint32_t>(MSG_BUFFER_SIZE), block.entries[0].size);
    EXPECT_EQ(nullptr, block.entries[1].data);
}

// Text waiting without its anchor mark used to send chunkNext to a
// missing anchor.
TEST_F(MessageTest, TextWithoutAnchorFails) {
    inst.pendingText = static_cast<char *>(hostAlloc(&inst.host, 4));
    std::memcpy(inst.pendingText, "abc", 4);
    uint8_t text[MSG_BUFFER_SIZE], counts[MSG_BUFFER_SIZE];
    MessageFrame frame = {{text, counts}, 2, MSG_BUFFER_SIZE, 1, 0};
    EXPECT_EQ(MSG_FAILED, msgProduce(&inst, &frame, &items));
    EXPECT_EQ(nullptr, items);
}

TEST_F(MessageTest, WaitingTextIsCutWithoutScanning) {
    pending("Il part. Elle reste.");
    ASSERT_EQ(MSG_DELIVERED, msgRequest(&inst, &block, &items));
    ASSERT_EQ(20u, block.entries[0].size);
    EXPECT_EQ(20u, block.entries[1].size);
    EXPECT_EQ(2, block.used);
    EXPECT_EQ("Il part. Elle reste.", std::string(reinterpret_cast<char *>(block.entries[0].data), 20));
    ASSERT_NE(nullptr, items);
    EXPECT_EQ(IT_MESSAGE, items->type);
    EXPECT_EQ(0x00000101u, items->value);
    EXPECT_EQ(1, block.entries[1].data[0]);
    EXPECT_EQ(nullptr, inst.marks.head);
    EXPECT_EQ(20u, inst.readPos);
}

// 300 items at one position used to wrap the count to 44.
TEST_F(MessageTest, CountsSaturate) {
    pending("ab");
    for (int i = 0; i < 300; ++i) markAppend(&inst.marks, &inst.host, MK_MRK, 0, 0, 1, 0, i);
    ASSERT_EQ(MSG_DELIVERED, msgRequest(&inst, &block, &items));
    ASSERT_EQ(2u, block.entries[0].size);
    int n = 0;
    for (const OutputItem *t = items; t; t = t->next) ++n;
    EXPECT_EQ(301, n);
    EXPECT_EQ(1, block.entries[1].data[0]);
    EXPECT_EQ(255, block.entries[1].data[1]);
}

// ---- Pieces from a scripted scanner -----------------------------------------
//
// A real instance whose scanner runs a scripted dispatch: every action the
// engine asks for (with no input, the end-of-input action) hands over the
// next piece of the script as the rule actions would.

struct ScriptMark {
    int32_t kind;
    uint32_t offset;  // from the piece's segment mark
    intptr_t value;
};

struct ScriptPiece {
    std::string text;
    std::vector<ScriptMark> marks;
    bool atInput;    // ended by an end-of-input action
    int32_t result;  // what yylex answers
};

struct Script {
    std::vector<ScriptPiece> pieces;
    size_t next = 0;
};

Script *script;  // the script of the running test

int32_t scriptDispatch(void *user, int32_t) {
    RulesContext *ctx = static_cast<RulesContext *>(user);
    RulesOutput *out = ctx->piece;
    ScriptPiece end = {"", {}, true, SCAN_END_INPUT};
    const ScriptPiece &p = script->next < script->pieces.size() ? script->pieces[script->next++] : end;
    if (p.result == SCAN_FAILED) return SCAN_FAILED;
    tbAppend(ctx->out, p.text.c_str());
    ctx->outCount += static_cast<uint32_t>(p.text.size());
    uint32_t base = ctx->doneMarks.head ? ctx->doneMarks.head->outPos : 0;
    for (const ScriptMark &m : p.marks)  // counted in the piece's tally, as the actions' marks are
        if (markAppend(&ctx->doneMarks, ctx->host, m.kind, 0, 0, base + m.offset, 0, m.value) == 0)
            rulesTallyAdd(&ctx->doneTally, m.kind);
    rulesCloseAnchor(ctx);
    ctx->endedAtInput = p.atInput ? 1 : 0;
    rulesHandOver(ctx, out);
    return p.result;
}

class ScriptedTest : public HostTest {
protected:
    void SetUp() override {
        script = &plan;
        inst = instCreate(host.functions(), host.data(), host.count);
        ASSERT_NE(nullptr, inst);
        std::memset(&block, 0, sizeof block);
        block.slots = 2;
    }
    void TearDown() override {
        instDestroy(&inst);
        host.freeAttached(&block);
        host.freeItems();
        script = nullptr;
        HostTest::TearDown();
    }
    // One request; the text delivered (empty for a result other than 0).
    int32_t request(std::string *text = nullptr) {
        for (MessageEntry &e : block.entries)
            if (e.data) e.size = MSG_BUFFER_SIZE;
        if (inst->state == ST_READY) {
            // the text begins (full reset) before the scripted scanner is installed
            inst->state = ST_TEXT;
            instBeginText(inst);
        }
        inst->scan->engine->dispatch = &scriptDispatch;
        int32_t r = msgRequest(inst, &block, &items);
        if (text) text->assign(r == MSG_DELIVERED && block.entries[0].data
                                   ? std::string(reinterpret_cast<char *>(block.entries[0].data), block.entries[0].size)
                                   : std::string());
        return r;
    }
    Script plan;
    Instance *inst = nullptr;
    MessageBlock block;
    OutputItem *items = nullptr;
};

TEST_F(ScriptedTest, MarksBeyondThePieceGetSpaces) {
    plan.pieces = {{"0123456789", {{MK_MRK, 15, 1}}, false, SCAN_SENTENCE},
                   {"0123456789", {{MK_MRK, 10, 2}}, false, SCAN_SENTENCE}};
    std::string text;
    ASSERT_EQ(MSG_DELIVERED, request(&text));
    EXPECT_EQ("0123456789      ", text);  // 6 spaces: the mark sits on the last
    ASSERT_NE(nullptr, items);
    ASSERT_NE(nullptr, items->next);
    EXPECT_EQ(15, items->next->outPos - items->outPos);
    EXPECT_EQ(1, block.entries[1].data[15]);
    ASSERT_EQ(MSG_DELIVERED, request(&text));
    EXPECT_EQ("0123456789 ", text);
    EXPECT_EQ(MSG_TEXT_END, request());
    EXPECT_EQ(ST_READY, inst->state);
}

// An empty piece that did not end at the input ended the text.
TEST_F(ScriptedTest, EmptyPieceInsideTheTextScansOn) {
    plan.pieces = {{"", {{MK_WORD, 0, 0}}, false, SCAN_SENTENCE},
                   {"", {}, false, SCAN_SENTENCE},
                   {"Elle reste.", {}, false, SCAN_SENTENCE}};
    std::string text;
    ASSERT_EQ(MSG_DELIVERED, request(&text));
    EXPECT_EQ("Elle reste.", text);
    EXPECT_EQ(3u, plan.next) << "both empty pieces were passed over in one request";
    EXPECT_EQ(MSG_TEXT_END, request());
}

// The events of an empty piece inside the text go out as a message
// without text, and the text goes on.
TEST_F(ScriptedTest, EventsOfAnEmptyPieceGoOutWithoutText) {
    plan.pieces = {{"", {{MK_MRK, 0, 42}}, false, SCAN_SENTENCE}, {"Fin.", {}, false, SCAN_SENTENCE}};
    ASSERT_EQ(MSG_DELIVERED, request());
    EXPECT_EQ(0u, block.entries[0].size);
    EXPECT_EQ(0, block.used) << "buffers attached for a message without text go back";
    ASSERT_NE(nullptr, items);
    const OutputItem *t = items;
    while (t && t->type != IT_BOOKMARK) t = t->next;
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(42u, t->value);
    EXPECT_EQ(ST_TEXT, inst->state);
    std::string text;
    ASSERT_EQ(MSG_DELIVERED, request(&text));
    EXPECT_EQ("Fin.", text);
    EXPECT_EQ(MSG_TEXT_END, request());
}

TEST_F(ScriptedTest, EndOfInputWithMarksOnlyGivesFinalItems) {
    ASSERT_EQ(SETTINGS_SET, settingsSetItemMask(inst->settings, 0xFFFF));
    plan.pieces = {{"", {{MK_WORD, 0, 0}}, true, SCAN_END_INPUT}};
    ASSERT_EQ(MSG_FINAL_ITEMS, request());
    ASSERT_NE(nullptr, items);
    EXPECT_EQ(IT_WORD, items->type);  // no message item: the chain has no segment mark
    EXPECT_EQ(ST_TEXT_DONE, inst->state);
    EXPECT_EQ(0, block.used);
    items = nullptr;
    EXPECT_EQ(MSG_TEXT_END, request());
    EXPECT_EQ(nullptr, items);
    EXPECT_EQ(ST_READY, inst->state);
}

// A scanner that ran out of memory was taken for the end of the text.
TEST_F(ScriptedTest, ScannerFailureIsNotTheEnd) {
    plan.pieces = {{"", {}, false, SCAN_FAILED}, {"Encore.", {}, false, SCAN_SENTENCE}};
    EXPECT_EQ(MSG_FAILED, request());
    EXPECT_EQ(ST_TEXT, inst->state);
    std::string text;
    ASSERT_EQ(MSG_DELIVERED, request(&text));
    EXPECT_EQ("Encore.", text);
}

}  // namespace
