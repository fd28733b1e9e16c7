// item.h - the output items the host receives with each message.
#ifndef KORAVEL_SEGMENT_ITEM_H
#define KORAVEL_SEGMENT_ITEM_H

#include <cstdint>

#include "koravel.h"

struct Mark;

// The item types a host gets unless it sets a mask: every bit below IT_END
// but IT_WORD and bit 2 (so messages, bookmarks, parameters, pauses, waits).
constexpr uint32_t DEFAULT_ITEM_MASK = 0xFFF9;

struct OutputItemList {
    OutputItem *head;      // first item
    OutputItem *tail;      // last item
    uint32_t count;        // number of items
    uint32_t typeMask;     // item types the host wants
    KvItemAllocFn alloc;   // the host's SVC_ITEM_ALLOC
    void *allocData;       // its data word
    KvService spare;       // SVC_ITEM_SPARE, stored and never called
    void *spareData;       // its data word
};

// Results of the item functions.
enum ItemResult : int32_t {
    ITEM_ADDED = 300,    // the item (or all of them) went into the list
    ITEM_MASKED = 301,   // the type is masked out: nothing was asked of the host
    ITEM_REFUSED = 302,  // no service, or the host refused an item
};

// Inline: every message makes a list.
inline OutputItemList *itemListInit(OutputItemList *list) {
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
    list->typeMask = DEFAULT_ITEM_MASK;
    list->alloc = nullptr;
    list->allocData = nullptr;
    list->spare = nullptr;
    list->spareData = nullptr;
    return list;
}

inline OutputItemList *itemListBind(OutputItemList *list, KvItemAllocFn alloc, void *allocData,
                                    KvService spare, void *spareData) {
    list->alloc = alloc;
    list->allocData = allocData;
    list->spare = spare;
    list->spareData = spareData;
    return list;
}
// An ItemResult.
int32_t itemAppend(OutputItemList *list, int32_t type, int32_t inPos, int32_t inLen,
                   uint32_t value);
int32_t itemAppendParam(OutputItemList *list, int32_t inPos, int32_t inLen, uint32_t value);
// ITEM_ADDED or ITEM_REFUSED.
int32_t itemPrependMessage(OutputItemList *list, int32_t inPos, int32_t inLen, uint32_t flags);
// The items of a message's marks, its message item first: ITEM_ADDED, or
// ITEM_REFUSED when an item was refused (those made stay in the list).
int32_t itemsFromMarks(Mark *first, OutputItemList *list);
// itemsFromMarks for a chain whose marks after the first are of the kinds in
// kinds (markKindBit of each; all bits when not known): when none of them
// can make an item, only the first mark is looked at.
int32_t itemsFromMarksOf(Mark *first, uint32_t kinds, OutputItemList *list);
// Appends the IT_END item of a text message: value reason (KvEndReason), at
// the end of the message item's input span and outLength bytes after its
// output position (the length of the text the host receives), lengths 0.
// 0; -2 type masked out; -1 no service or allocation refused.
int32_t itemAppendEnd(OutputItemList *list, const OutputItem *message, uint32_t outLength,
                      uint32_t reason);

#endif
