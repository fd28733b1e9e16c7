// scan.cc - the scanner engine and its resumable matching loop scanMatch.
//
// The loop walks the tables it was given by longest match with back-up, and
// hands each matched rule number to the dispatch: the rule actions, or a
// test's recorder. Every piece of state lives in the engine (and the rules
// context behind its user word), so a call may stop anywhere the read
// function has nothing yet (SCAN_NOT_YET) and the next call resumes exactly
// there.
#include <cstring>

#include "base/services.h"
#include "scanner/engine.h"

ScanEngine *scanEngineCreate(HostServices *host, const ScanTables &tables, ScanDispatch dispatch,
                             void *user) {
    if (!host || !host->fn[SVC_READ] || !host->fn[SVC_ALLOC] || !host->fn[SVC_RELEASE]) return nullptr;
    auto *engine = static_cast<ScanEngine *>(hostAlloc(host, sizeof(ScanEngine)));
    if (!engine) return nullptr;
    *engine = ScanEngine{};
    engine->yy_init = 1;
    engine->yy_input_fn = scanReadInput;
    engine->yy_input_data = host;
    engine->tables = tables;
    engine->dispatch = dispatch;
    engine->user = user;
    engine->host = host;
    return engine;
}

void scanEngineDestroy(ScanEngine **ref) {
    if (!ref || !*ref) return;
    ScanEngine *e = *ref;
    yy_delete_buffer(e, e->yy_current_buffer);
    hostRelease(e->host, e);
    *ref = nullptr;
}

void scanEngineReset(ScanEngine *e, uint8_t full) {
    e->yy_init = 1;
    e->suspended = 0;
    if (e->yy_current_buffer) yy_flush_buffer(e, e->yy_current_buffer);
    if (full) scanStart(e, SCAN_INITIAL);
}

