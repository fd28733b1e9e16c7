// piece.cc - the message functions that open, close and hand over a piece,
// and the small write and mark helpers every rule action uses.
//
// A piece is the text and marks the scanner hands over in one yylex result.
// Its mark list always starts with an MK_ANCHOR mark (unless the host
// refused it; then the functions below skip the segment's updates).
#include <cstring>

#include "koravel.h"
#include "base/services.h"
#include "base/textbuf.h"
#include "rules/actions.h"
#include "scanner/scan.h"

namespace {

bool isModeKind(int32_t kind) {
    return kind == MK_WORD || kind == MK_SCAN_MODE || kind == MK_READ_MODE || kind == MK_SPELL ||
           kind == MK_PRON;
}

Mark *segmentOf(RulesContext *ctx) {
    Mark *s = ctx->doneMarks.head;
    return s && s->kind == MK_ANCHOR ? s : nullptr;
}

// Appends a mark to doneMarks, counted in its tally.
void appendDone(RulesContext *ctx, int32_t kind, uint32_t inPos, uint32_t outPos, intptr_t value) {
    if (markAppend(&ctx->doneMarks, ctx->host, kind, inPos, 0, outPos, 0, value) == 0)
        rulesTallyAdd(&ctx->doneTally, kind);
}

// Unlinks m from list (of the tally given) and releases it.
void unlinkMark(MarkList *list, MarkTally *tally, Mark *m, HostServices *host) {
    Mark *prev = nullptr;
    for (Mark *p = list->head; p; prev = p, p = p->next) {
        if (p != m) continue;
        if (prev)
            prev->next = p->next;
        else
            list->head = p->next;
        if (list->tail == p) list->tail = prev;
        rulesTallyRemove(tally, p->kind);
        markRelease(p, host);
        return;
    }
}

Mark *firstOfKind(const MarkList *list, int32_t kind) {
    for (Mark *p = list->head; p; p = p->next)
        if (p->kind == kind) return p;
    return nullptr;
}

Mark *lastOfKind(const MarkList *list, int32_t kind) {
    Mark *found = nullptr;
    for (Mark *p = list->head; p; p = p->next)
        if (p->kind == kind) found = p;
    return found;
}

// A head mark of the piece at the positions of the first pending mark, or
// of the segment once the pending list is empty.
void headMark(RulesContext *ctx, uint32_t segIn, uint32_t segOut, int32_t kind, intptr_t value) {
    const Mark *p = ctx->pendingMarks.head;
    appendDone(ctx, kind, p ? p->inPos : segIn, p ? p->outPos : segOut, value);
}

}  // namespace

Mark *rulesCommandMark(RulesContext *ctx, int32_t kind, intptr_t value) {
    uint32_t inLen = ctx->inCount + static_cast<uint32_t>(rulesLength(ctx)) - ctx->cmdInPos;
    uint32_t outLen = ctx->outCount - ctx->cmdOutPos;
    return rulesMark(ctx, kind, ctx->cmdInPos, static_cast<int32_t>(inLen), ctx->cmdOutPos,
                    static_cast<int32_t>(outLen), value);
}

