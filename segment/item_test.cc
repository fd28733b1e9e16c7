/*
 * Checks how a chain of marks becomes the list of output items, and what is left in that list when
 * a type is masked out, no allocator is bound or the host refuses an item. The fixture binds an
 * empty list to the test host's allocator before each test; other lists stay unbound or use an
 * allocator that refuses a chosen call. Most tests build marks by hand, run the item functions
 * over them and flatten the result into type and value pairs, checking spans, tail and count
 * separately.
 */
#include "segment/item.h"

#include <vector>

#include "testhost/testmarks.h"
#include "testhost/fixture.h"

namespace {

struct ItemView {
    int32_t type;
    uint32_t value;
    bool operator==(const ItemView &o) const { return type == o.type && value == o.value; }
};

// Has to sit in ItemView's namespace for the test framework to find it, and goes back to decimal
// so that numbers streamed later are not printed in hex.
std::ostream &operator<<(std::ostream &os, const ItemView &v) {
    return os << "{type " << v.type << ", value 0x" << std::hex << v.value << std::dec << "}";
}

// Follows next from the given item, so comparing the result also checks order and length; an empty
// list gives an empty vector.
std::vector<ItemView> viewOf(const OutputItem *item) {
    std::vector<ItemView> out;
    for (; item; item = item->next) out.push_back({item->type, item->value});
    return out;
}

// An item service that refuses exactly one call and otherwise forwards to
// the test host's (which owns and frees the items).
struct RefusingItems {
    HostServices *host;
    int refuse;  // 1-based call to refuse
    int calls;
    // Static because the service is a plain function pointer: the object arrives as the list's
    // data word and must outlive the list's use. The count rises before the comparison, so refused
    // calls count too.
    static OutputItem *KV_CALL alloc(void *data) {
        auto *r = static_cast<RefusingItems *>(data);
        if (++r->calls == r->refuse) return nullptr;
        return hostItemAlloc(r->host);
    }
};

}  // namespace

class ItemTest : public HostTest {
protected:
    void SetUp() override {
        itemListInit(&items);
        itemListBind(&items, reinterpret_cast<KvItemAllocFn>(services.fn[SVC_ITEM_ALLOC]),
                     services.data[SVC_ITEM_ALLOC], services.fn[SVC_ITEM_SPARE],
                     services.data[SVC_ITEM_SPARE]);
    }
    // Tests that need several lists copy this one while it is empty: a copy keeps the binding and
    // the mask but grows its own chain.
    OutputItemList items;
};

TEST_F(ItemTest, TextMessageWithDefaultMask) {
    MarkBuilder b(&services, 8);
    b.add(0, MK_WORD, 0, 2, 2).add(3, MK_WORD, 0, 5, 5);
    ASSERT_EQ(ITEM_ADDED, itemsFromMarks(b.list.head, &items));
    ASSERT_EQ((std::vector<ItemView>{{IT_MESSAGE, 0x00000101}}), viewOf(items.head));
    const OutputItem *m = items.head;
    // Input positions run 5 ahead of output positions here, so mixing up the two would show.
    EXPECT_EQ(int32_t(TEST_BASE + 5), m->inPos);
    EXPECT_EQ(8, m->inLen);
    EXPECT_EQ(int32_t(TEST_BASE), m->outPos);
    EXPECT_EQ(8, m->outLen);
    EXPECT_EQ(nullptr, m->next);
    EXPECT_EQ(1u, items.count);
}

TEST_F(ItemTest, WordItemsWithFullMask) {
    items.typeMask = 0xFFFF;
    MarkBuilder b(&services, 8);
    b.add(3, MK_WORD, 0, 5, 4);
    ASSERT_EQ(ITEM_ADDED, itemsFromMarks(b.list.head, &items));
    ASSERT_EQ((std::vector<ItemView>{{IT_MESSAGE, 0x101}, {IT_WORD, 0x30}}), viewOf(items.head));
    const OutputItem *w = items.head->next;
    EXPECT_EQ(int32_t(TEST_BASE + 5 + 3), w->inPos);
    EXPECT_EQ(5, w->inLen);
    EXPECT_EQ(int32_t(TEST_BASE + 3), w->outPos);
    EXPECT_EQ(4, w->outLen);
    EXPECT_EQ(w, items.tail);
}

