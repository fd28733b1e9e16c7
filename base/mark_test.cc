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
    EXPECT_EQ(3u, host.outstanding());
    markChainRelease(list.head, &services);
    markChainRelease(nullptr, &services);
}

TEST_F(MarkTest, RefusedAllocationLeavesListUnchanged) {
    MarkList list;
    markListInit(&list);
    host.failAt = static_cast<long>(host.allocations()) + 1;
    EXPECT_EQ(-1, markAppend(&list, &services, MK_WORD, 0, 0, 0, 0, 0));
    EXPECT_EQ(nullptr, list.head);
}
