// item.h - the output items the host receives with each message.
#ifndef KORAVEL_SEGMENT_ITEM_H
#define KORAVEL_SEGMENT_ITEM_H

#include <cstdint>

#include "koravel.h"

struct Mark;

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

OutputItemList *itemListInit(OutputItemList *list);
OutputItemList *itemListBind(OutputItemList *list, KvItemAllocFn alloc, void *allocData,
                             KvService spare, void *spareData);
// 0; -2 type masked out; -1 no service or allocation refused.
int32_t itemAppend(OutputItemList *list, int32_t type, int32_t inPos, int32_t inLen,
                   uint32_t value);
int32_t itemAppendParam(OutputItemList *list, int32_t inPos, int32_t inLen, uint32_t value);
int32_t itemPrependMessage(OutputItemList *list, int32_t inPos, int32_t inLen, uint32_t flags);
int32_t itemsFromMarks(Mark *first, OutputItemList *list);
// Appends the IT_END item of a text message: value reason (KvEndReason), at
// the end of the message item's input span and outLength bytes after its
// output position (the length of the text the host receives), lengths 0.
// 0; -2 type masked out; -1 no service or allocation refused.
int32_t itemAppendEnd(OutputItemList *list, const OutputItem *message, uint32_t outLength,
                      uint32_t reason);

#endif
