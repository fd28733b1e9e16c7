// actions.h - the message functions shared by the rule actions.
//
// A piece (the text the scanner hands over in one yylex result) is opened by
// rulesOpenPiece with its MK_ANCHOR mark, filled by the actions, and
// ended by closing the segment and handing the piece over.
#ifndef KORAVEL_RULES_ACTIONS_H
#define KORAVEL_RULES_ACTIONS_H

#include <cstdint>

#include "base/mark.h"
#include "base/textbuf.h"
#include "rules/context.h"

// Segment values: why a piece ended (value of its MK_ANCHOR mark).
enum AnchorEnd : int32_t {
    ANCHOR_SENTENCE = 0,    // sentence or paragraph end, mode command after an end
    ANCHOR_END_CMD = 1,     // ESC E
    ANCHOR_LINE_END = 2,    // line end in terminator mode
    ANCHOR_INPUT_END = 3,   // end of input, or a text-name command
};

// Unread text in the scanner's out buffer at which a piece is handed over
// early at the next token, so that no piece outgrows a text buffer.
constexpr uint32_t RULES_PIECE_LIMIT = 16384;
// The same while spelling is on (spelled characters grow up to 41 times).
constexpr uint32_t RULES_SPELL_PIECE_LIMIT = 512;
// How far past the limit a verbatim section may run while waiting for a
// blank to be cut at (at most the limit itself).
constexpr uint32_t RULES_PIECE_SLACK = 4096;
// Marks at which a piece is handed over early before the next command, so
// that a long run of commands without text is not held whole.
constexpr uint32_t RULES_PIECE_MARK_LIMIT = 1024;

void rulesOpenPiece(RulesContext *ctx);
void rulesCommitPending(RulesContext *ctx);
void rulesCloseAnchor(RulesContext *ctx);
// Moves the piece into out. Returns false when memory was refused for the
// text (the piece is then lost and yylex reports SCAN_FAILED).
bool rulesHandOver(RulesContext *ctx, RulesOutput *out);
void rulesPadEmptyMessage(RulesContext *ctx);

// The host dictionary lookup of a token (rules/lookup.cc); 1 when a
// replacement was found and is in buffer (1024 bytes).
uint8_t rulesHostLookup(RulesContext *ctx, const char *token, char *buffer);
void rulesLowerCase(char *text);

// ---- Helpers shared by the rule actions (rules/*.cc) --------------------

// The helpers every token calls are inline: their common case is a few
// stores, less than the cost of the call.

// Writes n bytes of text to the piece and advances outCount by what was
// appended. A refused append (or a missing out buffer) sets ctx->failed and
// answers false; nothing is counted then.
inline bool rulesWrite(RulesContext *ctx, const char *text, uint32_t n) {
    if (!ctx->out || !tbAppendBytes(ctx->out, text, n)) {
        ctx->failed = 1;
        return false;
    }
    ctx->outCount += n;
    return true;
}
// The tally kept for list, doneMarks or pendingMarks.
inline MarkTally *rulesTallyOf(RulesContext *ctx, const MarkList *list) {
    return list == &ctx->pendingMarks ? &ctx->pendingTally : &ctx->doneTally;
}
inline void rulesTallyAdd(MarkTally *tally, int32_t kind) {
    ++tally->count;
    tally->others += kind != MK_WORD;
}
inline void rulesTallyRemove(MarkTally *tally, int32_t kind) {
    --tally->count;
    tally->others -= kind != MK_WORD;
}
// Appends a mark to curMarks; the new mark, or none when it was refused.
inline Mark *rulesMark(RulesContext *ctx, int32_t kind, uint32_t inPos, int32_t inLen,
                      uint32_t outPos, int32_t outLen, intptr_t value) {
    MarkList *list = ctx->curMarks ? ctx->curMarks : &ctx->doneMarks;
    if (markAppend(list, ctx->host, kind, inPos, inLen, outPos, outLen, value) != 0) return nullptr;
    rulesTallyAdd(rulesTallyOf(ctx, list), kind);
    ++ctx->pieceMarks;
    return list->tail;
}
// A mark over the command extent (from the command's ESC to the end of the
// current token).
Mark *rulesCommandMark(RulesContext *ctx, int32_t kind, intptr_t value);
// Ends the piece: closes the segment, stores value in it, hands it over and
// answers result (SCAN_FAILED when the hand-over was refused). atInput tells
// whether an end-of-input action ended it.
int32_t rulesEndPiece(RulesContext *ctx, RulesOutput *out, int32_t value, int32_t result,
                     uint8_t atInput);
