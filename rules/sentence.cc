// sentence.cc - sentence ends and the other ends of a piece.
//
// Sentence punctuation only suspects an end: the scanner waits in
// SC_AFTER_END / SC_NEXT_START (or SC_WORD_END / SC_WORD_END_BLANK in plain
// words), collecting the marks that follow in pendingMarks, until a
// paragraph break or a blank and a capital confirm it, or other text
// cancels it. A listed abbreviation never suspects an end. Terminator mode
// ends pieces at line ends, and end of input ends the last piece in every
// condition.
#include "lexicon/chclass.h"
#include "lexicon/lex.h"
#include "base/textbuf.h"
#include "rules/actions.h"
#include "scanner/scan.h"

namespace {

// Enters the waiting condition; the marks that follow are pending.
int32_t suspectEnd(ScanContext *ctx, int32_t condition, bool weak) {
    scanEnter(ctx, condition);
    ctx->weakEnd = weak ? 1 : 0;
    ctx->curMarks = &ctx->pendingMarks;
    scanConsume(ctx);
    return SCAN_CONTINUE;
}

// Is text[first..last] (1-based) a listed abbreviation?
bool isAbbrev(ScanContext *ctx, const char *text, int16_t first, int16_t last) {
    ctx->lookup.text = const_cast<char *>(text);
    return lexFindAbbrev(&ctx->lookup, &first, &last) == 1;
}

// Action 6: a token ending in sentence punctuation.
int32_t tokenEnd(ScanContext *ctx) {
    const char *t = scanText(ctx);
    int32_t len = scanLength(ctx);
    uint8_t c = static_cast<uint8_t>(t[len - 1]);
    if (len > SCAN_TOKEN_LIMIT) return suspectEnd(ctx, SC_AFTER_END, c == ':');
    scanWriteToken(ctx);
    if (c != '.' && c != ':') return suspectEnd(ctx, SC_AFTER_END, c == ';');
    int16_t first = 1;
    while (first <= len && !chIsWordChar(static_cast<uint8_t>(t[first - 1]))) ++first;
    bool listed = isAbbrev(ctx, t, first, static_cast<int16_t>(len));
    if (!listed && len >= 3 && c == '.' && t[len - 3] == '.' && t[len - 2] >= 'A' &&
        t[len - 2] <= 'Z') {
        // A final capital initial ("X.Y.") is looked up on its own.
        if (!isAbbrev(ctx, t + len - 2, 1, 2)) return suspectEnd(ctx, SC_AFTER_END, false);
        listed = true;
    }
    if (listed) {
        scanConsume(ctx);
        return SCAN_CONTINUE;
    }
    return suspectEnd(ctx, SC_AFTER_END, c == ':');
}

// Confirms the suspected end: the byte opens the next piece, and so do the
// pending marks.
int32_t confirm(ScanContext *ctx, ScanOutput *out) {
    yyless(ctx);
    scanEnter(ctx, SC_TEXT);
    return scanEndPiece(ctx, out, SEG_SENTENCE, SCAN_SENTENCE, 0);
}

// Cancels the suspected end: the blank that led here becomes one space.
int32_t cancel(ScanContext *ctx) {
    if (ctx->newWord) scanWrite(ctx, " ", 1);
    yyless(ctx);
    scanCommitPending(ctx);
    scanEnter(ctx, SC_TEXT);
    return SCAN_CONTINUE;
}

// The closer is written after the pending marks were made: they move with
// the text they precede, so that the next piece's segment starts after it.
void shiftPending(ScanContext *ctx, uint32_t by) {
    for (Mark *m = ctx->pendingMarks.head; m; m = m->next) m->outPos += by;
}

int32_t endOfInput(ScanContext *ctx, ScanOutput *out, int32_t action) {
    int32_t condition = action - ACT_EOF_FIRST;
    switch (condition) {
    case SC_AFTER_END:
    case SC_NEXT_START:
    case SC_WORD_END:
    case SC_WORD_END_BLANK:
        scanCommitPending(ctx);
        scanEnter(ctx, SC_TEXT);
        return scanEndPiece(ctx, out, SEG_SENTENCE, SCAN_SENTENCE, 1);
    case SC_SKIP_PLUS:
    case SC_SKIP_TILDE:
        scanMark(ctx, MK_SCAN_MODE, ctx->inCount, 3, ctx->outCount, 3, SCAN_MODE_TEXT);
        scanEnter(ctx, SC_TEXT);
        scanPadEmptyMessage(ctx);
        return scanEndPiece(ctx, out, SEG_INPUT_END, SCAN_END_INPUT, 1);
    default:
        scanEnter(ctx, SC_TEXT);
        scanPadEmptyMessage(ctx);
        scanCommitPending(ctx);
        return scanEndPiece(ctx, out, SEG_INPUT_END, SCAN_END_INPUT, 1);
    }
}

}  // namespace

