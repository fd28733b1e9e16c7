// scan.cc - the scanner context and the resumable matching loop yylex.
//
// The loop walks the generated tables (rules/tables.h) by longest match
// with back-up, and hands each matched rule number to ctx->dispatch: the
// rule actions, or a test's recorder. Every piece of state lives in the
// context and its engine, so a call may stop anywhere the read function has
// nothing yet (SCAN_NOT_YET) and the next call resumes exactly there.
#include <cstring>

#include "host/instance.h"
#include "host/services.h"
#include "host/textbuf.h"
#include "rules/actions.h"
#include "scanner/engine.h"

ScanContext *scanCreate(HostServices *host) {
    if (!host || !host->fn[SVC_READ] || !host->fn[SVC_ALLOC] || !host->fn[SVC_RELEASE]) return nullptr;
    auto *ctx = static_cast<ScanContext *>(hostAlloc(host, sizeof(ScanContext)));
    auto *engine = static_cast<ScanEngine *>(hostAlloc(host, sizeof(ScanEngine)));
    if (!ctx || !engine) {
        hostRelease(host, ctx);
        hostRelease(host, engine);
        return nullptr;
    }
    *ctx = ScanContext{};
    *engine = ScanEngine{};
    markListInit(&ctx->doneMarks);
    markListInit(&ctx->pendingMarks);
    ctx->newWord = 1;
    ctx->stretchTag = 1;
    ctx->host = host;
    ctx->engine = engine;
    ctx->dispatch = scanRuleDispatch;
    engine->yy_init = 1;
    engine->yy_input_fn = scanReadInput;
    engine->yy_input_data = host;
    return ctx;
}

void scanDestroy(ScanContext **ref) {
    if (!ref || !*ref) return;
    ScanContext *ctx = *ref;
    tbDestroy(&ctx->out);
    markListClear(&ctx->doneMarks, ctx->host);
    markListClear(&ctx->pendingMarks, ctx->host);
    yy_delete_buffer(ctx, ctx->engine->yy_current_buffer);
    HostServices *host = ctx->host;
    hostRelease(host, ctx->engine);
    hostRelease(host, ctx);
    *ref = nullptr;
}

