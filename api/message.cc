// message.cc - the message driver: one stdGetMessage request, from the
// instance's state and the host's buffers down to one cut, converted message
// with its count buffer and output items.
//
// msgRequest owns the state transitions and the MessageBlock rules (which
// buffers are attached, kept or taken back); msgProduce fills one message,
// scanning a new piece only when the pending text and its marks are used up.
// Neither cuts, converts or builds items itself: that is segment/'s work.
#include "api/message.h"

#include <cstring>

#include "api/instance.h"
#include "segment/spell.h"
#include "base/textbuf.h"
#include "rules/context.h"
#include "segment/chunk.h"
#include "segment/item.h"
#include "base/mark.h"
#include "segment/subst.h"
#include "segment/verbalise.h"

namespace {

constexpr uint8_t MSG_COUNT_MAX = 255;  // per-position counts saturate here

static_assert(MSG_BUFFER_SIZE == 1280, "the host interface fixes the message buffer size");

// Adds one to a count byte, saturating: a position with 255 or more marks or
// items shows 255.
void countUp(uint8_t *counts, uint32_t offset) {
    if (offset < MSG_BUFFER_SIZE && counts[offset] < MSG_COUNT_MAX) ++counts[offset];
}

// Kinds that only restate a mode at a piece head and give the host nothing to
// act on when there is no text for them.
bool isModeKind(int32_t kind) {
    switch (kind) {
    case MK_WORD:
    case MK_SCAN_MODE:
    case MK_READ_MODE:
    case MK_SPELL:
    case MK_PRON: return true;
    default: return false;
    }
}

bool hasEventMarks(const MarkList *marks) {
    for (const Mark *m = marks->head ? marks->head->next : nullptr; m; m = m->next)
        if (!isModeKind(m->kind)) return true;
    return false;
}

// Builds the output items of chain into *items (none when there are none).
// A text message of textLength bytes also gets its end item when endReason
// (a KvEndReason) is not 0 and the mask asks for it.
// kinds are those of the chain's marks after its first (markKindBit of
// each; all bits when not known).
void buildItems(Instance *instance, Mark *chain, OutputItem **items, uint32_t endReason = 0,
                uint32_t textLength = 0, uint32_t kinds = ~0u) {
    OutputItemList list;
    itemListInit(&list);
    list.typeMask = settingsGetItemMask(instance->settings);
    itemListBind(&list, reinterpret_cast<KvItemAllocFn>(instance->host.fn[SVC_ITEM_ALLOC]),
                 instance->host.data[SVC_ITEM_ALLOC], instance->host.fn[SVC_ITEM_SPARE],
                 instance->host.data[SVC_ITEM_SPARE]);
    // A refused item leaves the items made so far.
    if (itemsFromMarksOf(chain, kinds, &list) == ITEM_ADDED && endReason && list.head &&
        (list.head->value & 0xFFu) == KV_CLASS_TEXT)
        itemAppendEnd(&list, list.head, textLength, endReason);
    *items = list.head;
}

// Only blanks (or nothing) left of the pending text?
bool pendingUsedUp(const Instance *instance) {
    for (const char *p = instance->pendingText + instance->readPos; *p; ++p)
        if (*p != ' ') return false;
    return true;
}

// Why a message of length bytes, cut as why says, ends where it does.
uint32_t endReasonOf(const Instance *instance, const ChunkWhy &why, uint16_t length) {
    if (length == 0) return 0;
    switch (why.cut) {
    case CHUNK_CUT_PAUSE: return KV_END_CUT_COMMA;
    case CHUNK_CUT_BLANK: return KV_END_CUT_BLANK;
    case CHUNK_CUT_HARD: return KV_END_CUT_HARD;
    case CHUNK_CUT_BOUNDARY: return why.boundary == MK_PP ? KV_END_TEXT_NAME : KV_END_COMMAND;
    case CHUNK_CUT_UNIT:
        if (!pendingUsedUp(instance)) return KV_END_UNIT;
        return instance->pieceEnd;
    default: return instance->pieceEnd;
    }
}

// The host-facing count buffer: items per position of the final text.
void countItems(MessageFrame *frame, const OutputItem *items) {
    // All of it, by the frame's capacity (MSG_BUFFER_SIZE): a size known
    // only at run time leaves the clearing to the C library, whose stores
    // are as wide as the processor allows.
    std::memset(frame->buffers[1], 0, frame->capacity);
    if (!items) return;
    for (const OutputItem *t = items; t; t = t->next)
        countUp(frame->buffers[1], static_cast<uint32_t>(t->outPos) - static_cast<uint32_t>(items->outPos));
}

// A piece without text: the marks after its head become the chain, the
// message stays empty (or takes a text name) and their items go out.
// Returns the chain for the caller to release.
Mark *deliverMarksOnly(Instance *instance, MessageFrame *frame, OutputItem **items) {
    Mark *chain = instance->marks.head->next;
    instance->marks.head->next = nullptr;
    instance->marks.tail = instance->marks.head;
    substInsertCommands(frame, chain);
    buildItems(instance, chain, items);
    countItems(frame, *items);
    return chain;
}

// What storing a piece found out of its marks, for its first message.
struct PieceFacts {
    ChunkListFacts list;  // for the cut
    uint32_t count;       // marks of the list, its head included
    bool spells;          // a mark after the head switches spelling on
    int32_t length;       // bytes of the pending text (it holds no NUL)
};

// Pads the piece in work so that its last mark lies on a byte, then moves it
// into pendingText (rem bytes and a NUL). The list comes from the scanner
// with its tail and its tally (how many marks, how many not words) kept at
// every append, unlink and hand-over, and its marks in order of outPos, so
// the last mark and the largest offset are the tail's and no walk is needed
// unless a mark after the head (the segment mark) is not a word (the spelling
// pre-pass has nothing to do unless a mark switches spelling on). False when
// memory was refused.
bool storePiece(Instance *instance, TextBuffer *work, PieceFacts *facts) {
    Mark *head = instance->marks.head;
    Mark *last = instance->marks.tail;
    const uint32_t base = head->outPos;
    const MarkTally tally = instance->scan->handedTally;
    const uint32_t count = tally.count;
    const bool other = tally.others > 1;  // the head is one
    const uint32_t most = last->outPos - base;
    // Most pieces hold words alone; the kinds of the others take a walk of
    // their own.
    uint32_t kinds = count > 1 ? markKindBit(MK_WORD) : 0;
    bool on = false;
    if (other) {
        kinds = 0;
        for (const Mark *m = head->next; m; m = m->next) {
            kinds |= markKindBit(m->kind);
            on |= m->kind == MK_SPELL && m->value == 1;
        }
    }
    *facts = PieceFacts{{last, most, kinds}, count, on, -1};
    uint32_t rem = tbRemaining(work);
    static constexpr char spaces[] = "                                ";
    while (most >= rem) {
        uint32_t n = most + 1 - rem;
        if (n > sizeof spaces - 1) n = sizeof spaces - 1;
        if (!tbAppendBytes(work, spaces, n)) return false;
        rem += n;
    }
    // Unread from its start (as a piece fresh from the scanner is), the
    // work buffer's own memory becomes the pending text: no copy.
    uint16_t size = work->capacity;
    char *text = tbTake(work);
    if (!text) {
        text = static_cast<char *>(hostAlloc(&instance->host, rem + 1));
        if (!text) return false;
        size = rem + 1 <= 0xFFFFu ? static_cast<uint16_t>(rem + 1) : 0;
        rem = tbRead(work, text, static_cast<uint16_t>(rem));
        text[rem] = '\0';
    }
    facts->length = static_cast<int32_t>(rem);
    instance->pendingText = text;
    instance->pendingSize = size;
    instance->readPos = 0;
    return true;
}

// Scans until a piece with text or marks worth sending arrives. Results:
// MSG_PIECE_READY a piece with text is in marks and work; MSG_DELIVERED a
// message without text was delivered (*chain set); MSG_NOT_YET no input now;
// MSG_FINAL_ITEMS final items delivered; MSG_TEXT_END the text is finished;
// MSG_FAILED failure.
int32_t scanPiece(Instance *instance, TextBuffer *work, MessageFrame *frame, Mark **chain,
                  OutputItem **items) {
    for (;;) {
        // The used-up pending text's block takes the next piece (it is
        // released when the request ends without one).
        if (instance->pendingText && instance->pendingSize)
            tbAdopt(work, instance->pendingText, instance->pendingSize);
        else
            hostRelease(&instance->host, instance->pendingText);
        instance->pendingText = nullptr;
        instance->pendingSize = 0;
        instance->readPos = 0;
        markListInit(&instance->marks);
        RulesOutput out = {work, &instance->marks};
        int32_t r = yylex(instance->scan, &out);
        if (r == SCAN_NOT_YET) return MSG_NOT_YET;
        if (r == SCAN_FAILED) return MSG_FAILED;  // never taken for the end of the text
        if (!tbAtEnd(work)) return MSG_PIECE_READY;
        bool atInput = instance->scan->endedAtInput != 0;
        if (atInput) {
            if (!instance->marks.head || !instance->marks.head->next) return MSG_TEXT_END;
            *chain = deliverMarksOnly(instance, frame, items);
            return *items ? MSG_FINAL_ITEMS : MSG_TEXT_END;
        }
        // An empty piece that did not end at the input (an over-long token
        // wrote nothing, say): the text goes on.
        if (hasEventMarks(&instance->marks)) {
            *chain = deliverMarksOnly(instance, frame, items);
            markListClear(&instance->marks, &instance->host);
            return MSG_DELIVERED;
        }
        markListClear(&instance->marks, &instance->host);
    }
}

// Copies the cut into the frame's text (and a NUL after it) and converts the
// message there, moving readPos past it. The passes keep every buffer of a
// frame in step with the text, but the count buffer is written afresh from
// the items once they are made (countItems), so here they run over the text
// alone. A message with text and no mark that may write a sequence (most)
// has nothing to insert: sequences is their count, -1 when not known.
void convertCut(Instance *instance, MessageFrame *frame, uint16_t length, Mark *chain,
                int32_t sequences) {
    MessageFrame text = *frame;
    text.bufferCount = 1;
    uint32_t taken = 0;
    substCopyText(&text, instance->pendingText + instance->readPos, length, chain, &taken);
    instance->readPos += taken;
    if (sequences != 0 || text.last < text.first) substInsertCommands(&text, chain);
    frame->first = text.first;
    frame->last = text.last;
}

}  // namespace