void scanPushBack(ScanEngine *e) {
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
int32_t yy_get_previous_state(ScanEngine *e, const ScanTables *t) {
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
        uint8_t ch = static_cast<uint8_t>(e->yytext[i]);
        if (t->accept[s]) {
            acceptState = s;
            acceptOff = i;
        }
        s = scanDenseStep(t, s, ch ? ch : 0x01) & SCAN_DENSE_STATE;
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

int32_t yy_try_NUL_trans(ScanEngine *e, const ScanTables *t, int32_t s) {
    if (t->accept[s]) {
        e->yy_last_accepting_state = s;
        e->yy_last_accepting_cpos = e->yy_c_buf_p;
    }
    int32_t n = scanDenseStep(t, s, 0x01) & SCAN_DENSE_STATE;
    return n == t->jamState ? 0 : n;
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

// The end of the buffer was reached inside a token: a NUL inside the data
// is matched on, otherwise the buffer is refilled and the match resumes, or
// the token is matched as it stands, or the end-of-input action of the
// condition comes next. SCAN_CONTINUE with the loop's next step set;
// SCAN_NOT_YET or SCAN_FAILED to end the call.
static int32_t scanRefill(ScanEngine *e, const ScanTables *t, ScanStep *step, char **cp, char **bp,
                          int32_t *s, int32_t *act) {
    ScanBuffer *b = e->yy_current_buffer;
    *cp = e->yy_c_buf_p;
    int32_t amount = static_cast<int32_t>(*cp - e->yytext) - 1;
    **cp = e->yy_hold_char;
    if (b->yy_buffer_status == YY_BUFFER_NEW) {
        e->yy_n_chars = b->yy_n_chars;
        b->yy_input_fn = e->yy_input_fn;
        b->yy_input_data = e->yy_input_data;
        b->yy_buffer_status = YY_BUFFER_NORMAL;
    }
    if (e->yy_c_buf_p <= b->yy_ch_buf + e->yy_n_chars) {
        // A NUL inside the data: matched as nulClass.
        e->yy_c_buf_p = e->yytext + amount;
        *s = yy_get_previous_state(e, t);
        int32_t next = yy_try_NUL_trans(e, t, *s);
        *bp = e->yytext;
        if (next) {
            *cp = ++e->yy_c_buf_p;
            *s = next;
            *step = STEP_MATCH;
        } else {
            *cp = e->yy_c_buf_p;
            *step = STEP_FIND;
        }
        return SCAN_CONTINUE;
    }
    switch (yy_get_next_buffer(e)) {
    case EOB_ACT_CONTINUE_SCAN:
        e->yy_c_buf_p = e->yytext + amount;
        *s = yy_get_previous_state(e, t);
        *cp = e->yy_c_buf_p;
        *bp = e->yytext;
        *step = STEP_MATCH;
        break;
    case EOB_ACT_END_OF_FILE:
        // The end-of-input action of the condition, with an empty token.
        e->yy_c_buf_p = e->yytext;
        e->yyleng = 0;
        *act = t->endOfBuffer + 1 + scanStartCondition(e);
        break;
    case EOB_ACT_LAST_MATCH:
        e->yy_c_buf_p = e->yy_current_buffer->yy_ch_buf + e->yy_n_chars;
        *s = yy_get_previous_state(e, t);
        *cp = e->yy_c_buf_p;
        *bp = e->yytext;
        *step = STEP_FIND;
        break;
    case EOB_ACT_SUSPENDED:
        e->yy_c_buf_p = e->yytext + amount + 1;
        return SCAN_NOT_YET;
    default:  // EOB_ACT_FAILED: the token is kept for the next call
        return SCAN_FAILED;
    }
    return SCAN_CONTINUE;
}

namespace {
// What the fast paths make of the bytes at a token's start.
enum ScanFastFound : int32_t {
    FAST_WALK = 0,     // nothing: the token is walked
    FAST_TOKEN = 1,    // one token, its action and its end found
    FAST_STRETCH = 2,  // a stretch of words and blanks went to the actions at once
};
}  // namespace

// The fast paths at *cp in the condition of fast: a run of word bytes up to
// a byte that ends it, or that and one byte ending a sentence, or one blank
// before a byte that cannot extend it, or a one-byte token of the condition
// before such a byte, is the match the walk would find (the byte sets are
// derived from the tables at build time). FAST_TOKEN sets *cp to the
// token's end and *act to its action; FAST_STRETCH sets *cp past what
// runText took. The data always ends in NUL marks, which are in no set and
// take no one-byte token.
[[gnu::always_inline]] static inline int32_t scanFastToken(ScanEngine *e, const ScanFastPath *fast,
                                                           ScanRunText runText, char **at, int32_t *act) {
    char *cp = *at;
    if (const uint8_t *flags = fast->bytes) {
        // Words and blanks go to the actions at once where they can
        // (runText), else one token.
        uint8_t first = flags[static_cast<uint8_t>(*cp)];
        if (first & FAST_RUN) {
            char *end = const_cast<char *>(scanSkipLowerCase(cp + 1));
            while (flags[static_cast<uint8_t>(*end)] & FAST_RUN) ++end;
            uint8_t stop = flags[static_cast<uint8_t>(*end)];
            if (stop & FAST_RUN_END) {
                if (uint32_t taken = runText ? runText(e->user, cp, end, fast) : 0) {
                    *at = cp + taken;
                    return FAST_STRETCH;
                }
                *at = end;
                *act = fast->runAction;
                return FAST_TOKEN;
            }
            if ((stop & FAST_PUNCT) && (flags[static_cast<uint8_t>(end[1])] & FAST_AFTER_PUNCT)) {
                *at = end + 1;
                *act = fast->punctAction;
                return FAST_TOKEN;
            }
        } else if (first & FAST_BLANK) {
            if (uint32_t taken = runText ? runText(e->user, cp, nullptr, fast) : 0) {
                *at = cp + taken;
                return FAST_STRETCH;
            }
            if (flags[static_cast<uint8_t>(cp[1])] & FAST_AFTER_BLANK) {
                *at = cp + 1;
                *act = fast->blankAction;
                return FAST_TOKEN;
            }
        }
    }
    const ScanOneByte *o = fast->oneByte;
    if (!o) return FAST_WALK;
    uint32_t one = o->single[static_cast<uint8_t>(*cp)];
    if (!one) return FAST_WALK;
    uint32_t need = (one >> SCAN_SINGLE_FOLLOW_SHIFT) & SCAN_SINGLE_SETS;
    if (need && !(o->follow[static_cast<uint8_t>(cp[1])] & need)) {
        // The next byte extends the match to where nothing is accepted: the
        // byte after it must end it there. (That next byte is in the data:
        // no NUL is in a set.)
        uint32_t second = (one >> SCAN_SINGLE_SECOND_SHIFT) & o->second[static_cast<uint8_t>(cp[1])];
        if (!second || !(o->third[static_cast<uint8_t>(cp[2])] & second)) return FAST_WALK;
    }
    *at = cp + 1;
    *act = static_cast<int32_t>(one & SCAN_SINGLE_ACTION);
    return FAST_TOKEN;
}

int32_t scanMatch(ScanEngine *e) {
    if (e->yy_init) {
        if (!e->yy_start) scanStart(e, SCAN_INITIAL);
        if (!e->yy_current_buffer) {
            e->yy_current_buffer = yy_create_buffer(e, e->yy_input_fn, e->yy_input_data, SCAN_BUFFER_SIZE);
            if (!e->yy_current_buffer) return SCAN_FAILED;  // yy_init stays: try again
        }
        yy_load_buffer_state(e);
        e->yy_init = 0;
    }

    // The tables are read in place (a copy per call would cost more than
    // most calls take).
    const ScanTables *t = &e->tables;
    const int32_t endOfBuffer = t->endOfBuffer;
    const uint32_t ruleActions = static_cast<uint32_t>(endOfBuffer - 1);  // 1 to the default rule's
    const uint32_t actionCount = static_cast<uint32_t>(endOfBuffer + t->conditionCount);
    char *cp = e->yy_c_buf_p;
    char *bp = e->yytext;
    int32_t s = 0;
    int32_t act = endOfBuffer;
    ScanStep step = e->suspended ? STEP_ACTION : STEP_START;  // resume in the refill
    const ScanFastPath none = {nullptr, 0, 0, 0, nullptr};
    int32_t fastStart = -1;  // the start state whose fast path is in fast
    const ScanFastPath *fast = &none;
    // Stretches of running text go to the actions at once, unless another
    // dispatch (a test's, observing the tokens) was installed since.
    const ScanRunText runText = e->dispatch == e->runDispatch ? e->runText : nullptr;

    for (;;) {
        switch (step) {
        case STEP_START:
            // The tokens the fast paths find (scanFastToken) go to their
            // actions one after another here; any other begins a walk.
            for (;;) {
                cp = e->yy_c_buf_p;
                *cp = e->yy_hold_char;
                bp = cp;
                s = e->yy_start;
                scanForgetWalk(e);
                if (s != fastStart) {
                    fastStart = s;
                    // (A start state is 1 + 2 x its condition.)
                    uint32_t condition = static_cast<uint32_t>(s) >> 1;
                    fast = condition < SCAN_FAST_CONDITIONS ? &t->fast[condition] : &none;
                }
                int32_t found = scanFastToken(e, fast, runText, &cp, &act);
                if (found != FAST_TOKEN) {
                    if (found == FAST_WALK) break;
                    e->yy_c_buf_p = cp;  // past a stretch
                    e->yy_hold_char = *cp;
                    continue;
                }
                e->yytext = bp;
                e->yyleng = static_cast<int32_t>(cp - bp);
                e->yy_hold_char = *cp;
                *cp = 0;
                e->yy_c_buf_p = cp;
                int32_t result = e->dispatch(e->user, act);
                if (result != SCAN_CONTINUE) return result;
            }
            step = STEP_MATCH;
            break;

        case STEP_MATCH: {
            // Longest match over the dense table: stop at a state no byte
            // leaves, without reading on. Each entry carries the flags of
            // the state it leads to.
            const uint16_t *dense = t->dense;
            int32_t acceptState = e->yy_last_accepting_state;
            char *acceptPos = e->yy_last_accepting_cpos;
            uint32_t entry = t->accept[s] ? SCAN_DENSE_ACCEPTING : 0;
            for (;;) {
                if (entry & SCAN_DENSE_ACCEPTING) {
                    acceptState = s;
                    acceptPos = cp;
                }
                entry = dense[(static_cast<uint32_t>(s) << 8) | static_cast<uint8_t>(*cp)];
                s = static_cast<int32_t>(entry & SCAN_DENSE_STATE);
                ++cp;
                if (entry & SCAN_DENSE_FINAL) break;
            }
            e->yy_last_accepting_state = acceptState;
            e->yy_last_accepting_cpos = acceptPos;
            step = STEP_FIND;
            break;
        }

        case STEP_FIND:
            act = t->accept[s];
            if (act == SCAN_ACT_BACKUP) {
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
            // A rule's own action (the commonest case) goes straight to the
            // dispatch; the engine's numbers and the end-of-input actions
            // are told apart only then.
            if (static_cast<uint32_t>(act - 1) >= ruleActions) {
                if (act == SCAN_ACT_BACKUP) {
                    *cp = e->yy_hold_char;
                    cp = e->yy_last_accepting_cpos;
                    s = e->yy_last_accepting_state;
                    step = STEP_FIND;
                    break;
                }
                if (act == endOfBuffer) {
                    int32_t r = scanRefill(e, t, &step, &cp, &bp, &s, &act);
                    if (r != SCAN_CONTINUE) return r;
                    break;
                }
                if (static_cast<uint32_t>(act - 1) >= actionCount) {  // none of 1 to the last end of input
                    yy_fatal_error("fatal flex scanner internal error--no action found");
                    step = STEP_START;
                    break;
                }
            }
            {
                int32_t result = e->dispatch(e->user, act);
                if (result != SCAN_CONTINUE) return result;
            }
            step = STEP_START;
            break;
        }
    }
}
