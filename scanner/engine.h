// engine.h - the scanner engine's own routines: input buffer, refill and the
// state walks over the generated tables. Internal to scanner/ (and its tests);
// the rules use only what scan.h declares.
#ifndef KORAVEL_SCANNER_ENGINE_H
#define KORAVEL_SCANNER_ENGINE_H

#include <cstdint>

#include "scanner/tables.h"
#include "scanner/scan.h"

constexpr int32_t SCAN_END_MARKS = 2;  // NUL bytes kept after the data

// Results of yy_get_next_buffer, in a range of their own (20s).
enum ScanRefill : int32_t {
    EOB_ACT_CONTINUE_SCAN = 20,  // bytes were read: match on
    EOB_ACT_END_OF_FILE = 21,    // nothing read at a token boundary: end of input
    EOB_ACT_LAST_MATCH = 22,     // nothing more: take the longest match of what is left
    EOB_ACT_SUSPENDED = 23,      // the read function has nothing now
    EOB_ACT_FAILED = 24,         // the data area could not grow: the call fails
};

// The engine's buffer record made ready over a data area of size bytes from
// the runtime heap, flushed, reading through fn(data); none (after
// yy_fatal_error) when the heap refuses the area.
ScanBuffer *yy_create_buffer(ScanEngine *e, ScanReadFn fn, void *data, int32_t size);
// Frees b's data area and empties the record; the engine forgets it if it
// was current.
void yy_delete_buffer(ScanEngine *e, ScanBuffer *b);
// Flushes b and sets its read function; refills are on.
void yy_init_buffer(ScanEngine *e, ScanBuffer *b, ScanReadFn fn, void *data);
// Empties b (no data, status new); reloads the engine if b is current.
void yy_flush_buffer(ScanEngine *e, ScanBuffer *b);
// The engine takes count, position, token start, read function and held
// byte from the current buffer.
void yy_load_buffer_state(ScanEngine *e);
// Makes the current buffer (created if missing) ready to read anew through
// fn(data). False when a missing buffer could not be created.
bool yyrestart(ScanEngine *e, ScanReadFn fn, void *data);
// Refills the current buffer at the end of its data, keeping the unfinished
// token at its front and growing the area when the token fills it. ScanRefill.
int32_t yy_get_next_buffer(ScanEngine *e);
// The state reached from the start state over yytext up to yy_c_buf_p
// (a NUL read as nulClass), remembering accepting states on the way. A walk
// over the same unfinished token resumes where the previous one stopped, so
// all the walks over one token cost one pass over it.
int32_t yy_get_previous_state(ScanEngine *e, const ScanTables *t);
// Forgets where yy_get_previous_state left off: the next walk starts at
// yytext (a new token, a pushed-back one, or a reloaded buffer).
inline void scanForgetWalk(ScanEngine *e) { e->yy_prev_len = 0; }
// The state after s on a NUL inside the data, or 0 for the jam state.
int32_t yy_try_NUL_trans(ScanEngine *e, const ScanTables *t, int32_t s);
// Receives the engine's internal error texts; does nothing (the engine
// itself reports what matters as SCAN_FAILED).
void yy_fatal_error(const char *message);

// One transition over the compressed tables.
inline int32_t scanNextState(const ScanTables *t, int32_t s, uint32_t c) {
    while (t->chk[t->base[s] + c] != s) {
        s = t->def[s];
        if (s >= t->firstTemplate) c = t->meta[c];
    }
    return t->nxt[t->base[s] + c];
}

#endif
