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
// the ending sentence, and so does a straight quote with a blank after it;
// at a line start a dash, a bullet or an enumerator begins a new sentence,
// and such an enumerator never ends one itself; a line that began with one
// of them ends at its line end when the next line begins with a capital.
// A unit after a number ("16 h.") ends a sentence before a capital; a word
// after an elision ("d'env.") is looked up too; the abbreviations that stand
// before numbers ("art. 12") let no digit confirm their end; and a full stop
// after a word of letters ends a sentence before a lower-case word as well.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "koravel.h"
#include "lexicon/chclass.h"
#include "lexicon/lex.h"
#include "base/textbuf.h"
#include "rules/actions.h"
#include "rules/byteclass.h"
#include "scanner/scan.h"

namespace {

// Enters the waiting condition; the marks that follow are pending. reason
// is the end's punctuation (a KvEndReason).
int32_t suspectEnd(RulesContext *ctx, int32_t condition, bool weak, uint8_t reason,
                   bool capitalOnly = false, bool afterWord = false) {
    rulesEnter(ctx, condition);
    ctx->weakEnd = weak ? 1 : 0;
    ctx->endPunct = reason;
    ctx->capitalOnly = capitalOnly ? 1 : 0;
    ctx->afterWord = afterWord ? 1 : 0;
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

bool isDash(uint8_t c) { return rulesByteIs(c, BC_DASH); }
bool isAsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(uint8_t c) { return rulesByteIs(c, BC_DIGIT); }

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

bool isApostrophe(uint8_t c) { return c == '\'' || c == 0x92; }

// Does t[0..n) spell word, the first byte in either case? (n >= 1)
bool spells(const char *t, int32_t n, const char *word) {
    if (chToLower(static_cast<uint8_t>(t[0])) != static_cast<uint8_t>(word[0])) return false;
    return std::strlen(word) == static_cast<size_t>(n) && std::memcmp(t + 1, word + 1, static_cast<size_t>(n - 1)) == 0;
}

// The lists below are arrays of characters, not of pointers: constant data
// that needs no relocation.
template <size_t N, size_t W>
bool spellsOneOf(const char *t, int32_t n, const char (&words)[N][W]) {
    for (const char *word : words)
        if (spells(t, n, word)) return true;
    return false;
}

// The 1-based position after an elision that opens t[first - 1..len)
// ("d'", "qu'", "jusqu'"), or 0 when none does. The elisions have 1, 2, 5 or
// 6 letters.
int16_t afterElision(const char *t, int16_t first, int32_t len) {
    static constexpr char kElisions[][7] = {"l", "d", "qu", "n", "s", "j", "m", "t", "c",
                                            "jusqu", "lorsqu", "puisqu"};
    for (int32_t n : {1, 2, 5, 6}) {
        int32_t i = first - 1 + n;  // where the apostrophe would be
        if (i + 2 >= len) return 0;  // the word after it must have a byte before the full stop
        if (isApostrophe(static_cast<uint8_t>(t[i])))
            return spellsOneOf(t + first - 1, n, kElisions) ? static_cast<int16_t>(i + 2) : 0;
    }
    return 0;
}

// Up to four bytes, the first lower-cased, as one number.
constexpr uint32_t packWord(const char *t, int32_t n) {
    uint32_t w = static_cast<uint32_t>(chToLower(static_cast<uint8_t>(t[0])));
    for (int32_t i = 1; i < n; ++i) w |= static_cast<uint32_t>(static_cast<uint8_t>(t[i])) << (8 * i);
    return w;
}

// Abbreviations that stand before numbers ("art. 12", "th. 6"), without their
// full stop: no digit confirms an end after them.
bool beforeNumbers(const char *t, int32_t n) {
    if (n < 2 || n > 4) return false;
    static constexpr uint32_t kWords[] = {
        packWord("art", 3), packWord("\xe9" "d", 2), packWord("th", 2), packWord("chap", 4),
        packWord("vol", 3), packWord("fig", 3), packWord("r\xe9" "f", 3), packWord("t\xe9" "l", 3),
        packWord("n\xb0", 2), packWord("no", 2)};
    const uint32_t w = packWord(t, n);
    for (uint32_t k : kWords)
        if (k == w) return true;  // the top byte tells the lengths apart
    return false;
}

// A unit of one or two letters ("h", "km", "°C") in t[0..n).
bool isUnit(const char *t, int32_t n) {
    if (n < 1 || n > 2) return false;
    static constexpr char kUnits[][3] = {"h", "m", "g", "l", "s", "km", "kg", "cm", "mm", "ml",
                                         "\xb0" "C", "\xb0" "F"};
    for (const char *u : kUnits)
        if (std::strlen(u) == static_cast<size_t>(n) && std::memcmp(t, u, static_cast<size_t>(n)) == 0)
            return true;
    return false;
}

// Does the piece end, before the token about to be written, in a number and
// the blank after it?
bool afterNumber(const RulesContext *ctx) {
    const TextBuffer *b = ctx->out;
    if (!b || !b->text || b->length < b->pos + 2) return false;
    return b->text[b->length - 1] == ' ' && isDigit(static_cast<uint8_t>(b->text[b->length - 2]));
}

struct LetterTable {
    uint8_t is[256];
    constexpr uint8_t operator[](uint8_t c) const { return is[c]; }
};
constexpr LetterTable makeLetters() {
    LetterTable t{};
    for (int c = 0; c < 256; ++c) t.is[c] = static_cast<uint8_t>(chIsLower(c) || chIsUpper(c));
    return t;
}
constexpr LetterTable kLetters = makeLetters();

// Is t[first - 1..len - 1) a word of letters (two at least)?
bool isLetterWord(const char *t, int16_t first, int32_t len) {
    if (len - first < 2) return false;
    for (int32_t i = first - 1; i < len - 1; ++i)
        if (!kLetters[static_cast<uint8_t>(t[i])]) return false;
    return true;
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
    // A unit after a number: the list's one-letter entries do not veto.
    const bool unit = broad(ctx) && c == '.' && len <= 3 && !enumerator && isUnit(t, len - 1) && afterNumber(ctx);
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
    if (unit) return suspectEnd(ctx, SC_AFTER_END, false, reason, true);
    int16_t first = 1;
    while (first <= len && !chIsWordChar(static_cast<uint8_t>(t[first - 1]))) ++first;
    bool listed = isAbbrev(ctx, t, first, static_cast<int16_t>(len));
    if (broad(ctx)) {
        // The word after an elision is looked up as well.
        if (int16_t word = afterElision(t, first, len)) {
            first = word;
            listed = listed || isAbbrev(ctx, t, first, static_cast<int16_t>(len));
        }
        if (!listed && c == '.') {
            if (beforeNumbers(t + first - 1, len - first))
                return suspectEnd(ctx, SC_AFTER_END, false, reason, true);
            if (isLetterWord(t, first, len))
                return suspectEnd(ctx, SC_AFTER_END, false, reason, false, true);
        }
    }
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

// A spelling switch given after the blank that followed a suspected end
// belongs after the space written for that blank, or the spelled region
// would begin with it ("espace"). The marks made after the blank move with
// the switch, so that the list stays in position order; without a switch
// among them nothing moves.
void spellAfterBlank(RulesContext *ctx) {
    Mark *first = ctx->pendingMarks.head;
    for (uint32_t i = 0; first && i < ctx->blankMarks; ++i) first = first->next;
    Mark *m = first;
    while (m && m->kind != MK_SPELL) m = m->next;
    if (!m) return;
    for (m = first; m; m = m->next) m->outPos += 1;
}

// Cancels the suspected end: the blank that led here becomes one space.
int32_t cancel(RulesContext *ctx) {
    if (ctx->newWord && rulesWrite(ctx, " ", 1)) spellAfterBlank(ctx);
    ctx->endPunct = 0;
    yyless(ctx);
    rulesCommitPending(ctx);
    rulesEnter(ctx, SC_TEXT);
    return SCAN_CONTINUE;
}

// The closer is written after the pending marks were made: they move with
// the text they precede, so that the next piece's anchor starts after it.
void shiftPending(RulesContext *ctx, uint32_t by) {
    for (Mark *m = ctx->pendingMarks.head; m; m = m->next) m->outPos += by;
}

// The broad rule: the first bytes of the token close the ending sentence,
// which goes on waiting (after the token's blank, if it has one).
int32_t joinCloser(RulesContext *ctx, int32_t closer) {
    uint32_t written = 0;
    if (ctx->newWord && rulesWrite(ctx, " ", 1)) written = 1;
    if (rulesWrite(ctx, rulesText(ctx), static_cast<uint32_t>(closer))) written += static_cast<uint32_t>(closer);
    shiftPending(ctx, written);
    rulesConsume(ctx);
    if (closer == rulesLength(ctx)) {
        rulesEnter(ctx, SC_AFTER_END);
        return SCAN_CONTINUE;
    }
    ctx->newWord = 1;  // the token's blank, as after the end's own
    rulesEnter(ctx, SC_NEXT_START);
    return SCAN_CONTINUE;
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
    if (!ctx->capitalOnly && (isDash(c) || c == '(' || c == '[')) return confirm(ctx, out);
    // A lower-case word after a full stop that follows a word of letters.
    if (ctx->afterWord && chIsLower(c)) return confirm(ctx, out);
    if (c != 0xBB && c != 0x9B) return cancel(ctx);
    return joinCloser(ctx, 1);
}

}  // namespace

int32_t rulesTokenEndAction(RulesContext *ctx, RulesOutput *out) {
    if (int32_t r = rulesPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
    // The broad rule looks at the token first (list items, web addresses).
    return broad(ctx) ? rulesSentenceAction(ctx, out, ACT_TOKEN_END) : tokenEnd(ctx);
}

int32_t rulesAfterEndBlank(RulesContext *ctx) {
    char c = rulesText(ctx)[0];
    if (rulesByteIs(c, BC_LINE_END)) ctx->lineStart = 1;
    ctx->newWord = 1;
    ctx->blankMarks = ctx->pendingTally.count;
    rulesConsume(ctx);
    rulesEnter(ctx, SC_NEXT_START);
    return SCAN_CONTINUE;
}

int32_t rulesNextStartBlank(RulesContext *ctx) {
    char c = rulesText(ctx)[0];
    if (rulesByteIs(c, BC_LINE_END)) ctx->lineStart = 1;
    rulesConsume(ctx);
    return SCAN_CONTINUE;
}

int32_t rulesNextStartCapital(RulesContext *ctx, RulesOutput *out) {
    return ctx->weakEnd ? cancel(ctx) : confirm(ctx, out);
}

// A straight quote with a blank after it closes the ending sentence under the
// broad rule, as a guillemet does; elsewhere it is an opening quote.
int32_t rulesNextStartQuoteBlank(RulesContext *ctx, RulesOutput *out) {
    if (!broad(ctx) || ctx->weakEnd) return rulesNextStartCapital(ctx, out);
    return joinCloser(ctx, 1);
}

int32_t rulesNextStartOther(RulesContext *ctx, RulesOutput *out) {
    return broad(ctx) ? broadNextStart(ctx, out) : cancel(ctx);
}

int32_t rulesBroadListStart(RulesContext *ctx, RulesOutput *out) {
    if (!ctx->lineStart || rulesCondition(ctx) != SC_TEXT) return SCAN_CONTINUE;
    const bool marker = isListStart(rulesText(ctx), rulesLength(ctx));
    // A list line without final punctuation ends where the next line begins
    // with a capital or a marker.
    const bool ends = marker || (ctx->listLine && chIsUpper(static_cast<uint8_t>(rulesText(ctx)[0])));
    if (!ends || !pieceHasText(ctx)) {
        ctx->listLine = marker ? 1 : 0;
        return SCAN_CONTINUE;
    }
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
        rulesConsume(ctx);  // the break lies outside the anchor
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
        return ctx->weakEnd || (broad(ctx) && !ctx->capitalOnly) ? confirm(ctx, out) : cancel(ctx);
    case ACT_NS_QUOTE_BLANK:
        return rulesNextStartQuoteBlank(ctx, out);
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