void scanReset(ScanContext *ctx, uint8_t full) {
    ScanEngine *e = ctx->engine;
    e->yy_init = 1;
    e->suspended = 0;
    if (e->yy_current_buffer) yy_flush_buffer(ctx, e->yy_current_buffer);
    if (full) e->yy_start = 1 + 2 * SC_TEXT;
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
    ctx->curMarks = nullptr;
    tbDestroy(&ctx->out);
    markListClear(&ctx->doneMarks, ctx->host);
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

void scanRestoreModes(ScanContext *ctx, int32_t scanMode, uint32_t spell, uint32_t pron,
                      uint32_t readMode) {
    bool term = readMode >= 3;
    switch (scanMode) {
    case SCAN_MODE_TEXT:
        ctx->state = term ? SC_TEXT_TERM : SC_TEXT;
        scanEnter(ctx, ctx->state);
        break;
    case SCAN_MODE_WORDS:
        ctx->state = term ? SC_WORDS_TERM : SC_WORDS;
        scanEnter(ctx, ctx->state);
        break;
    case SCAN_MODE_PLUS:
        ctx->state = SC_TEXT;
        scanEnter(ctx, SC_SKIP_PLUS);
        break;
    case SCAN_MODE_TILDE:
        ctx->state = SC_TEXT;
        scanEnter(ctx, SC_SKIP_TILDE);
        break;
    default:
        break;
    }
    ctx->spell = spell;
    ctx->pron = pron;
}

void scanEnter(ScanContext *ctx, int32_t condition) { ctx->engine->yy_start = 1 + 2 * condition; }

int32_t scanCondition(const ScanContext *ctx) { return (ctx->engine->yy_start - 1) / 2; }

void yyless(ScanContext *ctx) {
    ScanEngine *e = ctx->engine;
    scanForgetWalk(e);
    *e->yy_c_buf_p = e->yy_hold_char;
    e->yy_c_buf_p = e->yytext;
    e->yyleng = 0;
    e->yy_hold_char = *e->yytext;
    *e->yytext = 0;
}

// The walk resumes where the last one over the same unfinished token left
// off: refills of at most a read size each would otherwise walk a token of n
// bytes some n / 1024 times over. Starting a match, yyless and loading the
// buffer state forget the point (scanForgetWalk).
int32_t yy_get_previous_state(ScanContext *ctx, const ScanTables *t) {
    ScanEngine *e = ctx->engine;
    int32_t length = static_cast<int32_t>(e->yy_c_buf_p - e->yytext);
    int32_t from = 0;
    int32_t s = e->yy_start;
    int32_t acceptState = 0;
    int32_t acceptOff = -1;
    if (e->yy_prev_len > 0 && e->yy_prev_len <= length && e->yy_prev_start == e->yy_start) {
        from = e->yy_prev_len;
        s = e->yy_prev_state;
        acceptState = e->yy_prev_accepting_state;
        acceptOff = e->yy_prev_accepting_off;
    }
    for (int32_t i = from; i < length; ++i) {
        char ch = e->yytext[i];
        uint32_t c = ch ? t->ec[static_cast<uint8_t>(ch)] : static_cast<uint32_t>(t->nulClass);
        if (t->accept[s]) {
            acceptState = s;
            acceptOff = i;
        }
        s = scanNextState(t, s, c);
    }
    e->yy_prev_steps += static_cast<uint64_t>(length - from);
    if (acceptOff >= 0) {
        e->yy_last_accepting_state = acceptState;
        e->yy_last_accepting_cpos = e->yytext + acceptOff;
    }
    e->yy_prev_len = length;
    e->yy_prev_start = e->yy_start;
    e->yy_prev_state = s;
    e->yy_prev_accepting_state = acceptState;
    e->yy_prev_accepting_off = acceptOff;
    return s;
}

int32_t yy_try_NUL_trans(ScanContext *ctx, const ScanTables *t, int32_t s) {
    ScanEngine *e = ctx->engine;
    if (t->accept[s]) {
        e->yy_last_accepting_state = s;
        e->yy_last_accepting_cpos = e->yy_c_buf_p;
    }
    int32_t n = scanNextState(t, s, static_cast<uint32_t>(t->nulClass));
    return n == t->jamState ? 0 : n;
}

// The result of yylex for what an action or the engine answered: a piece
// built while memory was refused is reported as a failure, once.
static int32_t finish(ScanContext *ctx, int32_t result) {
    if (result != SCAN_NOT_YET && ctx->failed) {
        ctx->failed = 0;
        return SCAN_FAILED;
    }
    return result;
}

namespace {
// Where the matching loop goes next.
enum ScanStep {
    STEP_START,   // begin a token at yy_c_buf_p
    STEP_MATCH,   // extend the match from state s at cp
    STEP_FIND,    // take the action of state s (backing up if it has none)
    STEP_ACTION,  // run action act on the token bp..cp
};
}  // namespace

int32_t yylex(ScanContext *ctx, ScanOutput *out) {
    ScanEngine *e = ctx->engine;
    if (!ctx->out) {
        ctx->out = tbCreate(ctx->host);
        if (!ctx->out) return SCAN_FAILED;
    }
    scanBeginMessage(ctx);

    if (e->yy_init) {
        if (!e->yy_start) e->yy_start = 1 + 2 * SC_TEXT;
        if (!e->yy_current_buffer) {
            e->yy_current_buffer = yy_create_buffer(ctx, e->yy_input_fn, e->yy_input_data, SCAN_BUFFER_SIZE);
            if (!e->yy_current_buffer) return finish(ctx, SCAN_FAILED);  // yy_init stays: try again
        }
        yy_load_buffer_state(ctx);
        e->yy_init = 0;
    }

    const ScanTables tables = scanTables();
    const ScanTables *t = &tables;
    char *cp = e->yy_c_buf_p;
    char *bp = e->yytext;
    int32_t s = 0;
    int32_t act = ACT_END_OF_BUFFER;
    ScanStep step = e->suspended ? STEP_ACTION : STEP_START;  // resume in the refill

    for (;;) {
        switch (step) {
        case STEP_START:
            cp = e->yy_c_buf_p;
            *cp = e->yy_hold_char;
            bp = cp;
            s = e->yy_start;
            scanForgetWalk(e);
            step = STEP_MATCH;
            break;

        case STEP_MATCH:
            // Longest match: stop at a state no byte leaves, without reading on.
            do {
                uint32_t c = t->ec[static_cast<uint8_t>(*cp)];
                if (t->accept[s]) {
                    e->yy_last_accepting_state = s;
                    e->yy_last_accepting_cpos = cp;
                }
                s = scanNextState(t, s, c);
                ++cp;
            } while (t->base[s] != t->jamBase);
            step = STEP_FIND;
            break;

        case STEP_FIND:
            act = t->accept[s];
            if (act == ACT_BACKUP) {
                cp = e->yy_last_accepting_cpos;
                s = e->yy_last_accepting_state;
                act = t->accept[s];
            }
            // The token becomes a C string in place; its next byte is held.
            e->yytext = bp;
            e->yyleng = static_cast<int32_t>(cp - bp);
            e->yy_hold_char = *cp;
            *cp = 0;
            e->yy_c_buf_p = cp;
            step = STEP_ACTION;
            break;

        case STEP_ACTION:
            if (act == ACT_BACKUP) {
                *cp = e->yy_hold_char;
                cp = e->yy_last_accepting_cpos;
                s = e->yy_last_accepting_state;
                step = STEP_FIND;
                break;
            }
            if (act == ACT_END_OF_BUFFER) {
                ScanBuffer *b = e->yy_current_buffer;
                cp = e->yy_c_buf_p;
                int32_t amount = static_cast<int32_t>(cp - e->yytext) - 1;
                *cp = e->yy_hold_char;
                if (b->yy_buffer_status == YY_BUFFER_NEW) {
                    e->yy_n_chars = b->yy_n_chars;
                    b->yy_input_fn = e->yy_input_fn;
                    b->yy_input_data = e->yy_input_data;
                    b->yy_buffer_status = YY_BUFFER_NORMAL;
                }
                if (e->yy_c_buf_p <= b->yy_ch_buf + e->yy_n_chars) {
                    // A NUL inside the data: matched as nulClass.
                    e->yy_c_buf_p = e->yytext + amount;
                    s = yy_get_previous_state(ctx, t);
                    int32_t next = yy_try_NUL_trans(ctx, t, s);
                    bp = e->yytext;
                    if (next) {
                        cp = ++e->yy_c_buf_p;
                        s = next;
                        step = STEP_MATCH;
                    } else {
                        cp = e->yy_c_buf_p;
                        step = STEP_FIND;
                    }
                    break;
                }
                switch (yy_get_next_buffer(ctx)) {
                case EOB_ACT_CONTINUE_SCAN:
                    e->yy_c_buf_p = e->yytext + amount;
                    s = yy_get_previous_state(ctx, t);
                    cp = e->yy_c_buf_p;
                    bp = e->yytext;
                    step = STEP_MATCH;
                    break;
                case EOB_ACT_END_OF_FILE:
                    // The end-of-input action of the condition, with an empty token.
                    e->yy_c_buf_p = e->yytext;
                    e->yyleng = 0;
                    act = ACT_EOF_FIRST + scanCondition(ctx);
                    break;
                case EOB_ACT_LAST_MATCH:
                    e->yy_c_buf_p = e->yy_current_buffer->yy_ch_buf + e->yy_n_chars;
                    s = yy_get_previous_state(ctx, t);
                    cp = e->yy_c_buf_p;
                    bp = e->yytext;
                    step = STEP_FIND;
                    break;
                case EOB_ACT_SUSPENDED:
                    e->yy_c_buf_p = e->yytext + amount + 1;
                    return SCAN_NOT_YET;
                default:  // EOB_ACT_FAILED: the token is kept for the next call
                    return finish(ctx, SCAN_FAILED);
                }
                break;
            }
            if (act < ACT_ESC || act > ACT_EOF_LAST) {
                yy_fatal_error("fatal flex scanner internal error--no action found");
                step = STEP_START;
                break;
            }
            {
                int32_t result = ctx->dispatch(ctx, out, act);
                if (result != SCAN_CONTINUE) return finish(ctx, result);
            }
            step = STEP_START;
            break;
        }
    }
}
