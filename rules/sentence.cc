// sentence.cc - sentence ends and the other ends of a piece.
//
// Sentence punctuation only suspects an end: the scanner waits in
// SC_AFTER_END / SC_NEXT_START (or SC_WORD_END / SC_WORD_END_BLANK in plain
// words), collecting the marks that follow in pendingMarks, until a
// paragraph break or a blank and a capital confirm it, or other text
// cancels it. A listed abbreviation never suspects an end. Terminator mode
// ends pieces at line ends, and end of input ends the last piece in every
// condition.
//
// The broad sentence rule (SENT_BROAD) adds to these: after a full stop,
// question or exclamation mark or ellipsis a digit, a dash or an opening
// bracket confirms the end too; a closing guillemet after the blank joins
// the ending sentence; at a line start a dash, a bullet or an enumerator
// begins a new sentence, and such an enumerator never ends one itself.
#include "koravel.h"
#include "lexicon/chclass.h"
#include "lexicon/lex.h"
#include "base/textbuf.h"
#include "rules/actions.h"
#include "scanner/scan.h"

namespace {

// Enters the waiting condition; the marks that follow are pending. reason
// is the end's punctuation (a KvEndReason).
int32_t suspectEnd(RulesContext *ctx, int32_t condition, bool weak, uint8_t reason) {
    rulesEnter(ctx, condition);
    ctx->weakEnd = weak ? 1 : 0;
    ctx->endPunct = reason;
    ctx->curMarks = &ctx->pendingMarks;
    rulesConsume(ctx);
    return SCAN_CONTINUE;
}

bool broad(const RulesContext *ctx) { return ctx->sentences == SENT_BROAD; }

// The punctuation that ends t[0..len): the last byte, three full stops or
// the ellipsis byte for an ellipsis.
uint8_t punctReason(const char *t, int32_t len) {
    switch (static_cast<uint8_t>(t[len - 1])) {
    case '?': return KV_END_QUESTION;
    case '!': return KV_END_EXCLAMATION;
    case ':': return KV_END_COLON;
    case ';': return KV_END_SEMICOLON;
    case 0x85: return KV_END_ELLIPSIS;
    default:
        return len >= 3 && t[len - 2] == '.' && t[len - 3] == '.' ? KV_END_ELLIPSIS
                                                                 : KV_END_FULL_STOP;
    }
}

bool isDash(uint8_t c) { return c == '-' || c == 0x96 || c == 0x97; }
bool isAsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// An enumerator: one or two digits, or one letter, then "." or ")".
bool isEnumerator(const char *t, int32_t len) {
    auto c = [t](int32_t i) { return static_cast<uint8_t>(t[i]); };
    if (len < 2 || len > 3 || (c(len - 1) != '.' && c(len - 1) != ')')) return false;
    if (len == 2) return isDigit(c(0)) || isAsciiLetter(c(0));
    return isDigit(c(0)) && isDigit(c(1));
}

// A token that begins a list item at a line start: a dash, a bullet, an
// enumerator.
bool isListStart(const char *t, int32_t len) {
    auto c0 = static_cast<uint8_t>(t[0]);
    return isDash(c0) || c0 == 0x95 || c0 == '*' || isEnumerator(t, len);
}

// Does the piece hold text other than blanks?
bool pieceHasText(const RulesContext *ctx) {
    const TextBuffer *b = ctx->out;
    if (!b || !b->text) return false;
    for (uint16_t i = b->pos; i < b->length; ++i)
        if (b->text[i] != ' ') return true;
    return false;
}

// Takes back the space a line end wrote at the end of the piece, unless a
// mark lies on or after it.
void unwriteBlank(RulesContext *ctx) {
    TextBuffer *b = ctx->out;
    if (!b || b->length <= b->pos || b->text[b->length - 1] != ' ') return;
    const Mark *tail = ctx->doneMarks.tail;
    if (tail && tail->outPos >= ctx->outCount - 1) return;
    b->text[--b->length] = '\0';
    --ctx->outCount;
}

// Is text[first..last] (1-based) a listed abbreviation?
bool isAbbrev(RulesContext *ctx, const char *text, int16_t first, int16_t last) {
    ctx->lookup.text = const_cast<char *>(text);
    return lexFindAbbrev(&ctx->lookup, &first, &last) == 1;
}

// ACT_TOKEN_END: a token ending in sentence punctuation.
int32_t tokenEnd(RulesContext *ctx) {
    const char *t = rulesText(ctx);
    int32_t len = rulesLength(ctx);
    uint8_t c = static_cast<uint8_t>(t[len - 1]);
    uint8_t reason = punctReason(t, len);
    bool enumerator = broad(ctx) && ctx->lineStart && isEnumerator(t, len);
    ctx->lineStart = 0;
    if (len > SCAN_TOKEN_LIMIT) return suspectEnd(ctx, SC_AFTER_END, c == ':', reason);
    if (broad(ctx)) {
        rulesWriteBroadToken(ctx, len);
        if (enumerator) {
            rulesConsume(ctx);
            return SCAN_CONTINUE;
        }
    } else {
        rulesWriteToken(ctx);
    }
    if (c != '.' && c != ':') return suspectEnd(ctx, SC_AFTER_END, c == ';', reason);
    int16_t first = 1;
    while (first <= len && !chIsWordChar(static_cast<uint8_t>(t[first - 1]))) ++first;
    bool listed = isAbbrev(ctx, t, first, static_cast<int16_t>(len));
    if (!listed && len >= 3 && c == '.' && t[len - 3] == '.' && t[len - 2] >= 'A' &&
        t[len - 2] <= 'Z') {
        // A final capital initial ("X.Y.") is looked up on its own.
        if (!isAbbrev(ctx, t + len - 2, 1, 2)) return suspectEnd(ctx, SC_AFTER_END, false, reason);
        listed = true;
    }
    if (listed) {
        rulesConsume(ctx);
        return SCAN_CONTINUE;
    }
    return suspectEnd(ctx, SC_AFTER_END, c == ':', reason);
}

// Confirms the suspected end: the byte opens the next piece, and so do the
// pending marks.
int32_t confirm(RulesContext *ctx, RulesOutput *out) {
    yyless(ctx);
    rulesEnter(ctx, SC_TEXT);
    return rulesEndPiece(ctx, out, ANCHOR_SENTENCE, SCAN_SENTENCE, 0);
}

// Cancels the suspected end: the blank that led here becomes one space.
int32_t cancel(RulesContext *ctx) {
    if (ctx->newWord) rulesWrite(ctx, " ", 1);
    ctx->endPunct = 0;
    yyless(ctx);
    rulesCommitPending(ctx);
    rulesEnter(ctx, SC_TEXT);
    return SCAN_CONTINUE;
}

// The closer is written after the pending marks were made: they move with
// the text they precede, so that the next piece's segment starts after it.
void shiftPending(RulesContext *ctx, uint32_t by) {
    for (Mark *m = ctx->pendingMarks.head; m; m = m->next) m->outPos += by;
}

// The broad rule after a strong end and a blank, for a byte that is neither
// a capital nor a digit: a dash, an opening bracket, or a list start after a
// line end confirm; a closing guillemet joins the ending sentence, which
// goes on waiting; anything else cancels.
int32_t broadNextStart(RulesContext *ctx, RulesOutput *out) {
    auto c = static_cast<uint8_t>(rulesText(ctx)[0]);
    // A list item on a new line begins a sentence even after a colon.
    if (ctx->lineStart && (isDash(c) || c == 0x95 || c == '*')) return confirm(ctx, out);
    if (ctx->weakEnd) return cancel(ctx);
    if (isDash(c) || c == '(' || c == '[') return confirm(ctx, out);
    if (c != 0xBB && c != 0x9B) return cancel(ctx);
    uint32_t written = 0;
    if (ctx->newWord && rulesWrite(ctx, " ", 1)) written = 1;
    if (rulesWrite(ctx, rulesText(ctx), 1)) ++written;
    shiftPending(ctx, written);
    rulesConsume(ctx);
    rulesEnter(ctx, SC_AFTER_END);
    return SCAN_CONTINUE;
}

}  // namespace

