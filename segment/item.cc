// item.cc - building the host's output items from a message's mark chain.
//
// The items come from the host's item service and belong to the host at
// once; the builder only links them and never releases one. Every field of
// every item is set here, whatever the host's service left in it.
#include "segment/item.h"

#include <iterator>

#include "base/mark.h"

namespace {

// ORDER MK_CHR VALUES: the host's character code for NORMAL, CALM, COMPUTER,
// EXCITED, LOUD, MONOTONE, NOPROSODY, SINGING, WHISPER.
constexpr uint8_t kCharacterCode[] = {0, 1, 5, 6, 8, 2, 4, 7, 3};
static_assert(std::size(kCharacterCode) == 9, "one code per character name");

OutputItem *newItem(OutputItemList *list, int32_t type, int32_t inPos, int32_t inLen,
                    uint32_t value) {
    if (!list->alloc) return nullptr;
    OutputItem *item = list->alloc(list->allocData);
    if (!item) return nullptr;
    item->type = type;
    item->inPos = inPos;
    item->inLen = inLen;
    item->outPos = 0;
    item->outLen = 0;
    item->value = value;
    item->next = nullptr;
    return item;
}

void appendItem(OutputItemList *list, OutputItem *item) {
    if (list->tail)
        list->tail->next = item;
    else
        list->head = item;
    list->tail = item;
    ++list->count;
}

void placeItem(OutputItem *item, const Mark *m) {
    item->outPos = static_cast<int32_t>(m->outPos);
    item->outLen = m->outLen;
}

uint32_t digit(intptr_t value) { return 0x30u + static_cast<uint32_t>(value); }

uint32_t paramValue(const Mark *m) {
    switch (m->kind) {
    case MK_VOL: return KV_PARAM_VOLUME | static_cast<uint32_t>(m->value) << 16;
    case MK_PIT: return KV_PARAM_PITCH | digit(m->value) << 16;
    case MK_RATE: return KV_PARAM_RATE | digit(m->value) << 16;
    case MK_S: return KV_PARAM_SPEED | digit(m->value) << 16;
    default: {
        uint32_t v = static_cast<uint32_t>(m->value);
        uint32_t code = v < std::size(kCharacterCode) ? kCharacterCode[v] : 0;
        return KV_PARAM_CHARACTER | code << 16;
    }
    }
}

uint32_t setByte(uint32_t flags, int byte, uint32_t value) {
    uint32_t shift = 8u * static_cast<uint32_t>(byte);
    return (flags & ~(0xFFu << shift)) | (value & 0xFFu) << shift;
}

}  // namespace

int32_t itemAppend(OutputItemList *list, int32_t type, int32_t inPos, int32_t inLen,
                   uint32_t value) {
    if ((static_cast<uint32_t>(type) & list->typeMask) == 0) return ITEM_MASKED;
    if (type == IT_WORD || type == IT_WAIT) value &= 0xFFFFu;
    OutputItem *item = newItem(list, type, inPos, inLen, value);
    if (!item) return ITEM_REFUSED;
    appendItem(list, item);
    return ITEM_ADDED;
}

int32_t itemAppendParam(OutputItemList *list, int32_t inPos, int32_t inLen, uint32_t value) {
    return itemAppend(list, IT_PARAM, inPos, inLen, value);
}

int32_t itemPrependMessage(OutputItemList *list, int32_t inPos, int32_t inLen, uint32_t flags) {
    OutputItem *item = newItem(list, IT_MESSAGE, inPos, inLen, flags);
    if (!item) return ITEM_REFUSED;
    item->next = list->head;
    list->head = item;
    if (!list->tail) list->tail = item;
    ++list->count;
    return ITEM_ADDED;
}

int32_t itemAppendEnd(OutputItemList *list, const OutputItem *message, uint32_t outLength,
                      uint32_t reason) {
    int32_t r = itemAppend(list, IT_END, message->inPos + message->inLen, 0, reason);
    if (r == ITEM_ADDED) list->tail->outPos = message->outPos + static_cast<int32_t>(outLength);
    return r;
}

