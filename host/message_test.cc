// message_test.cc - the message driver on hand-built instances: the block
// rules, the guards, and cutting from a waiting pending text.
#include "host/message.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/instance.h"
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
        markAppend(&inst.marks, &inst.host, MK_SEGMENT, 0, static_cast<int32_t>(text.size()), 0,
                   static_cast<int32_t>(text.size()), 0);
    }
    TpInstance inst;
    MessageBlock block;
    OutputItem *items = nullptr;
};

// F16: a request without a block or an items pointer used to dereference it.
TEST_F(MessageTest, MissingBlockOrItemsIsRefused) {
    EXPECT_EQ(MSG_FAILED, msgRequest(&inst, nullptr, &items));
    EXPECT_EQ(MSG_FAILED, msgRequest(&inst, &block, nullptr));
    EXPECT_EQ(ST_TEXT, inst.state);
    EXPECT_EQ(0, block.used);
}

TEST_F(MessageTest, UnusableBlocksAreRefusedBeforeAttaching) {
    std::vector<uint8_t> shortBuffer(MSG_BUFFER_SIZE - 1);
    struct Case {
        const char *name;
        int16_t slots;
        int entry;  // entry given a host buffer of 1279 bytes, or -1
    };
    for (const Case &c : {Case{"one slot", 1, -1}, Case{"short text buffer", 2, 0},
                          Case{"short count buffer", 2, 1}}) {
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
        EXPECT_EQ(0, block.used);
        EXPECT_EQ(1u, host.outstanding());  // only the settings record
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

// F20: text waiting without its anchor mark used to send chunkNext to a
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

// F10: 300 items at one position used to wrap the count to 44.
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

}  // namespace