void rulesOpenPiece(RulesContext *ctx) {
    if (!tbAtEnd(ctx->out) || ctx->doneMarks.head) return;
    HostServices *host = ctx->host;
    MarkList *pending = &ctx->pendingMarks;
    if (!pending->head) {
        uint32_t in = ctx->inCount, outPos = ctx->outCount;
        appendDone(ctx, MK_ANCHOR, in, outPos, ANCHOR_SENTENCE);
        if (ctx->spell == 1) appendDone(ctx, MK_SPELL, in, outPos, 1);
        int32_t sc = rulesCondition(ctx);
        if (rulesPlainWords(ctx->state))
            appendDone(ctx, MK_SCAN_MODE, in, outPos, SCAN_MODE_WORDS);
        else if (sc == SC_SKIP_PLUS)
            appendDone(ctx, MK_SCAN_MODE, in, outPos, SCAN_MODE_PLUS);
        else if (sc == SC_SKIP_TILDE)
            appendDone(ctx, MK_SCAN_MODE, in, outPos, SCAN_MODE_TILDE);
        if (ctx->pron != 0)
            appendDone(ctx, MK_PRON, in, outPos, static_cast<intptr_t>(ctx->pron));
    } else {
        // The pending marks open this piece: the segment starts at the first
        // of them, and the modes in force there are stated again.
        uint32_t segIn = pending->head->inPos, segOut = pending->head->outPos;
        appendDone(ctx, MK_ANCHOR, segIn, segOut, ANCHOR_SENTENCE);
        Mark *spell = firstOfKind(pending, MK_SPELL);
        if (!spell) {
            if (ctx->spell != 0)
                headMark(ctx, segIn, segOut, MK_SPELL, static_cast<intptr_t>(ctx->spell));
        } else if (spell->value == 0) {
            unlinkMark(pending, &ctx->pendingTally, spell, host);
        }
        const Mark *last = pending->tail;
        if (rulesPlainWords(ctx->state)) {
            if (!last || last->kind != MK_SCAN_MODE)
                headMark(ctx, segIn, segOut, MK_SCAN_MODE, SCAN_MODE_WORDS);
        } else if (last && last->kind == MK_SCAN_MODE && last->value < SCAN_MODE_PLUS) {
            headMark(ctx, segIn, segOut, MK_SCAN_MODE, SCAN_MODE_WORDS);
        }
        Mark *pron = firstOfKind(pending, MK_PRON);
        if (pron && pron->value == 0) unlinkMark(pending, &ctx->pendingTally, pron, host);
        if (ctx->pron != 0) {
            const Mark *lastPron = lastOfKind(pending, MK_PRON);
            intptr_t stated = lastPron ? lastPron->value : 0;
            if (stated != static_cast<intptr_t>(ctx->pron))
                headMark(ctx, segIn, segOut, MK_PRON, static_cast<intptr_t>(ctx->pron));
        }
        rulesCommitPending(ctx);
    }
    ctx->curMarks = &ctx->doneMarks;
    ctx->newWord = 1;
    ctx->wordMark = nullptr;
    ctx->cmdMark = nullptr;
    ctx->pieceMarks = 0;
}

void rulesCommitPending(RulesContext *ctx) {
    MarkList *pending = &ctx->pendingMarks;
    if (pending->head) {
        if (ctx->doneMarks.head)
            ctx->doneMarks.tail->next = pending->head;
        else
            ctx->doneMarks.head = pending->head;
        ctx->doneMarks.tail = pending->tail;
        markListInit(pending);
        ctx->doneTally.count += ctx->pendingTally.count;
        ctx->doneTally.others += ctx->pendingTally.others;
        ctx->pendingTally = MarkTally{};
    }
    ctx->curMarks = &ctx->doneMarks;
}

void rulesCloseAnchor(RulesContext *ctx) {
    Mark *s = segmentOf(ctx);
    if (!s) return;
    const Mark *p = ctx->pendingMarks.head;
    uint32_t inEnd = p ? p->inPos : ctx->inCount;
    uint32_t outEnd = p ? p->outPos : ctx->outCount;
    s->inLen = static_cast<int32_t>(inEnd - s->inPos);
    s->outLen = static_cast<int32_t>(outEnd - s->outPos);
}

bool rulesHandOver(RulesContext *ctx, RulesOutput *out) {
    if (ctx->out && !tbAppendBuffer(out->text, ctx->out)) {
        // The piece cannot be delivered: drop its text and marks here, so
        // that the caller's output stays as it was and nothing leaks.
        ctx->out->pos = ctx->out->length;
        markListClear(&ctx->doneMarks, ctx->host);
        ctx->doneTally = MarkTally{};
        ctx->wordMark = nullptr;
        ctx->cmdMark = nullptr;
        return false;
    }
    out->marks->head = ctx->doneMarks.head;
    out->marks->tail = ctx->doneMarks.tail;
    markListInit(&ctx->doneMarks);
    ctx->handedTally = ctx->doneTally;
    ctx->doneTally = MarkTally{};
    // The marks are the caller's now: nothing may stretch them any more.
    ctx->wordMark = nullptr;
    ctx->cmdMark = nullptr;
    return true;
}