// The early hand-over that keeps a piece far below the text buffer's limit:
// when out already holds a full piece, pushes the token back and ends the
// piece as a paragraph break does. SCAN_CONTINUE when the token may be written.
// Asked before every token; the rare full piece is ended out of line.
int32_t rulesEndFullPiece(RulesContext *ctx, RulesOutput *out, uint32_t limit, uint32_t held);
inline int32_t rulesPieceFull(RulesContext *ctx, RulesOutput *out) {
    uint32_t limit = ctx->spell == 1 ? RULES_SPELL_PIECE_LIMIT : RULES_PIECE_LIMIT;
    uint32_t held = tbRemaining(ctx->out);
    if (held < limit) return SCAN_CONTINUE;
    return rulesEndFullPiece(ctx, out, limit, held);
}
// The same before a command (at its ESC) when the piece holds
// RULES_PIECE_MARK_LIMIT marks; a waiting sentence end is taken as confirmed.
int32_t rulesPieceCrowded(RulesContext *ctx, RulesOutput *out);
// Adds the current token's length to inCount.
inline void rulesConsume(RulesContext *ctx) { ctx->inCount += static_cast<uint32_t>(rulesLength(ctx)); }

// The host lookup with rebuild = 0 asks the host only (pronunciation
// commands): the answer is not used and no mark is made.
uint8_t rulesLookupToken(RulesContext *ctx, const char *token, char *buffer, uint8_t rebuild);

// ---- What each action is, as data (the table is in rules/dispatch.cc) ----

// Which function runs an action.
enum RulesActionGroup : uint8_t {
    GROUP_NONE = 0,      // the engine's own numbers and flex's default rule: nothing
    GROUP_WORD = 1,      // running text (rules/words.cc)
    GROUP_SENTENCE = 2,  // sentence ends, line ends, breaks, end of input (rules/sentence.cc)
    GROUP_COMMAND = 3,   // embedded commands (rules/commands.cc)
};

// What a command action does (GROUP_COMMAND only).
enum RulesCommandShape : uint8_t {
    CMD_NONE = 0,
    CMD_OPEN = 1,       // an ESC (or ESC backslash) that opens a command
    CMD_PRONOUNCE = 2,  // a whole pronunciation command: asked of the host
    CMD_MARK = 3,       // a code or keyword that makes its mark from its value
    CMD_SETTING = 4,    // a keyword that switches a setting: a mark only on a change
    CMD_OWN = 5,        // an action with code of its own
};

// How a CMD_MARK or CMD_SETTING action reads its mark's value.
enum RulesValueSource : uint8_t {
    VAL_CONST = 0,    // the value is low
    VAL_NUMBER = 1,   // the command's decimal number, clamped to low..high
    VAL_BYTE = 2,     // the command's last byte as written
    VAL_HEX = 3,      // a hexadecimal letter (either case): low + its offset from 'a'
    VAL_SPEAKER = 4,  // the speaker number (low..high) plus the voice of its letter
};

enum RulesActionFlag : uint8_t {
    ACTF_WRITES = 1,   // writes text: a full piece is handed over first
    ACTF_KEYWORD = 2,  // a keyword command (ESC backslash); else a one-letter code
    ACTF_STRETCH = 4,  // opener: the closing backslash stretches the command's mark
    ACTF_RESET = 8,    // resets spelling, address pronunciation and terminator scanning first
};

// An opener returns to the running state rather than to a fixed condition.
constexpr int8_t RULES_RETURN_RUNNING = -1;

