#include "base/mark.h"

#include <cstring>

#include "testhost/fixture.h"

using MarkTest = HostTest;

TEST_F(MarkTest, AppendLinksHeadAndTail) {
    MarkList list;
    markListInit(&list);
    ASSERT_EQ(0, markAppend(&list, &services, MK_WORD, 1, 2, 3, 4, 0));
    EXPECT_EQ(list.head, list.tail);
    ASSERT_EQ(0, markAppend(&list, &services, MK_MRK, 5, 6, 7, 8, 0xFFFFFFFFu));
    EXPECT_EQ(list.head->next, list.tail);
    EXPECT_EQ(nullptr, list.tail->next);
    EXPECT_EQ(0xFFFFFFFFu, static_cast<uint32_t>(list.tail->value));
    markListClear(&list, &services);
    EXPECT_EQ(nullptr, list.head);
    EXPECT_EQ(nullptr, list.tail);
    ASSERT_EQ(0, markAppend(&list, &services, MK_WORD, 0, 0, 0, 0, 0));
    markListClear(&list, &services);
}

TEST_F(MarkTest, ReleasesNamesOfTextNameMarks) {
    MarkList list;
    markListInit(&list);
    char *name = static_cast<char *>(hostAlloc(&services, 5));
    std::memcpy(name, "voix", 5);
    ASSERT_EQ(0, markAppend(&list, &services, MK_PP, 0, 0, 0, 0, reinterpret_cast<intptr_t>(name)));
    ASSERT_EQ(0, markAppend(&list, &services, MK_PP, 0, 0, 0, 0, 0));  // a refused name copy
    EXPECT_EQ(2u, host.outstanding());  // the name and one block of marks
    markChainRelease(list.head, &services);
    markChainRelease(nullptr, &services);
}

TEST_F(MarkTest, RefusedAllocationLeavesListUnchanged) {
    MarkList list;
    markListInit(&list);
    host.failAt = static_cast<long>(host.allocations()) + 1;  // the first block of marks
    EXPECT_EQ(-1, markAppend(&list, &services, MK_WORD, 0, 0, 0, 0, 0));
    EXPECT_EQ(nullptr, list.head);
}

// A chain goes back to the free cells as it is linked: given back in parts,
// counted or walked, its cells are handed out again before a new block is
// asked for, and the block goes back with the last mark out.
TEST_F(MarkTest, ChainsGoBackToTheFreeCellsAsTheyAre) {
    MarkList kept, list;
    markListInit(&kept);
    markListInit(&list);
    ASSERT_EQ(0, markAppend(&kept, &services, MK_WORD, 0, 0, 0, 0, 0));  // holds the block
    for (int i = 0; i < 10; ++i) ASSERT_EQ(0, markAppend(&list, &services, MK_WORD, 0, 0, 0, 0, 0));
    size_t blocks = host.allocations();
    Mark *first = list.head;
    Mark *fourth = first->next->next->next;
    Mark *rest = fourth->next;
    fourth->next = nullptr;
    markChainReleaseKnown(first, fourth, 4, &services);  // four marks, counted
    markChainRelease(rest, &services);                  // six, walked
    EXPECT_EQ(1u, host.outstanding());
    markListInit(&list);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(0, markAppend(&list, &services, MK_MRK, 0, 0, 0, 0, i));
    EXPECT_EQ(blocks, host.allocations());  // all from the free cells
    markChainReleaseKnown(list.head, list.tail, 10, &services);
    EXPECT_EQ(1u, host.outstanding());
    markListClear(&kept, &services);
    EXPECT_EQ(0u, host.outstanding());
}
