// scan.h - the scanner: per-instance context, engine state, input buffer and
// the resumable entry yylex.
//
// Invariant: no scanner state lives outside a ScanContext. Everything a
// generated scanner keeps in statics is a field of ScanEngine, and every
// engine routine takes the context. Check it on the built library:
//   nm -C --defined-only libkoravel.so | grep ' [bBdD] '
// lists only the instance table, the open count and the module-wide block.
//
// The engine runs over the tables that flex generates from rules/koravel.l
// (flex's own yylex is not used). Input comes through a read function that
// may answer "not yet"; yylex then returns SCAN_NOT_YET with the unfinished
// token kept, and the next call resumes exactly there.
#ifndef KORAVEL_SCANNER_SCAN_H
#define KORAVEL_SCANNER_SCAN_H

#include <cstdint>

#include "lexicon/lex.h"
#include "rules/rule_ids.h"
#include "segment/mark.h"

struct HostServices;
struct TextBuffer;
struct ScanContext;
struct ScanOutput;

constexpr int32_t SCAN_BUFFER_SIZE = 2048;  // data capacity of the engine's buffer
constexpr uint16_t SCAN_READ_SIZE = 1024;   // most bytes asked of one read
constexpr int32_t SCAN_TOKEN_LIMIT = 256;   // longer tokens produce neither text nor marks

// Results of yylex.
enum ScanResult : int32_t {
    SCAN_NOT_YET = -1,    // the read function has nothing now; output untouched
    SCAN_FAILED = -3,     // memory was refused; the piece is unusable
    SCAN_END_INPUT = 0,   // end of input, or a text-name command ended the piece
    SCAN_SENTENCE = 1,    // sentence or paragraph end, end command, mode change after an end
    SCAN_TERMINATOR = 2,  // line end in terminator mode, paragraph break in SC_TEXT
};

// What an action answers to the engine: go on matching, or end yylex with a
// ScanResult (after scanHandOver has moved the piece out).
constexpr int32_t SCAN_CONTINUE = -100;

// Read function: writes at most maximum bytes at dest, stores the count.
// 0 delivered (possibly none), 1 not yet, -1 failure (the count is used).
typedef int32_t (*ScanReadFn)(void *data, char *dest, uint16_t *count, uint16_t maximum);

// Runs the action of one action number (1-112, 114-126; ACT_BACKUP and
// ACT_END_OF_BUFFER are the engine's own and never dispatched). The rule
// actions are scanRuleDispatch; tests install their own to observe tokens.
// (A switch rather than a table of function pointers: such a table would be
// relocated data, and the library keeps no writable data but its instance table.)
typedef int32_t (*ScanDispatch)(ScanContext *ctx, ScanOutput *out, int32_t action);

enum ScanBufferStatus : int32_t {
    YY_BUFFER_NEW = 0,
    YY_BUFFER_NORMAL = 1,
    YY_BUFFER_EOF_PENDING = 2,
};

// The input buffer; it and its data area come from the runtime heap.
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
    ScanBuffer *yy_current_buffer;    // the input buffer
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
};

struct ScanContext {
    TextBuffer *out;           // normalised text of the piece under construction
    MarkList doneMarks;        // marks of the piece; head is its MK_SEGMENT mark
    MarkList pendingMarks;     // marks after a suspected sentence end
    MarkList *curMarks;        // the list that receives new marks
    Mark *wordMark;            // MK_WORD mark of the word being built
    uint8_t newWord;           // the next token opens a new word
    uint8_t weakEnd;           // the suspected end was a colon or semicolon
    uint8_t stretchTag;        // the closing backslash stretches the command's mark
    uint8_t endedAtInput;      // the last piece was ended by an end-of-input action
    uint32_t cmdInPos;         // inCount at the ESC of the current command
    uint32_t inCount;          // input bytes consumed since the last reset (wraps)
    uint32_t cmdOutPos;        // outCount when the current command began
    uint32_t outCount;         // normalised bytes written since the last reset (wraps)
    int32_t state;             // 0-3: bit 0 plain words, bit 1 terminator mode
    int32_t cmdReturn;         // condition to return to when a command ends
    uint32_t readMode;         // reading mode last set by ESC M (0-3)
    uint32_t spell;            // SPELL=ON in force
    uint32_t pron;             // PRON=ADDR in force
    LexWork lookup;            // abbreviation lookup work record
    Mark *cmdMark;             // the mark the current keyword command appended, or none
    uint8_t failed;            // memory was refused for text or the buffer: yylex fails
    uint32_t pieceMarks;       // marks the actions made since the piece was opened
    HostServices *host;        // the instance's services
    ScanEngine *engine;        // engine state
    ScanDispatch dispatch;     // runs the actions (scanRuleDispatch unless a test replaces it)
    // Why pieces end (the host's end-reason items) and which sentence rule
    // is in force. The rule is a setting of the host: no reset changes it.
    uint8_t sentences;         // SentenceRule
    uint8_t endPunct;          // KvEndReason of the suspected sentence end, 0 when none waits
    uint8_t endHint;           // KvEndReason the next scanEndPiece takes, 0 to derive it
    uint8_t pieceEnd;          // KvEndReason of the piece last handed over
    uint8_t lineStart;         // only blanks since a line end (broad rule: list items)
};

// The sentence-end rules: strict is the designed one; broad adds the ends
// that French as written today needs (digits, dashes and brackets after an
// end, list items at line starts, guillemets closing an end, the ellipsis
// byte, web addresses without a scheme).
enum SentenceRule : uint8_t {
    SENT_STRICT = 0,
    SENT_BROAD = 1,
};

// The caller's pair into which a finished piece is moved.
struct ScanOutput {
    TextBuffer *text;
    MarkList *marks;
};

// A context over host (read, allocation and release present), with the rule
// actions installed; or none.
ScanContext *scanCreate(HostServices *host);
void scanDestroy(ScanContext **ref);
void scanReset(ScanContext *ctx, uint8_t full);
void scanRestoreModes(ScanContext *ctx, int32_t scanMode, uint32_t spell, uint32_t pron,
                      uint32_t readMode);
// Scans until an action ends the piece (SCAN_END_INPUT, SCAN_SENTENCE or
// SCAN_TERMINATOR, the piece moved into out), or the read function has
// nothing now (SCAN_NOT_YET: out untouched; the next call resumes there), or
// memory was refused (SCAN_FAILED: for the text buffer, the input buffer or
// its growth under a long token, or an action set ctx->failed). After a
// failure the unfinished token is still in the buffer and the context
// stays usable.
int32_t yylex(ScanContext *ctx, ScanOutput *out);

// Engine services for the actions.
void yyless(ScanContext *ctx);                       // push the whole token back
void scanEnter(ScanContext *ctx, int32_t condition);  // yy_start = 1 + 2 x condition
int32_t scanCondition(const ScanContext *ctx);       // the current start condition
inline const char *scanText(const ScanContext *ctx) { return ctx->engine->yytext; }
inline int32_t scanLength(const ScanContext *ctx) { return ctx->engine->yyleng; }

// The host read service as a read function (data is the HostServices*).
int32_t scanReadInput(void *data, char *dest, uint16_t *count, uint16_t maximum);

// The rule actions (rules/).
int32_t scanRuleDispatch(ScanContext *ctx, ScanOutput *out, int32_t action);

#endif
