// commands.cc - embedded speech commands: ESC and a one-letter code, and
// ESC backslash keyword commands up to their closing backslash.
//
// Commands write no text. Each becomes a mark over the command's extent
// (from its ESC to the end of its code, or to the closing backslash of a
// keyword command); a few also change the scanner's modes or end the piece.
// What most of them do is data: the action table (rules/dispatch.cc) gives
// their shape, mark kind and value range; the rest have code of their own.
// Numbers are read as unsigned decimals that saturate at 4,294,967,295, so
// that every build reads the same value.
#include <cstring>

#include "base/services.h"
#include "base/textbuf.h"
#include "rules/actions.h"
#include "scanner/scan.h"

namespace {

constexpr uint32_t SPK_FEMALE = 0x20000;    // added to the speaker number for F
constexpr uint32_t SPK_MALE = 0x10000;      // added for M

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Leading decimal digits of s, saturating at the largest uint32.
uint32_t readNumber(const char *s) {
    uint64_t n = 0;
    for (; isDigit(static_cast<uint8_t>(*s)); ++s) {
        n = n * 10 + static_cast<uint64_t>(*s - '0');
        if (n > UINT32_MAX) n = UINT32_MAX;
    }
    return static_cast<uint32_t>(n);
}

// Where the number of a keyword command starts: its first decimal digit.
const char *firstDigit(const char *token) {
    const char *d = std::strpbrk(token, "0123456789");
    return d ? d : token + std::strlen(token);
}

uint32_t clamp(uint32_t n, uint32_t low, uint32_t high) { return n < low ? low : n > high ? high : n; }

bool waiting(int32_t condition) { return condition >= SC_AFTER_END && condition <= SC_WORD_END_BLANK; }

uint8_t tokenByte(const RulesContext *ctx, int32_t i) {
    return static_cast<uint8_t>(rulesText(ctx)[i]);
}
uint8_t lastByte(const RulesContext *ctx) { return tokenByte(ctx, rulesLength(ctx) - 1); }

// Finishes a one-letter code with its mark.
int32_t codeMark(RulesContext *ctx, int32_t kind, intptr_t value) {
    rulesCommandMark(ctx, kind, value);
    rulesConsume(ctx);
    rulesEnter(ctx, ctx->cmdReturn);
    return SCAN_CONTINUE;
}

// Finishes the keyword of a keyword command with its mark; the rest up to
// the closing backslash is skipped, and that backslash stretches this mark.
int32_t keywordMark(RulesContext *ctx, int32_t kind, intptr_t value) {
    ctx->cmdMark = rulesCommandMark(ctx, kind, value);
    rulesConsume(ctx);
    rulesEnter(ctx, SC_TAG_SKIP);
    return SCAN_CONTINUE;
}

// The speaker value: n (low..high) plus the voice of the letter before the digits.
intptr_t speaker(const char *digits, uint32_t low, uint32_t high) {
    uint8_t letter = static_cast<uint8_t>(digits[-1]);
    uint32_t voice = letter == 'F' || letter == 'f' ? SPK_FEMALE : letter == 'M' || letter == 'm' ? SPK_MALE : 0;
    return static_cast<intptr_t>(clamp(readNumber(digits), low, high) + voice);
}

// Text-name command (ESC % name, PP=name): an MK_PP mark owning a copy of
// the name (none when the copy was refused), then the piece ends.
int32_t textName(RulesContext *ctx, RulesOutput *out, const char *name) {
    uint32_t size = static_cast<uint32_t>(rulesLength(ctx));
    char *copy = static_cast<char *>(hostAlloc(ctx->host, size));
    if (copy) {
        size_t n = std::strlen(name);
        std::memcpy(copy, name, n + 1);
    }
    if (!rulesCommandMark(ctx, MK_PP, reinterpret_cast<intptr_t>(copy))) hostRelease(ctx->host, copy);
    ctx->cmdMark = nullptr;
    rulesConsume(ctx);
    rulesPadEmptyMessage(ctx);
    // Scanning stays in the code condition, so a code that follows belongs to
    // the next piece: its extent starts here, not at the ESC before the name.
    ctx->cmdInPos = ctx->inCount;
    ctx->cmdOutPos = ctx->outCount;
    return rulesEndPiece(ctx, out, ANCHOR_INPUT_END, SCAN_END_INPUT, 0);
}

// A setting switched by a keyword command: a mark only when it changes.
int32_t setting(RulesContext *ctx, uint32_t *field, int32_t kind, uint32_t value) {
    if (*field == value) {
        ctx->stretchTag = 0;
        rulesConsume(ctx);
        rulesEnter(ctx, SC_TAG_SKIP);
        return SCAN_CONTINUE;
    }
    *field = value;
    return keywordMark(ctx, kind, static_cast<intptr_t>(value));
}

// Reset (ESC F, RST): spelling and address pronunciation off, terminator
// scanning back to its sentence-mode form.
void reset(RulesContext *ctx) {
    if (ctx->spell) {
        rulesCommandMark(ctx, MK_SPELL, 0);
        ctx->spell = 0;
    }
    if (ctx->pron) {
        rulesCommandMark(ctx, MK_PRON, 0);
        ctx->pron = 0;
    }
    ctx->state = rulesRunState(rulesPlainWords(ctx->state), false);
    if (!waiting(ctx->cmdReturn)) ctx->cmdReturn = ctx->state;
}

// Ends the piece after a mode command met while a sentence end was waiting;
// the command's mark is pending and opens the next piece.
int32_t endIfWaiting(RulesContext *ctx, RulesOutput *out) {
    if (!waiting(ctx->cmdReturn)) return SCAN_CONTINUE;
    return rulesEndPiece(ctx, out, ANCHOR_SENTENCE, SCAN_SENTENCE, 0);
}

// The value of a CMD_MARK action's mark, read as its row says.
intptr_t markValue(const RulesContext *ctx, const RulesActionInfo &info) {
    switch (info.value) {
    case VAL_NUMBER: return clamp(readNumber(firstDigit(rulesText(ctx))), info.low, info.high);
    case VAL_BYTE: return lastByte(ctx);
    case VAL_HEX: return static_cast<intptr_t>(info.low) + ((lastByte(ctx) | 0x20) - 'a');
    case VAL_SPEAKER: {
        const char *d = firstDigit(rulesText(ctx));
        return *d ? speaker(d, info.low, info.high) : static_cast<intptr_t>(info.low);
    }
    default: return static_cast<intptr_t>(info.low);  // VAL_CONST
    }
}

int32_t markAction(RulesContext *ctx, const RulesActionInfo &info) {
    if (info.flags & ACTF_RESET) reset(ctx);
    intptr_t value = markValue(ctx, info);
    return info.flags & ACTF_KEYWORD ? keywordMark(ctx, info.mark, value) : codeMark(ctx, info.mark, value);
}

// The command actions with code of their own (CMD_OWN).
int32_t ownAction(RulesContext *ctx, RulesOutput *out, int32_t action, const RulesActionInfo &info) {
    const char *t = rulesText(ctx);
    switch (action) {
    case ACT_CODE_E:
        rulesConsume(ctx);
        if (tbAtEnd(ctx->out)) {
            rulesEnter(ctx, ctx->cmdReturn);
            return SCAN_CONTINUE;
        }
        if (waiting(ctx->cmdReturn)) rulesCommitPending(ctx);
        rulesEnter(ctx, ctx->state);
        return rulesEndPiece(ctx, out, ANCHOR_END_CMD, rulesTerminatorState(ctx->state) ? SCAN_TERMINATOR : SCAN_SENTENCE, 0);
    case ACT_CODE_C:
        if (ctx->cmdReturn == SC_AFTER_END || ctx->cmdReturn == SC_NEXT_START) rulesWrite(ctx, " ", 1);
        ctx->endPunct = 0;  // a waiting end is cancelled
        rulesConsume(ctx);
        rulesCommitPending(ctx);
        rulesEnter(ctx, ctx->state);
        return SCAN_CONTINUE;
    case ACT_CODE_SECTION: {
        bool tilde = lastByte(ctx) == '~';
        rulesEnter(ctx, tilde ? SC_SKIP_TILDE : SC_SKIP_PLUS);
        rulesCommandMark(ctx, info.mark, tilde ? SCAN_MODE_TILDE : SCAN_MODE_PLUS);
        rulesConsume(ctx);
        return endIfWaiting(ctx, out);
    }
    case ACT_CODE_WORDS: {
        bool words = rulesPlainWords(ctx->state);
        intptr_t mode = words ? SCAN_MODE_TEXT : SCAN_MODE_WORDS;
        ctx->state = rulesRunState(!words, rulesTerminatorState(ctx->state));
        rulesCommandMark(ctx, info.mark, mode);
        rulesConsume(ctx);
        rulesEnter(ctx, ctx->state);
        return endIfWaiting(ctx, out);
    }
    case ACT_CODE_M: {
        uint32_t mode = readNumber(t + 1);
        ctx->readMode = mode > RM_TERMINATOR ? static_cast<uint32_t>(RM_TERMINATOR) : mode;
        if (ctx->readMode == RM_SENTENCE || ctx->readMode == RM_TERMINATOR)
            ctx->state = rulesRunState(rulesPlainWords(ctx->state), ctx->readMode == RM_TERMINATOR);
        rulesEnter(ctx, ctx->state);
        rulesCommandMark(ctx, info.mark, static_cast<intptr_t>(ctx->readMode));
        rulesConsume(ctx);
        return endIfWaiting(ctx, out);
    }
    case ACT_CODE_PP: return textName(ctx, out, t + 1);
    case ACT_CODE_OTHER:  // no code; the ESC stays consumed
        yyless(ctx);
        rulesEnter(ctx, ctx->cmdReturn);
        return SCAN_CONTINUE;
    case ACT_KW_PP: {
        const char *name = std::strchr(t, '=');
        name = name ? name + 1 : t;
        while (*name && !isAsciiLetter(static_cast<uint8_t>(*name))) ++name;
        return textName(ctx, out, name);
    }
    case ACT_KW_CLOSE:
        rulesConsume(ctx);
        rulesEnter(ctx, ctx->cmdReturn);
        return SCAN_CONTINUE;
    case ACT_KW_OTHER:  // no keyword; skipped up to the backslash
        ctx->stretchTag = 0;
        rulesConsume(ctx);
        rulesEnter(ctx, SC_TAG_SKIP);
        return SCAN_CONTINUE;
    case ACT_SKIP_REST:
        // Not closed on its line: the command ends after its value, and what
        // follows is text again (its mark stays as it was made).
        if (t[rulesLength(ctx) - 1] != '\\') {
            yyless(ctx);
            ctx->cmdMark = nullptr;
            rulesEnter(ctx, ctx->cmdReturn);
            return SCAN_CONTINUE;
        }
        [[fallthrough]];  // the rest up to the closing backslash, and the backslash
    case ACT_SKIP_BSL:
        if (ctx->stretchTag && ctx->cmdMark) {
            Mark *m = ctx->cmdMark;
            m->inLen = static_cast<int32_t>(ctx->inCount + static_cast<uint32_t>(rulesLength(ctx)) - ctx->cmdInPos);
            m->outLen = static_cast<int32_t>(ctx->outCount - ctx->cmdOutPos);
        }
        ctx->cmdMark = nullptr;
        rulesConsume(ctx);
        rulesEnter(ctx, ctx->cmdReturn);
        return SCAN_CONTINUE;
    default:  // ACT_KW_LINE_END: a line feed before no keyword is dropped, but
              // counted, so that later input positions stay right
        rulesConsume(ctx);
        return SCAN_CONTINUE;
    }
}

}  // namespace