struct RulesActionInfo {
    int16_t id;          // the action's own number (the table's index)
    uint8_t group;       // RulesActionGroup
    uint8_t shape;       // RulesCommandShape
    uint8_t flags;       // RulesActionFlag bits
    uint8_t value;       // RulesValueSource
    int8_t returnTo;     // CMD_OPEN: the condition the command returns to, or RULES_RETURN_RUNNING
    uint8_t mark;        // MarkKind made, or 0
    uint32_t low, high;  // value range (VAL_CONST: low is the value)
};

// Action groups; each answers SCAN_CONTINUE or a ScanResult, but the word
// actions, which never end a piece. The dispatch hands a full piece over
// before an ACTF_WRITES action.
void rulesWordAction(RulesContext *ctx, int32_t action);
// Its two commonest actions: a word token, a blank of running text.
int32_t rulesTokenAction(RulesContext *ctx, RulesOutput *out);
int32_t rulesBlankAction(RulesContext *ctx, RulesOutput *out);
int32_t rulesSentenceAction(RulesContext *ctx, RulesOutput *out, int32_t action);
// Its commonest actions: a word ending in sentence punctuation
// (ACT_TOKEN_END, with the check for a full piece that the dispatch makes
// before a token that writes), and the tokens that follow a suspected end
// (none writes text): a blank after the end (ACT_AE_BLANK), more blanks
// (ACT_NS_BLANK), a capital (ACT_NS_CAPITAL), anything else (ACT_NS_OTHER).
int32_t rulesTokenEndAction(RulesContext *ctx, RulesOutput *out);
int32_t rulesAfterEndBlank(RulesContext *ctx);
int32_t rulesNextStartBlank(RulesContext *ctx);
int32_t rulesNextStartCapital(RulesContext *ctx, RulesOutput *out);
int32_t rulesNextStartOther(RulesContext *ctx, RulesOutput *out);
int32_t rulesCommandAction(RulesContext *ctx, RulesOutput *out, int32_t action, const RulesActionInfo &info);
// Writes a running-text token (word mark, host lookup or copy); no counter
// but outCount moves. Shared by ACT_TOKEN_END and ACT_TOKEN.
void rulesWriteToken(RulesContext *ctx);
// Writes an address token with its scan-mode marks (ACT_EMAIL_END,
// ACT_URL_END, ACT_EMAIL, ACT_URL) and consumes it.
void rulesWriteAddress(RulesContext *ctx, int32_t action);

// ---- The broad sentence rule (SENT_BROAD) -------------------------------

// Writes the first len bytes of the running-text token as rulesWriteToken
// does, the ellipsis byte as three full stops.
void rulesWriteBroadToken(RulesContext *ctx, int32_t len);
// Is t[0..len) a web address that starts with "www." (after brackets), in
// the shape of the scheme forms: ASCII, no two slashes in a row, then
// closers; with sentenceEnd, followed by one sentence punctuation byte?
bool rulesIsWebAddress(const char *t, int32_t len, bool sentenceEnd);
// Before a running-text token at a line start: a list item (dash, bullet,
// enumerator) ends the piece that holds the lines before it, as a sentence
// end; SCAN_CONTINUE when the token is none or nothing precedes it.
int32_t rulesBroadListStart(RulesContext *ctx, RulesOutput *out);
// A token whose first keep bytes end in the ellipsis byte and whose rest
// are closers: written, and an end is suspected as after "...".
int32_t rulesBroadEllipsis(RulesContext *ctx, int32_t keep);
// The word-mark step run before a running-text token is written.
void rulesWordMark(RulesContext *ctx);
// Enters a command: cmdReturn, positions, the ESC (and backslash) consumed.
void rulesEnterCommand(RulesContext *ctx, int32_t returnTo, uint8_t keyword);
// Looks a pronunciation command up with the host and consumes it.
void rulesPronunciation(RulesContext *ctx);

constexpr uint32_t RULES_LOOKUP_SIZE = 1024;  // room for a host replacement

#endif
