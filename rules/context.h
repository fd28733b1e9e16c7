// context.h - the rules context: the state of the rule actions over one
// engine, and the scanner's entry yylex, which opens a piece and runs the
// engine until an action ends it.
#ifndef KORAVEL_RULES_CONTEXT_H
#define KORAVEL_RULES_CONTEXT_H

#include <cstdint>

#include "base/mark.h"
#include "base/modes.h"
#include "lexicon/lex.h"
#include "rules/rule_ids.h"
#include "scanner/scan.h"

struct HostServices;
struct TextBuffer;
struct RulesOutput;

// How many marks a list of the scanner holds, and how many of them are not
// words: kept at every append, unlink, move and clearing of the list, so that
// whoever takes a piece need not walk its marks to know.
struct MarkTally {
    uint32_t count;
    uint32_t others;  // marks that are not MK_WORD
};

struct RulesContext {
    TextBuffer *out;           // normalised text of the piece under construction
    MarkList doneMarks;        // marks of the piece; head is its MK_ANCHOR mark
    MarkList pendingMarks;     // marks after a suspected sentence end
    MarkList *curMarks;        // the list that receives new marks
    MarkTally doneTally;       // of doneMarks
    MarkTally pendingTally;    // of pendingMarks
    MarkTally handedTally;     // of the marks of the piece last handed over
    Mark *wordMark;            // MK_WORD mark of the word being built
    uint8_t newWord;           // the next token opens a new word
    uint8_t weakEnd;           // the suspected end was a colon or semicolon
    uint8_t stretchTag;        // the closing backslash stretches the command's mark
    uint8_t endedAtInput;      // the last piece was ended by an end-of-input action
    uint32_t cmdInPos;         // inCount at the ESC of the current command
    uint32_t inCount;          // input bytes consumed since the last reset (wraps)
    uint32_t cmdOutPos;        // outCount when the current command began
    uint32_t outCount;         // normalised bytes written since the last reset (wraps)
    int32_t state;             // SC_TEXT, SC_WORDS, SC_TEXT_TERM or SC_WORDS_TERM
    int32_t cmdReturn;         // condition to return to when a command ends
    uint32_t readMode;         // ReadMode last set by ESC M
    uint32_t spell;            // SPELL=ON in force
    uint32_t pron;             // PRON=ADDR in force
    LexWork lookup;            // abbreviation lookup work record
    Mark *cmdMark;             // the mark the current keyword command appended, or none
    uint8_t failed;            // memory was refused for text or the buffer: yylex fails
    uint32_t pieceMarks;       // marks the actions made since the piece was opened
    HostServices *host;        // the instance's services
    ScanEngine *engine;        // the engine, whose user word is this context
    RulesOutput *piece;         // where the yylex call under way moves a finished piece
    // Why pieces end (the host's end-reason items) and which sentence rule
    // is in force. The rule is a setting of the host: no reset changes it.
    uint8_t sentences;         // SentenceRule
    uint8_t endPunct;          // KvEndReason of the suspected sentence end, 0 when none waits
    uint8_t endHint;           // KvEndReason the next rulesEndPiece takes, 0 to derive it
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

// The running states (RulesContext::state): running text or plain words, each
// with or without the terminator reading mode.
inline bool rulesPlainWords(int32_t state) { return state == SC_WORDS || state == SC_WORDS_TERM; }
inline bool rulesTerminatorState(int32_t state) { return state == SC_TEXT_TERM || state == SC_WORDS_TERM; }
inline int32_t rulesRunState(bool plainWords, bool terminator) {
    if (terminator) return plainWords ? SC_WORDS_TERM : SC_TEXT_TERM;
    return plainWords ? SC_WORDS : SC_TEXT;
}

// The caller's pair into which a finished piece is moved.
struct RulesOutput {
    TextBuffer *text;
    MarkList *marks;
};

// A context over host (read, allocation and release present), with an engine
// over the rule set's tables that runs the rule actions; or none.
RulesContext *rulesCreate(HostServices *host);
void rulesDestroy(RulesContext **ref);
void rulesReset(RulesContext *ctx, uint8_t full);
void rulesRestoreModes(RulesContext *ctx, int32_t scanMode, uint32_t spell, uint32_t pron,
                      uint32_t readMode);
// Scans until an action ends the piece (SCAN_END_INPUT, SCAN_SENTENCE or
// SCAN_TERMINATOR, the piece moved into out), or the read function has
// nothing now (SCAN_NOT_YET: out untouched; the next call resumes there), or
// memory was refused (SCAN_FAILED: for the text buffer, the input buffer or
// its growth under a long token, or an action set ctx->failed). After a
// failure the unfinished token is still in the buffer and the context
// stays usable.
int32_t yylex(RulesContext *ctx, RulesOutput *out);

// Engine services for the actions.
inline void yyless(RulesContext *ctx) { scanPushBack(ctx->engine); }  // push the whole token back
inline void rulesEnter(RulesContext *ctx, int32_t condition) { scanStart(ctx->engine, condition); }
inline int32_t rulesCondition(const RulesContext *ctx) { return scanStartCondition(ctx->engine); }
inline const char *rulesText(const RulesContext *ctx) { return ctx->engine->yytext; }
inline int32_t rulesLength(const RulesContext *ctx) { return ctx->engine->yyleng; }

// The rule actions, as the engine's dispatch (user is the RulesContext).
int32_t rulesDispatch(void *user, int32_t action);
// The same actions over a stretch of running text, as the engine's
// ScanRunText: words of the fast path's run bytes and the single blanks
// between them, taken as rulesDispatch would take them one by one, as
// long as nothing else (a lookup, the broad sentence rule, a full piece, a
// long token, a buffer to grow) is due.
uint32_t rulesRunText(void *user, const char *text, const char *first, const ScanFastPath *fast);

#endif