void rulesEnterCommand(RulesContext *ctx, int32_t returnTo, uint8_t keyword) {
    ctx->cmdReturn = returnTo;
    ctx->cmdInPos = ctx->inCount;
    ctx->cmdOutPos = ctx->outCount;
    ctx->cmdMark = nullptr;
    rulesConsume(ctx);
    rulesEnter(ctx, keyword ? SC_TAG_KEYWORD : SC_TAG_CODE);
}

void rulesPronunciation(RulesContext *ctx) {
    char buffer[RULES_LOOKUP_SIZE];
    rulesLookupToken(ctx, rulesText(ctx), buffer, 0);
    rulesConsume(ctx);
}

int32_t rulesCommandAction(RulesContext *ctx, RulesOutput *out, int32_t action, const RulesActionInfo &info) {
    switch (info.shape) {
    case CMD_OPEN: {
        if (int32_t r = rulesPieceCrowded(ctx, out); r != SCAN_CONTINUE) return r;
        if (info.flags & ACTF_STRETCH) ctx->stretchTag = 1;
        int32_t returnTo = info.returnTo == RULES_RETURN_RUNNING ? ctx->state : info.returnTo;
        rulesEnterCommand(ctx, returnTo, (info.flags & ACTF_KEYWORD) ? 1 : 0);
        return SCAN_CONTINUE;
    }
    case CMD_PRONOUNCE:
        rulesPronunciation(ctx);
        return SCAN_CONTINUE;
    case CMD_MARK: return markAction(ctx, info);
    case CMD_SETTING:
        return setting(ctx, info.mark == MK_SPELL ? &ctx->spell : &ctx->pron, info.mark, info.low);
    default: return ownAction(ctx, out, action, info);
    }
}