int32_t msgProduce(Instance *instance, MessageFrame *frame, OutputItem **items) {
    if (!hostHasMemory(&instance->host)) return MSG_FAILED;
    TextBuffer *work = &instance->work;
    tbInit(work, &instance->host);
    Mark *chain = nullptr;
    int32_t result = MSG_DELIVERED;
    bool waiting = (instance->pendingText && instance->pendingText[instance->readPos] != '\0') ||
                   instance->marks.head;
    // The facts of a piece just stored hold for its list until the spelling
    // pre-pass or a cut changes it.
    PieceFacts facts{};
    const ChunkListFacts *known = nullptr;
    do {
        if (!waiting) {
            int32_t r = scanPiece(instance, work, frame, &chain, items);
            if (r != MSG_PIECE_READY) {
                result = r;
                break;
            }
            // Text without its anchor (the segment mark was refused) cannot be cut.
            if (!instance->marks.head || instance->marks.head->kind != MK_ANCHOR ||
                !storePiece(instance, work, &facts)) {
                result = MSG_FAILED;
                break;
            }
            instance->pieceEnd = instance->scan->pieceEnd;
            if (facts.spells) {  // the head is the segment mark: the marks after it tell
                spellPrepass(&instance->pendingText, instance->readPos, &instance->marks, &instance->host);
                instance->pendingSize = 0;  // the text may have moved to a block of another size
            } else {
                known = &facts.list;
            }
            // The words said for numbers, dates and symbols are in the text
            // before it is weighed and cut.
            if (settingsGetVerbalise(instance->settings)) {
                bool words = known && (facts.list.kinds & ~markKindBit(MK_WORD)) == 0;
                VerbalisePiece piece{known ? facts.length : -1, words, instance->pendingSize, 0};
                if (verbalisePass(&instance->pendingText, instance->readPos, &instance->marks, &instance->host,
                                  settingsGetReadMode(instance->settings), &piece) == VERBALISE_CHANGED) {
                    instance->pendingSize = static_cast<uint16_t>(piece.blockSize);  // the new block
                    if (known) {  // marks were moved and merged: the facts follow
                        facts.length = piece.length;
                        facts.count -= piece.released;
                        facts.list.last = instance->marks.tail;
                        facts.list.span = instance->marks.tail->outPos - instance->marks.head->outPos;
                    }
                }
            }
        }
        if (!instance->marks.head || instance->marks.head->kind != MK_ANCHOR) {
            result = MSG_FAILED;
            break;
        }
        Mark *head = instance->marks.head;
        uint16_t length = 0;
        ChunkWhy why;
        if (chunkNextWhy(instance->settings, &length, &chain, instance->pendingText + instance->readPos,
                         &instance->marks, &why, known, known ? facts.length : -1) != CHUNK_DONE) {
            result = MSG_FAILED;
            break;
        }
        // The whole list went as the chain: the facts are the chain's.
        bool whole = known && chain == head && !instance->marks.head;
        convertCut(instance, frame, length, chain, why.sequences);
        buildItems(instance, chain, items, endReasonOf(instance, why, length), frame->last,
                   whole ? known->kinds : ~0u);
        countItems(frame, *items);
        if (whole && (known->kinds & markKindBit(MK_PP)) == 0) {
            markChainReleaseKnown(chain, known->last, facts.count, &instance->host);
            chain = nullptr;
        }
    } while (false);
    tbClear(work);
    if (chain) markChainRelease(chain, &instance->host);  // most chains went back whole above
    return result;
}