int32_t scanSentenceAction(ScanContext *ctx, ScanOutput *out, int32_t action) {
    if (action >= ACT_EOF_FIRST && action <= ACT_EOF_LAST) return endOfInput(ctx, out, action);
    switch (action) {
    case ACT_EMAIL_END:
    case ACT_URL_END:
    case ACT_TOKEN_END:
    case ACT_PUNCT:
        if (int32_t r = scanPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
        break;
    default:
        break;
    }
    const char *t = scanText(ctx);
    uint8_t last = static_cast<uint8_t>(t[scanLength(ctx) - 1]);
    switch (action) {
    case ACT_EMAIL_END:
    case ACT_URL_END: {
        // The address part consumes the token; the end part must not again.
        scanWriteAddress(ctx, action);
        ctx->inCount -= static_cast<uint32_t>(scanLength(ctx));
        return suspectEnd(ctx, SC_AFTER_END, last == ':');
    }
    case ACT_TOKEN_END:
        return tokenEnd(ctx);
    case ACT_PUNCT:
        scanWrite(ctx, t, 1);
        return suspectEnd(ctx, scanCondition(ctx) == SC_WORDS ? SC_WORD_END : SC_AFTER_END,
                          last == ':' || last == ';');

    case ACT_AE_PARA: {
        scanCommitPending(ctx);
        scanEnter(ctx, SC_TEXT);
        int32_t r = scanEndPiece(ctx, out, SEG_SENTENCE, SCAN_SENTENCE, 0);
        scanConsume(ctx);  // the break lies outside the segment
        return r;
    }
    case ACT_AE_BLANK:
        ctx->newWord = 1;
        scanConsume(ctx);
        scanEnter(ctx, SC_NEXT_START);
        return SCAN_CONTINUE;
    case ACT_AE_CLOSER:
        if (ctx->weakEnd) {
            yyless(ctx);
            scanCommitPending(ctx);
            scanEnter(ctx, SC_TEXT);
            return SCAN_CONTINUE;
        }
        if (scanWrite(ctx, t, static_cast<uint32_t>(scanLength(ctx))))
            shiftPending(ctx, static_cast<uint32_t>(scanLength(ctx)));
        scanConsume(ctx);
        return SCAN_CONTINUE;
    case ACT_AE_OTHER:
        yyless(ctx);
        scanCommitPending(ctx);
        scanEnter(ctx, SC_TEXT);
        return SCAN_CONTINUE;

    case ACT_NS_PARA:
        scanConsume(ctx);
        scanCommitPending(ctx);
        scanEnter(ctx, SC_TEXT);
        return scanEndPiece(ctx, out, SEG_SENTENCE, SCAN_SENTENCE, 0);
    case ACT_NS_CAPITAL:
        return ctx->weakEnd ? cancel(ctx) : confirm(ctx, out);
    case ACT_NS_DIGIT:
        return ctx->weakEnd ? confirm(ctx, out) : cancel(ctx);
    case ACT_NS_OTHER:
        return cancel(ctx);

    case ACT_WE_BLANKS:
        scanConsume(ctx);
        scanEnter(ctx, SC_WORD_END_BLANK);
        return SCAN_CONTINUE;
    case ACT_WE_OTHER:
        yyless(ctx);
        scanCommitPending(ctx);
        scanEnter(ctx, SC_WORDS);
        return SCAN_CONTINUE;
    case ACT_WEB_OTHER:
        yyless(ctx);
        scanEnter(ctx, SC_WORDS);
        return scanEndPiece(ctx, out, SEG_SENTENCE, SCAN_SENTENCE, 0);

    case ACT_PARA:
        scanConsume(ctx);
        if (tbAtEnd(ctx->out)) return SCAN_CONTINUE;
        return scanEndPiece(ctx, out, SEG_SENTENCE, SCAN_TERMINATOR, 0);
    case ACT_TERM_NL:
    case ACT_WORDS_TERM_NL:
        scanConsume(ctx);
        if (tbAtEnd(ctx->out)) return SCAN_CONTINUE;
        return scanEndPiece(ctx, out, SEG_LINE_END, SCAN_TERMINATOR, 0);

    default:  // the skip shape: line ends and blanks while waiting
        scanConsume(ctx);
        return SCAN_CONTINUE;
    }
}