int32_t rulesTokenEndAction(RulesContext *ctx, RulesOutput *out) {
    if (int32_t r = rulesPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
    // The broad rule looks at the token first (list items, web addresses).
    return broad(ctx) ? rulesSentenceAction(ctx, out, ACT_TOKEN_END) : tokenEnd(ctx);
}

int32_t rulesAfterEndBlank(RulesContext *ctx) {
    char c = rulesText(ctx)[0];
    if (c == '\n' || c == '\r' || c == '\v') ctx->lineStart = 1;
    ctx->newWord = 1;
    rulesConsume(ctx);
    rulesEnter(ctx, SC_NEXT_START);
    return SCAN_CONTINUE;
}

int32_t rulesNextStartBlank(RulesContext *ctx) {
    char c = rulesText(ctx)[0];
    if (c == '\n' || c == '\r' || c == '\v') ctx->lineStart = 1;
    rulesConsume(ctx);
    return SCAN_CONTINUE;
}

int32_t rulesNextStartCapital(RulesContext *ctx, RulesOutput *out) {
    return ctx->weakEnd ? cancel(ctx) : confirm(ctx, out);
}

int32_t rulesNextStartOther(RulesContext *ctx, RulesOutput *out) {
    return broad(ctx) ? broadNextStart(ctx, out) : cancel(ctx);
}

int32_t rulesBroadListStart(RulesContext *ctx, RulesOutput *out) {
    if (!ctx->lineStart || rulesCondition(ctx) != SC_TEXT || !pieceHasText(ctx) ||
        !isListStart(rulesText(ctx), rulesLength(ctx)))
        return SCAN_CONTINUE;
    yyless(ctx);
    unwriteBlank(ctx);
    ctx->endHint = KV_END_LINE;
    return rulesEndPiece(ctx, out, ANCHOR_SENTENCE, SCAN_SENTENCE, 0);
}

int32_t rulesBroadEllipsis(RulesContext *ctx, int32_t keep) {
    rulesWriteBroadToken(ctx, keep);
    int32_t len = rulesLength(ctx);
    if (keep < len) rulesWrite(ctx, rulesText(ctx) + keep, static_cast<uint32_t>(len - keep));
    return suspectEnd(ctx, SC_AFTER_END, false, KV_END_ELLIPSIS);
}

namespace {

int32_t endOfInput(RulesContext *ctx, RulesOutput *out, int32_t action) {
    int32_t condition = action - ACT_EOF_FIRST;
    switch (condition) {
    case SC_AFTER_END:
    case SC_NEXT_START:
    case SC_WORD_END:
    case SC_WORD_END_BLANK:
        rulesCommitPending(ctx);
        rulesEnter(ctx, SC_TEXT);
        return rulesEndPiece(ctx, out, ANCHOR_SENTENCE, SCAN_SENTENCE, 1);
    case SC_SKIP_PLUS:
    case SC_SKIP_TILDE:
        rulesMark(ctx, MK_SCAN_MODE, ctx->inCount, 3, ctx->outCount, 3, SCAN_MODE_TEXT);
        rulesEnter(ctx, SC_TEXT);
        rulesPadEmptyMessage(ctx);
        return rulesEndPiece(ctx, out, ANCHOR_INPUT_END, SCAN_END_INPUT, 1);
    default:
        rulesEnter(ctx, SC_TEXT);
        rulesPadEmptyMessage(ctx);
        rulesCommitPending(ctx);
        return rulesEndPiece(ctx, out, ANCHOR_INPUT_END, SCAN_END_INPUT, 1);
    }
}

}  // namespace

int32_t rulesSentenceAction(RulesContext *ctx, RulesOutput *out, int32_t action) {
    if (action >= ACT_EOF_FIRST && action <= ACT_EOF_LAST) return endOfInput(ctx, out, action);
    // (The dispatch has handed a full piece over before a token that writes.)
    if (broad(ctx) && action == ACT_TOKEN_END) {
        if (int32_t r = rulesBroadListStart(ctx, out); r != SCAN_CONTINUE) return r;
        if (rulesIsWebAddress(rulesText(ctx), rulesLength(ctx), true)) action = ACT_URL_END;
    }
    const char *t = rulesText(ctx);
    uint8_t last = static_cast<uint8_t>(t[rulesLength(ctx) - 1]);
    switch (action) {
    case ACT_EMAIL_END:
    case ACT_URL_END: {
        // The address part consumes the token; the end part must not again.
        rulesWriteAddress(ctx, action);
        ctx->inCount -= static_cast<uint32_t>(rulesLength(ctx));
        return suspectEnd(ctx, SC_AFTER_END, last == ':', punctReason(t, rulesLength(ctx)));
    }
    case ACT_TOKEN_END:
        return tokenEnd(ctx);
    case ACT_PUNCT:
        ctx->lineStart = 0;
        rulesWrite(ctx, t, 1);
        return suspectEnd(ctx, rulesCondition(ctx) == SC_WORDS ? SC_WORD_END : SC_AFTER_END,
                          last == ':' || last == ';', punctReason(t, 1));

    case ACT_AE_PARA: {
        rulesCommitPending(ctx);
        rulesEnter(ctx, SC_TEXT);
        int32_t r = rulesEndPiece(ctx, out, ANCHOR_SENTENCE, SCAN_SENTENCE, 0);
        rulesConsume(ctx);  // the break lies outside the segment
        return r;
    }
    case ACT_AE_BLANK:
        return rulesAfterEndBlank(ctx);
    case ACT_AE_CLOSER:
        if (ctx->weakEnd) {
            ctx->endPunct = 0;
            yyless(ctx);
            rulesCommitPending(ctx);
            rulesEnter(ctx, SC_TEXT);
            return SCAN_CONTINUE;
        }
        if (rulesWrite(ctx, t, static_cast<uint32_t>(rulesLength(ctx))))
            shiftPending(ctx, static_cast<uint32_t>(rulesLength(ctx)));
        rulesConsume(ctx);
        return SCAN_CONTINUE;
    case ACT_AE_OTHER:
        ctx->endPunct = 0;
        yyless(ctx);
        rulesCommitPending(ctx);
        rulesEnter(ctx, SC_TEXT);
        return SCAN_CONTINUE;

    case ACT_NS_PARA:
        rulesConsume(ctx);
        rulesCommitPending(ctx);
        rulesEnter(ctx, SC_TEXT);
        return rulesEndPiece(ctx, out, ANCHOR_SENTENCE, SCAN_SENTENCE, 0);
    case ACT_NS_BLANK:
        return rulesNextStartBlank(ctx);
    case ACT_NS_CAPITAL:
        return rulesNextStartCapital(ctx, out);
    case ACT_NS_DIGIT:
        return ctx->weakEnd || broad(ctx) ? confirm(ctx, out) : cancel(ctx);
    case ACT_NS_OTHER:
        return rulesNextStartOther(ctx, out);

    case ACT_WE_BLANKS:
        rulesConsume(ctx);
        rulesEnter(ctx, SC_WORD_END_BLANK);
        return SCAN_CONTINUE;
    case ACT_WE_OTHER:
        ctx->endPunct = 0;
        yyless(ctx);
        rulesCommitPending(ctx);
        rulesEnter(ctx, SC_WORDS);
        return SCAN_CONTINUE;
    case ACT_WEB_OTHER:
        yyless(ctx);
        rulesEnter(ctx, SC_WORDS);
        return rulesEndPiece(ctx, out, ANCHOR_SENTENCE, SCAN_SENTENCE, 0);

    case ACT_PARA:
        rulesConsume(ctx);
        if (tbAtEnd(ctx->out)) return SCAN_CONTINUE;
        return rulesEndPiece(ctx, out, ANCHOR_SENTENCE, SCAN_TERMINATOR, 0);
    case ACT_TERM_NL:
    case ACT_WORDS_TERM_NL:
        rulesConsume(ctx);
        if (tbAtEnd(ctx->out)) return SCAN_CONTINUE;
        return rulesEndPiece(ctx, out, ANCHOR_LINE_END, SCAN_TERMINATOR, 0);

    default:  // the skip shape: line ends and blanks while waiting
        rulesConsume(ctx);
        return SCAN_CONTINUE;
    }
}
