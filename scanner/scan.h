// scan.h - the scanner engine: tables, input buffer, read function and the
// resumable matching loop scanMatch, which hands every matched rule number
// to one dispatch entry together with the user word it was given.
//
// Invariant: no scanner state lives outside a ScanEngine (and the rules
// context its user word points to). Everything a generated scanner keeps in
// statics is a field of ScanEngine, and every engine routine takes it. Check
// it on the built library:
//   nm -C --defined-only libkoravel.so | grep ' [bBdD] '
// lists only the instance table, the open count and the module-wide block.
//
// The engine runs over the tables that flex generates from the rule file
// (flex's own yylex is not used); it knows no rule and no action. Input comes
// through a read function that may answer "not yet"; scanMatch then returns
// SCAN_NOT_YET with the unfinished token kept, and the next call resumes
// exactly there.
#ifndef KORAVEL_SCANNER_SCAN_H
#define KORAVEL_SCANNER_SCAN_H

#include <cstdint>

#include "scanner/tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct HostServices;

constexpr int32_t SCAN_BUFFER_SIZE = 2048;  // data capacity of the engine's buffer
constexpr uint16_t SCAN_READ_SIZE = 1024;   // most bytes asked of one read
constexpr int32_t SCAN_TOKEN_LIMIT = 256;   // longer tokens produce neither text nor marks

// Results of scanMatch and of the rule actions' yylex, in a range of their
// own (400s). The engine itself answers only SCAN_NOT_YET and SCAN_FAILED;
// the others come from the actions.
enum ScanResult : int32_t {
    SCAN_END_INPUT = 400,   // end of input, or a text-name command ended the piece
    SCAN_SENTENCE = 401,    // sentence or paragraph end, end command, mode change after an end
    SCAN_TERMINATOR = 402,  // line end in terminator mode, paragraph break in SC_TEXT
    SCAN_NOT_YET = 403,     // the read function has nothing now; output untouched
    SCAN_FAILED = 404,      // memory was refused; the piece is unusable
};

// Did the result hand a piece over (rather than fail or find nothing yet)?
inline bool scanHandedOver(int32_t result) {
    return result == SCAN_END_INPUT || result == SCAN_SENTENCE || result == SCAN_TERMINATOR;
}

// What an action answers to the engine: go on matching, or end scanMatch with
// a ScanResult.
constexpr int32_t SCAN_CONTINUE = 499;

// The engine's own action numbers: back up to the last accepting state (0,
// as flex numbers it); the end of the buffer and the end of input in each
// start condition follow the rules (ScanTables::endOfBuffer).
constexpr int32_t SCAN_ACT_BACKUP = 0;
// The start condition a fresh engine scans in (flex's INITIAL).
constexpr int32_t SCAN_INITIAL = 0;

// Answers of a read function (the host's read answers are mapped onto them
// by scanReadInput).
enum ScanReadAnswer : int32_t {
    SCAN_READ_DELIVERED = 10,  // count bytes delivered; none is the end of input
    SCAN_READ_NOT_YET = 11,    // nothing now, more may come (counts only when nothing came)
    SCAN_READ_FAILED = 12,     // failure; the count is used all the same
};

// Read function: writes at most maximum bytes at dest, stores the count, and
// answers a ScanReadAnswer.
typedef int32_t (*ScanReadFn)(void *data, char *dest, uint16_t *count, uint16_t maximum);

// Runs the action of one action number (1 up to the end-of-input actions;
// the back-up and end-of-buffer numbers are the engine's own and never
// dispatched), with the user word the engine was created with. The rule
// actions are rulesDispatch; tests install their own to observe tokens.
typedef int32_t (*ScanDispatch)(void *user, int32_t action);

// Bytes that may be read (never written) past the two NUL marks that end the
// buffer's data: a token of up to this many bytes may be copied as a whole
// block. What they hold means nothing.
constexpr int32_t SCAN_READ_SLACK = 16;

// Takes a stretch of tokens at text (a token start inside the buffer's data)
// the way the dispatch would take them one by one, from the bytes that the
// condition's fast path accepts: words of run bytes and the single blanks
// between them, as long as their actions need nothing else. The stretch
// opens with the word text..first, which a FAST_RUN_END byte ends (the
// engine found it so), or, when first is none, with a FAST_BLANK byte.
// Returns the bytes taken, whole tokens only; 0 when it takes none (the
// engine then goes on token by token).
typedef uint32_t (*ScanRunText)(void *user, const char *text, const char *first, const ScanFastPath *fast);

enum ScanBufferStatus : int32_t {
    YY_BUFFER_NEW = 0,
    YY_BUFFER_NORMAL = 1,
    YY_BUFFER_EOF_PENDING = 2,
};

