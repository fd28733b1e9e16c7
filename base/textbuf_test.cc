/*
 * Checks the growable text buffer through its public calls and by looking straight into its
 * record, with memory from the fixture's host. The tests follow a buffer from creation through
 * growth, reading, compaction and refusal to the moving of text between two buffers. A test that
 * needs a refusal arms the host just before the append under test, so the earlier allocations
 * still succeed.
 */
#include "base/textbuf.h"

#include <string>

#include "testhost/fixture.h"

using TextBufferTest = HostTest;

TEST_F(TextBufferTest, GrowsInSteps) {
    TextBuffer *b = tbCreate(&services);
    ASSERT_NE(nullptr, b);
    EXPECT_TRUE(tbAtEnd(b));
    EXPECT_EQ(0, tbRemaining(b));
    // Even an empty append needs room for the NUL, so it takes the first 256-byte step.
    ASSERT_TRUE(tbAppend(b, ""));
    EXPECT_EQ(256, b->capacity);
    EXPECT_TRUE(tbAtEnd(b));
    // 255 bytes and the NUL fill the 256 exactly; one more byte must grow the block to 512.
    ASSERT_TRUE(tbAppend(b, std::string(255, 'a').c_str()));
    EXPECT_EQ(256, b->capacity);
    ASSERT_TRUE(tbAppend(b, "b"));
    EXPECT_EQ(512, b->capacity);
    EXPECT_EQ(256, tbRemaining(b));
    tbDestroy(&b);
    EXPECT_EQ(nullptr, b);
}

TEST_F(TextBufferTest, ReadThenAppendCompacts) {
    TextBuffer *b = tbCreate(&services);
    ASSERT_TRUE(tbAppend(b, std::string(300, 'x').c_str()));
    char out[400];
    EXPECT_EQ(10, tbRead(b, out, 10));
    // A read position other than 0 sends this append through compaction: the 290 unread bytes move
    // to the front and 'y' lands at index 290.
    ASSERT_TRUE(tbAppend(b, "y"));
    EXPECT_EQ(0, b->pos);
    EXPECT_EQ(291, tbRemaining(b));
    EXPECT_EQ(512, b->capacity);  // no growth needed
    EXPECT_EQ('y', b->text[290]);
    EXPECT_EQ(291, tbRead(b, out, 400));  // only what is unread
    EXPECT_TRUE(tbAtEnd(b));
    tbDestroy(&b);
}

TEST_F(TextBufferTest, LimitAndRefusedMemoryKeepText) {
    TextBuffer *b = tbCreate(&services);
    std::string big(TB_MAX_TEXT, 'z');
    ASSERT_TRUE(tbAppend(b, big.c_str()));
    EXPECT_FALSE(tbAppend(b, "!"));
    EXPECT_EQ(TB_MAX_TEXT, tbRemaining(b));
    tbDestroy(&b);

    b = tbCreate(&services);
    ASSERT_TRUE(tbAppend(b, "abc"));
    // Refuses the next allocation; 3 + 400 bytes and a NUL pass 256, so the append has to ask for
    // memory.
    host.failAt = static_cast<long>(host.allocations()) + 1;
    EXPECT_FALSE(tbAppend(b, std::string(400, 'q').c_str()));
    EXPECT_STREQ("abc", b->text);
    tbDestroy(&b);
}

TEST_F(TextBufferTest, AppendBufferMovesUnreadText) {
    TextBuffer *a = tbCreate(&services);
    TextBuffer *b = tbCreate(&services);
    ASSERT_TRUE(tbAppend(a, "Il "));
    ASSERT_TRUE(tbAppend(b, "part."));
    char skip;
    tbRead(b, &skip, 1);
    ASSERT_TRUE(tbAppendBuffer(a, b));
    EXPECT_STREQ("Il art.", a->text);
    EXPECT_TRUE(tbAtEnd(b));
    // A refused append leaves the source unread.
    ASSERT_TRUE(tbAppend(b, std::string(600, 'w').c_str()));
    host.failAt = static_cast<long>(host.allocations()) + 1;
    EXPECT_FALSE(tbAppendBuffer(a, b));
    EXPECT_EQ(600, tbRemaining(b));
    tbDestroy(&a);
    tbDestroy(&b);
}

// Into an empty buffer with memory of its own, a whole source goes by
// trading blocks; either way the source ends with nothing unread but its last
// byte still there, and both buffers take further text as before.
TEST_F(TextBufferTest, AppendBufferIntoAnEmptyBlockTradesBlocks) {
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        TextBuffer *a = tbCreate(&services);
        TextBuffer *b = tbCreate(&services);
        ASSERT_TRUE(tbAppend(a, empty ? "x" : "Il "));
        // Taking the block and adopting it again leaves a empty but with its 256 bytes, which a
        // new buffer would not have.
        if (empty) tbAdopt(a, tbTake(a), 256);
        ASSERT_TRUE(tbAppend(b, "part, "));
        const char *before = b->text;
        ASSERT_TRUE(tbAppendBuffer(a, b));
        EXPECT_STREQ(empty ? "part, " : "Il part, ", a->text);
        // The address tells a trade from a copy: only after a trade does a hold the block b had.
        EXPECT_EQ(empty, a->text == before);
        EXPECT_TRUE(tbAtEnd(b));
        ASSERT_GT(b->length, 0);
        EXPECT_EQ(' ', b->text[b->length - 1]);
        // The kept last byte counts as read, so this append drops it and b holds the new text
        // alone.
        ASSERT_TRUE(tbAppend(b, "dit-il."));
        EXPECT_STREQ("dit-il.", b->text);
        ASSERT_TRUE(tbAppend(a, "dit-elle."));
        EXPECT_STREQ(empty ? "part, dit-elle." : "Il part, dit-elle.", a->text);
        tbDestroy(&a);
        tbDestroy(&b);
    }
}

TEST_F(TextBufferTest, CreateNeedsMemoryServices) {
    services.fn[SVC_REALLOC] = nullptr;
    EXPECT_EQ(nullptr, tbCreate(&services));
    EXPECT_EQ(nullptr, tbCreate(nullptr));
}