void rulesPadEmptyMessage(RulesContext *ctx) {
    if (!tbAtEnd(ctx->out)) return;
    Mark *head = ctx->doneMarks.head;
    if (!head) return;
    int commands = 0;
    for (const Mark *p = head->next; p; p = p->next)
        if (!isModeKind(p->kind)) ++commands;
    if (commands == 0) return;
    Mark *prev = head;
    while (Mark *p = prev->next) {
        if (!isModeKind(p->kind)) {
            prev = p;
            continue;
        }
        prev->next = p->next;
        if (ctx->doneMarks.tail == p) ctx->doneMarks.tail = prev;
        if (ctx->wordMark == p) ctx->wordMark = nullptr;
        rulesTallyRemove(&ctx->doneTally, p->kind);
        markRelease(p, ctx->host);
    }
    rulesWrite(ctx, " ", 1);
}

namespace {

// Why a piece ends, from how it is ended: a hint an action left, else the
// segment value, the suspected end's punctuation and the result.
uint8_t pieceEndReason(const RulesContext *ctx, int32_t value, int32_t result, uint8_t atInput) {
    if (ctx->endHint) return ctx->endHint;
    switch (value) {
    case ANCHOR_END_CMD: return KV_END_COMMAND;
    case ANCHOR_LINE_END: return KV_END_LINE;
    case ANCHOR_INPUT_END:
        if (!atInput) return KV_END_TEXT_NAME;
        return ctx->endPunct ? ctx->endPunct : uint8_t{KV_END_INPUT};  // "Fin." and an open command
    default: break;
    }
    if (ctx->endPunct) return ctx->endPunct;
    return result == SCAN_TERMINATOR ? KV_END_PARAGRAPH : KV_END_CUT_BLANK;
}

}  // namespace

int32_t rulesEndPiece(RulesContext *ctx, RulesOutput *out, int32_t value, int32_t result,
                     uint8_t atInput) {
    ctx->pieceEnd = pieceEndReason(ctx, value, result, atInput);
    ctx->endPunct = 0;
    ctx->endHint = 0;
    ctx->lineStart = 1;  // the next piece starts as a line does
    rulesCloseAnchor(ctx);
    if (Mark *s = segmentOf(ctx)) s->value = value;
    ctx->endedAtInput = atInput;
    if (!rulesHandOver(ctx, out)) return SCAN_FAILED;
    return result;
}

// rulesPieceFull once the piece holds limit bytes or more.
int32_t rulesEndFullPiece(RulesContext *ctx, RulesOutput *out, uint32_t limit, uint32_t held) {
    // Verbatim sections come a byte at a time: they are cut at a blank, so
    // that no word is split, unless none comes for a while.
    int32_t sc = rulesCondition(ctx);
    if (sc == SC_SKIP_PLUS || sc == SC_SKIP_TILDE) {
        uint8_t c = static_cast<uint8_t>(rulesText(ctx)[0]);
        bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0;
        uint32_t slack = limit < RULES_PIECE_SLACK ? limit : RULES_PIECE_SLACK;
        if (!blank && held < limit + slack) return SCAN_CONTINUE;
    }
    uint8_t next = static_cast<uint8_t>(rulesText(ctx)[0]);
    bool atBlank = next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == 0xA0 ||
                   (ctx->out && ctx->out->length > 0 && ctx->out->text[ctx->out->length - 1] == ' ');
    ctx->endHint = atBlank ? KV_END_CUT_BLANK : KV_END_CUT_HARD;
    yyless(ctx);
    rulesCommitPending(ctx);
    return rulesEndPiece(ctx, out, ANCHOR_SENTENCE, SCAN_SENTENCE, 0);
}

int32_t rulesPieceCrowded(RulesContext *ctx, RulesOutput *out) {
    if (ctx->pieceMarks < RULES_PIECE_MARK_LIMIT) return SCAN_CONTINUE;
    yyless(ctx);
    rulesCommitPending(ctx);
    rulesEnter(ctx, ctx->state);
    // The marks need a byte of text to sit on; unlike padding at the end of
    // input, the mode marks stay: the commands that follow rely on them.
    if (tbAtEnd(ctx->out)) rulesWrite(ctx, " ", 1);
    if (!ctx->endPunct) ctx->endHint = KV_END_CUT_BLANK;  // a run of commands, cut between two
    return rulesEndPiece(ctx, out, ANCHOR_SENTENCE, SCAN_SENTENCE, 0);
}