// Told that the marks after the first are words, the builder makes what it
// makes from the walk: the message item alone under the default mask, word
// items when the mask asks for them.
TEST_F(ItemTest, KnownWordChainsGiveWhatTheWalkGives) {
    for (uint32_t mask : {DEFAULT_ITEM_MASK, 0xFFFFu}) {
        SCOPED_TRACE(mask);
        MarkBuilder b(&services, 8);
        b.add(0, MK_WORD, 0, 2, 2).add(3, MK_WORD, 0, 5, 5);
        OutputItemList walked = items, told = items;
        walked.typeMask = told.typeMask = mask;
        ASSERT_EQ(ITEM_ADDED, itemsFromMarks(b.list.head, &walked));
        ASSERT_EQ(ITEM_ADDED, itemsFromMarksOf(b.list.head, markKindBit(MK_WORD), &told));
        EXPECT_EQ(viewOf(walked.head), viewOf(told.head));
        EXPECT_EQ(walked.count, told.count);
        // The default mask leaves the message item alone; 0xFFFF adds one item for each of the two
        // words, making 3.
        EXPECT_EQ(mask == DEFAULT_ITEM_MASK ? 1u : 3u, told.count);
    }
}

TEST_F(ItemTest, ItemValues) {
    struct Case {
        const char *name;
        std::vector<std::pair<int32_t, intptr_t>> marks;  // kind, value after the segment mark
        // False starts the walk after the segment mark, so the first listed mark leads the chain.
        bool segment;
        std::vector<ItemView> expected;
    };
    // RATE, PIT and S carry an ASCII digit in the upper half, so 5 gives 0x0035, while VOL carries
    // the number itself, 7 giving 0x0007. SPK is merged into the message flags: 0x20003 puts its 2
    // in bits 16 to 23 and its 3 in bits 24 to 31, above 0x0101, which gives 0x03020101.
    const Case cases[] = {
        {"RATE=5 and bookmark 12", {{MK_RATE, 5}, {MK_MRK, 12}}, true,
         {{IT_MESSAGE, 0x101}, {IT_PARAM, 0x00350004}, {IT_BOOKMARK, 12}}},
        {"VOL=7 as a number", {{MK_VOL, 7}}, true, {{IT_MESSAGE, 0x101}, {IT_PARAM, 0x00070001}}},
        {"PIT=3 and S=2 as digits", {{MK_PIT, 3}, {MK_S, 2}}, true,
         {{IT_MESSAGE, 0x101}, {IT_PARAM, 0x00330002}, {IT_PARAM, 0x00320008}}},
        {"CHR=WHISPER", {{MK_CHR, 8}}, true, {{IT_MESSAGE, 0x101}, {IT_PARAM, 0x00030010}}},
        {"CHR=COMPUTER", {{MK_CHR, 2}}, true, {{IT_MESSAGE, 0x101}, {IT_PARAM, 0x00050010}}},
        {"SPK=F3 in the flags", {{MK_SPK, 0x20003}}, true, {{IT_MESSAGE, 0x03020101}}},
        {"SPK=M9 in the flags", {{MK_SPK, 0x10009}}, true, {{IT_MESSAGE, 0x09010101}}},
        {"wait 0", {{MK_WAIT, 0}}, true, {{IT_MESSAGE, 0x101}, {IT_WAIT, 0x30}}},
        {"pause of all 32 bits", {{MK_PAU, 10000000}}, true, {{IT_MESSAGE, 0x101}, {IT_PAUSE, 10000000}}},
        {"bookmark of all 32 bits", {{MK_MRK, intptr_t(0xFFFFFFFFu)}}, true,
         {{IT_MESSAGE, 0x101}, {IT_BOOKMARK, 0xFFFFFFFFu}}},
        {"in-text marks make no item", {{MK_SCAN_MODE, 32}, {MK_QUOTE, 0}, {MK_SPELL, 1}, {MK_P, 2}},
         true, {{IT_MESSAGE, 0x101}}},
        {"tone 12 alone", {{MK_TONE, 12}}, false, {{IT_MESSAGE, 0x6320}}},
        {"beep 3 alone", {{MK_BEEP, 3}}, false, {{IT_MESSAGE, 0x3310}}},
        {"reset alone", {{MK_RST, 0}}, false, {{IT_MESSAGE, 0x80}}},
        {"ART alone", {{MK_ART, 'P'}}, false, {{IT_MESSAGE, 0x40}}},
        {"PP alone", {{MK_PP, 0}}, false, {{IT_MESSAGE, 0x02}}},
        {"stand-alone: nothing after it is converted", {{MK_SPELL, 1}, {MK_BEEP, 0}, {MK_MRK, 1}},
         false, {{IT_MESSAGE, 0x3010}}},
        {"no segment mark: no message item", {{MK_WORD, 0}, {MK_MRK, 4}}, false, {{IT_BOOKMARK, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OutputItemList list = items;
        MarkBuilder b(&services, 4);
        // The marks share offset 1, input length 3 and output length 0, so the span checks below
        // hold whichever of them made the message item.
        for (const auto &km : c.marks) b.add(1, km.first, km.second, 3, 0);
        Mark *first = c.segment ? b.list.head : b.list.head->next;
        int32_t r = itemsFromMarks(first, &list);
        // Without a message item the result is ITEM_REFUSED even when events were appended, as in
        // the last case, where bookmark 4 is in the list.
        EXPECT_EQ(c.expected.front().type == IT_MESSAGE ? ITEM_ADDED : ITEM_REFUSED, r);
        EXPECT_EQ(c.expected, viewOf(list.head));
        EXPECT_EQ(c.expected.size(), list.count);
        if (!c.segment && list.head && list.head->type == IT_MESSAGE) {
            // A stand-alone message takes the spans of its command.
            EXPECT_EQ(int32_t(TEST_BASE + 5 + 1), list.head->inPos);
            EXPECT_EQ(3, list.head->inLen);
            EXPECT_EQ(int32_t(TEST_BASE + 1), list.head->outPos);
        }
    }
}

TEST_F(ItemTest, MaskAndMissingService) {
    // Every field is set, whatever the host's service left in the item.
    ASSERT_EQ(ITEM_ADDED, itemAppend(&items, IT_WAIT, 4, 5, 0x12345));
    const OutputItem *w = items.head;
    EXPECT_EQ(IT_WAIT, w->type);
    // A wait keeps only the low 16 bits of its value, unlike the pauses and bookmarks above.
    EXPECT_EQ(0x2345u, w->value);
    EXPECT_EQ(0, w->outPos);
    EXPECT_EQ(0, w->outLen);
    EXPECT_EQ(nullptr, w->next);
    size_t made = host.itemsAllocated();
    EXPECT_EQ(ITEM_MASKED, itemAppend(&items, IT_WORD, 0, 0, 0));  // masked out by default
    EXPECT_EQ(made, host.itemsAllocated());
    ASSERT_EQ(ITEM_ADDED, itemPrependMessage(&items, 1, 2, 0x101));
    EXPECT_EQ(IT_MESSAGE, items.head->type);
    // Prepending must leave tail on the old last item, or a later append would link in the wrong
    // place.
    EXPECT_EQ(w, items.tail);
    EXPECT_EQ(2u, items.count);

    OutputItemList unbound;
    itemListInit(&unbound);
    EXPECT_EQ(0xFFF9u, unbound.typeMask);
    // The default mask lets bookmarks through, so this refusal comes from the missing allocator.
    EXPECT_EQ(ITEM_REFUSED, itemAppend(&unbound, IT_BOOKMARK, 0, 0, 1));
    EXPECT_EQ(ITEM_REFUSED, itemPrependMessage(&unbound, 0, 0, 0x101));
    EXPECT_EQ(nullptr, unbound.head);
}

// A refused event item left the message without its message item, so
// the host's first item was an event.
TEST_F(ItemTest, RefusedEventItemStillGetsTheMessageItem) {
    // Call 1 makes bookmark 1; call 2, for bookmark 2, is refused and ends the walk before
    // bookmark 3. The message item is allocated after that and goes in front.
    RefusingItems refusing{&services, 2, 0};
    OutputItemList list;
    itemListInit(&list);
    itemListBind(&list, &RefusingItems::alloc, &refusing, nullptr, nullptr);
    MarkBuilder b(&services, 4);
    b.add(1, MK_MRK, 1).add(2, MK_MRK, 2).add(3, MK_MRK, 3);
    EXPECT_EQ(ITEM_REFUSED, itemsFromMarks(b.list.head, &list));
    EXPECT_EQ((std::vector<ItemView>{{IT_MESSAGE, 0x101}, {IT_BOOKMARK, 1}}), viewOf(list.head));
    EXPECT_EQ(int32_t(TEST_BASE), list.head->outPos);
}