int32_t msgRequest(Instance *instance, MessageBlock *block, OutputItem **items) {
    if (!block || !items) return MSG_FAILED;
    switch (instance->state) {
    case ST_TEXT_DONE:
        instEndText(instance);
        instance->state = ST_READY;
        return MSG_TEXT_END;
    case ST_READY:
        instBeginText(instance);
        instance->state = ST_TEXT;
        break;
    case ST_TEXT: break;
    default: return MSG_FAILED;
    }
    *items = nullptr;
    if (block->slots < 2) return MSG_FAILED;
    // Entry by entry: a host buffer that is too small fails the request, and
    // a buffer attached to an entry before it stays attached (it is the
    // host's, counted in used).
    bool attached[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        MessageEntry &e = block->entries[i];
        if (e.data && e.size < MSG_BUFFER_SIZE) return MSG_FAILED;
        if (e.data) continue;
        e.data = static_cast<uint8_t *>(hostAlloc(&instance->host, MSG_BUFFER_SIZE));
        if (!e.data) return MSG_FAILED;  // what was attached before stays the host's
        e.size = MSG_BUFFER_SIZE;
        ++block->used;
        attached[i] = true;
    }
    MessageFrame frame = {{block->entries[0].data, block->entries[1].data}, 2, MSG_BUFFER_SIZE, 1, 0};
    int32_t r = msgProduce(instance, &frame, items);
    switch (r) {
    case MSG_TEXT_END:
        instEndText(instance);
        instance->state = ST_READY;
        return MSG_TEXT_END;
    case MSG_FINAL_ITEMS: instance->state = ST_TEXT_DONE; break;
    case MSG_DELIVERED:
    case MSG_NOT_YET: break;
    default:
        instEndText(instance);  // the state stays ST_TEXT: the next request scans on
        return MSG_FAILED;
    }
    uint32_t n = (r == MSG_DELIVERED && frame.last >= frame.first) ? frame.last - frame.first + 1u : 0u;
    block->entries[0].size = n;
    block->entries[1].size = n;
    if (n == 0) {
        for (int i = 0; i < 2; ++i) {
            if (!attached[i]) continue;
            hostRelease(&instance->host, block->entries[i].data);
            block->entries[i].data = nullptr;
            --block->used;
        }
    }
    return r;
}
