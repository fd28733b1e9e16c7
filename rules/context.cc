// context.cc - the rules context: creating, resetting and restoring it, and
// the scanner's entry yylex over the engine.
#include "rules/context.h"

#include "base/services.h"
#include "base/textbuf.h"
#include "rules/actions.h"

RulesContext *rulesCreate(HostServices *host) {
    if (!host || !host->fn[SVC_READ] || !host->fn[SVC_ALLOC] || !host->fn[SVC_RELEASE]) return nullptr;
    // Both records are asked for; when either is refused, the other goes back.
    auto *ctx = static_cast<RulesContext *>(hostAlloc(host, sizeof(RulesContext)));
    ScanEngine *engine = scanEngineCreate(host, rulesTables(), rulesDispatch, ctx);
    if (!ctx || !engine) {
        hostRelease(host, ctx);
        scanEngineDestroy(&engine);
        return nullptr;
    }
    *ctx = RulesContext{};
    markListInit(&ctx->doneMarks);
    markListInit(&ctx->pendingMarks);
    ctx->newWord = 1;
    ctx->stretchTag = 1;
    ctx->host = host;
    ctx->engine = engine;
    scanEngineRunText(engine, rulesRunText);
    return ctx;
}

void rulesDestroy(RulesContext **ref) {
    if (!ref || !*ref) return;
    RulesContext *ctx = *ref;
    tbDestroy(&ctx->out);
    markListClear(&ctx->doneMarks, ctx->host);
    markListClear(&ctx->pendingMarks, ctx->host);
    scanEngineDestroy(&ctx->engine);
    hostRelease(ctx->host, ctx);
    *ref = nullptr;
}

void rulesReset(RulesContext *ctx, uint8_t full) {
    scanEngineReset(ctx->engine, full);
    ctx->inCount = ctx->cmdInPos = ctx->outCount = ctx->cmdOutPos = 0;
    if (full) {
        ctx->state = SC_TEXT;
        ctx->readMode = RM_SENTENCE;
        ctx->spell = 0;
        ctx->pron = 0;
    }
    ctx->wordMark = nullptr;
    ctx->newWord = 1;
    ctx->weakEnd = 0;
    markListClear(&ctx->pendingMarks, ctx->host);
    ctx->pendingTally = MarkTally{};
    ctx->curMarks = nullptr;
    tbDestroy(&ctx->out);
    markListClear(&ctx->doneMarks, ctx->host);
    ctx->doneTally = MarkTally{};
    ctx->out = tbCreate(ctx->host);  // none when refused: yylex tries again
    ctx->lookup.text = nullptr;
    ctx->cmdMark = nullptr;
    ctx->endedAtInput = 0;
    ctx->failed = 0;
    ctx->endPunct = 0;
    ctx->endHint = 0;
    ctx->pieceEnd = 0;
    ctx->lineStart = 1;  // a text starts as a line does
}

void rulesRestoreModes(RulesContext *ctx, int32_t scanMode, uint32_t spell, uint32_t pron,
                      uint32_t readMode) {
    bool term = readMode >= RM_TERMINATOR;
    switch (scanMode) {
    case SCAN_MODE_TEXT:
        ctx->state = term ? SC_TEXT_TERM : SC_TEXT;
        rulesEnter(ctx, ctx->state);
        break;
    case SCAN_MODE_WORDS:
        ctx->state = term ? SC_WORDS_TERM : SC_WORDS;
        rulesEnter(ctx, ctx->state);
        break;
    case SCAN_MODE_PLUS:
        ctx->state = SC_TEXT;
        rulesEnter(ctx, SC_SKIP_PLUS);
        break;
    case SCAN_MODE_TILDE:
        ctx->state = SC_TEXT;
        rulesEnter(ctx, SC_SKIP_TILDE);
        break;
    default:
        break;
    }
    ctx->spell = spell;
    ctx->pron = pron;
}

// The result of yylex for what an action or the engine answered: a piece
// built while memory was refused is reported as a failure, once.
static int32_t finish(RulesContext *ctx, int32_t result) {
    if (result != SCAN_NOT_YET && ctx->failed) {
        ctx->failed = 0;
        return SCAN_FAILED;
    }
    return result;
}

int32_t yylex(RulesContext *ctx, RulesOutput *out) {
    if (!ctx->out) {
        ctx->out = tbCreate(ctx->host);
        if (!ctx->out) return SCAN_FAILED;
    }
    rulesOpenPiece(ctx);
    ctx->piece = out;
    return finish(ctx, scanMatch(ctx->engine));
}