namespace {

// The items of the marks from first up to end (excluded; none for all).
int32_t itemsOfRange(Mark *first, const Mark *end, OutputItemList *list) {
    uint32_t flags = 0;
    const Mark *segment = nullptr;
    bool failed = false;
    // Most marks are words, and the default item mask leaves them out: they
    // are passed over before the switch.
    const bool words = (static_cast<uint32_t>(IT_WORD) & list->typeMask) != 0;
    for (Mark *m = first; m != end && !failed; m = m->next) {
        if (m->kind == MK_WORD && !words) continue;
        int32_t inPos = static_cast<int32_t>(m->inPos);
        int32_t r = ITEM_MASKED;  // no item made
        uint32_t cls = 0;
        switch (m->kind) {
        case MK_ANCHOR:
            flags = KV_CLASS_TEXT | 1u << 8;
            segment = m;
            continue;
        case MK_SPK: {
            uint32_t v = static_cast<uint32_t>(m->value);
            uint32_t gender = v >> 16;
            flags = setByte(flags, 2, gender == 1 || gender == 2 ? gender : 0);
            flags = setByte(flags, 3, v);
            continue;
        }
        case MK_PP: cls = KV_CLASS_TEXT_NAME; break;
        case MK_ART: cls = KV_CLASS_ART; break;
        case MK_RST:
            cls = KV_CLASS_RESET;
            flags = setByte(flags, 1, 0);
            break;
        case MK_BEEP:
            cls = KV_CLASS_BEEP;
            flags = setByte(flags, 1, digit(m->value));
            break;
        case MK_TONE: {
            uint32_t v = static_cast<uint32_t>(m->value) & 0xFu;
            cls = KV_CLASS_TONE;
            flags = setByte(flags, 1, v < 10 ? '0' + v : 'a' + v - 10);
            break;
        }
        case MK_WORD:
            // Most marks are words, and the default item mask leaves them out.
            if ((static_cast<uint32_t>(IT_WORD) & list->typeMask) == 0) continue;
            r = itemAppend(list, IT_WORD, inPos, m->inLen, digit(m->value));
            break;
        case MK_MRK:
            r = itemAppend(list, IT_BOOKMARK, inPos, m->inLen, static_cast<uint32_t>(m->value));
            break;
        case MK_PAU:
            r = itemAppend(list, IT_PAUSE, inPos, m->inLen, static_cast<uint32_t>(m->value));
            break;
        case MK_WAIT: r = itemAppend(list, IT_WAIT, inPos, m->inLen, digit(m->value)); break;
        case MK_RATE: case MK_PIT: case MK_VOL: case MK_S: case MK_CHR:
            r = itemAppendParam(list, inPos, m->inLen, paramValue(m));
            break;
        default: continue;  // in-text marks and reading modes make no item
        }
        if (cls) {
            // A stand-alone message: its mark is the message; nothing after
            // it in the chain is converted.
            flags = setByte(flags, 0, cls);
            if (itemPrependMessage(list, inPos, m->inLen, flags) != ITEM_ADDED) return ITEM_REFUSED;
            placeItem(list->head, m);
            return ITEM_ADDED;
        }
        if (r == ITEM_ADDED)
            placeItem(list->tail, m);
        else if (r == ITEM_REFUSED)
            failed = true;
    }
    if (!segment) return ITEM_REFUSED;
    // The message item comes first even when an event item was refused, so
    // that the host never sees an event as the head of a message.
    if (itemPrependMessage(list, static_cast<int32_t>(segment->inPos), segment->inLen, flags) != ITEM_ADDED)
        return ITEM_REFUSED;
    placeItem(list->head, segment);
    return failed ? ITEM_REFUSED : ITEM_ADDED;
}

}  // namespace

int32_t itemsFromMarks(Mark *first, OutputItemList *list) { return itemsOfRange(first, nullptr, list); }

int32_t itemsFromMarksOf(Mark *first, uint32_t kinds, OutputItemList *list) {
    // Word marks make no item when the mask leaves words out.
    bool silent = (static_cast<uint32_t>(IT_WORD) & list->typeMask) == 0 &&
                  (kinds & ~markKindBit(MK_WORD)) == 0;
    return itemsOfRange(first, silent && first ? first->next : nullptr, list);
}