// The input buffer, a part of the engine record; its data area comes from the
// runtime heap.
struct ScanBuffer {
    ScanReadFn yy_input_fn;    // read function of this buffer
    void *yy_input_data;       // its first argument
    char *yy_ch_buf;           // data area: yy_buf_size + 2 bytes
    char *yy_buf_pos;          // scan position stored in the buffer
    int32_t yy_buf_size;       // capacity in data bytes
    int32_t yy_n_chars;        // data bytes (the live count is the engine's)
    int32_t yy_is_our_buffer;  // 1: the engine allocated yy_ch_buf and may enlarge it
    int32_t yy_fill_buffer;    // 1: refill through the read function at the end
    int32_t yy_buffer_status;  // ScanBufferStatus
};

struct ScanEngine {
    ScanBuffer *yy_current_buffer;    // the input buffer (buffer once created), or none
    char yy_hold_char;                // byte replaced by the token's terminating NUL
    int32_t yy_n_chars;               // data bytes now in the buffer (32 bits: long tokens)
    int32_t yy_last_accepting_state;  // last accepting state of the current match
    char *yy_last_accepting_cpos;     // position just after the text that reached it
    char *yy_c_buf_p;                 // current scan position
    uint8_t yy_init;                  // first-call initialisation still to do
    uint8_t suspended;                // the read function last answered not yet
    int32_t yy_start;                 // 1 + 2 x the current start condition
    char *yytext;                     // start of the current token
    int32_t yyleng;                   // length of the current token
    ScanReadFn yy_input_fn;           // function that fills the buffer
    void *yy_input_data;              // its first argument
    // Where yy_get_previous_state left off in the unfinished token, so that a
    // refill or a NUL resumes the walk there instead of at yytext (offsets
    // from yytext: the token moves to the front and the area may move).
    int32_t yy_prev_len;              // bytes of the token walked; 0: no walk to resume
    int32_t yy_prev_start;            // yy_start the walk began in
    int32_t yy_prev_state;            // state reached after yy_prev_len bytes
    int32_t yy_prev_accepting_state;  // last accepting state on the way, if any
    int32_t yy_prev_accepting_off;    // its offset from yytext; -1: none on the way
    uint64_t yy_prev_steps;           // transitions these walks made (a debug count)
    ScanTables tables;                // the rule set's tables
    ScanDispatch dispatch;            // runs the actions
    void *user;                       // first argument of every dispatch
    ScanRunText runText;              // stretches of running text at once, or none
    ScanDispatch runDispatch;         // the dispatch runText stands in for: used only with it
    HostServices *host;               // services the record comes from
    ScanBuffer buffer;                // the input buffer record
};

// A fresh engine over tables in host memory, reading through the host's read
// service and dispatching to dispatch(user, action); or none (host lacks read,
// allocation or release, or refused the record).
ScanEngine *scanEngineCreate(HostServices *host, const ScanTables &tables, ScanDispatch dispatch,
                             void *user);
void scanEngineDestroy(ScanEngine **ref);
// Lets the engine hand stretches of running text to run at once, in place of
// the present dispatch; a dispatch installed later (a test's) turns it off.
inline void scanEngineRunText(ScanEngine *e, ScanRunText run) {
    e->runText = run;
    e->runDispatch = e->dispatch;
}
// Forgets the input: the buffer is flushed and read anew; full also returns
// to SCAN_INITIAL.
void scanEngineReset(ScanEngine *e, uint8_t full);
// Scans until the dispatch answers other than SCAN_CONTINUE (that answer is
// returned), or the read function has nothing now (SCAN_NOT_YET; the next
// call resumes there), or the heap refused the input buffer or its growth
// under a long token (SCAN_FAILED; the unfinished token is still in the
// buffer and the engine stays usable).
int32_t scanMatch(ScanEngine *e);

// The first byte at or after p that is not a lower-case ASCII letter, found
// sixteen bytes at a time where the target has SSE2 (a word's length then
// costs no mispredicted loop exit); p itself elsewhere, the caller's table
// loop going on from there. p lies in the engine's input area, whose slack
// bytes past the end marks keep every block inside it. Those letters are run
// bytes of every condition with a fast path (the tests hold the tables to it).
inline const char *scanSkipLowerCase(const char *p) {
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
    const __m128i top = _mm_set1_epi8(static_cast<char>(0x80 + ('z' - 'a') + 1));
    for (;;) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // A letter exactly when below top once shifted by bias (signed).
        __m128i letters = _mm_cmplt_epi8(_mm_add_epi8(v, bias), top);
        uint32_t other = ~static_cast<uint32_t>(_mm_movemask_epi8(letters)) & 0xFFFFu;
        if (other) return p + __builtin_ctz(other);
        p += 16;
    }
#else
    return p;
#endif
}

// Engine services for the actions.
void scanPushBack(ScanEngine *e);                        // push the whole token back
inline void scanStart(ScanEngine *e, int32_t condition) { e->yy_start = 1 + 2 * condition; }
inline int32_t scanStartCondition(const ScanEngine *e) { return (e->yy_start - 1) / 2; }

// The host read service as a read function (data is the HostServices*).
int32_t scanReadInput(void *data, char *dest, uint16_t *count, uint16_t maximum);

#endif
