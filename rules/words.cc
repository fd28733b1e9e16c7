// words.cc - the actions that write running text: words with their word
// marks and host replacements, e-mail and web addresses with their
// scan-mode marks, blanks, plain words and verbatim sections.
//
// Tokens pass unchanged unless the host's dictionary replaces them; numbers
// and other token classes are not spelled out here.
#include <cstring>

#include "base/services.h"
#include "base/textbuf.h"
#include "rules/actions.h"
#include "scanner/scan.h"

namespace {

constexpr int32_t URL_SPAN_LIMIT = 80;  // web addresses spanning more get no marks

// Quotes, brackets and dashes that may wrap an address.
bool isBracket(uint8_t c) {
    switch (c) {
    case '"': case '\'': case '(': case ')': case '-': case '<': case '>': case '[': case ']':
    case '`': case '{': case '}': case 0x82: case 0x84: case 0x8B: case 0x91: case 0x92:
    case 0x93: case 0x94: case 0x9B: case 0xAB: case 0xBB:
        return true;
    default:
        return false;
    }
}

bool isTrailer(uint8_t c) { return c == ',' || isBracket(c); }

void copyToken(ScanContext *ctx) {
    scanWrite(ctx, scanText(ctx), static_cast<uint32_t>(scanLength(ctx)));
}

// Copies the token and consumes it.
int32_t copyAndConsume(ScanContext *ctx) {
    copyToken(ctx);
    scanConsume(ctx);
    return SCAN_CONTINUE;
}

}  // namespace

void scanWordMark(ScanContext *ctx) {
    uint32_t len = static_cast<uint32_t>(scanLength(ctx));
    if (ctx->newWord) {
        ctx->wordMark = scanMark(ctx, MK_WORD, ctx->inCount, static_cast<int32_t>(len),
                                 ctx->outCount, static_cast<int32_t>(len), 0);
        ctx->newWord = 0;
    } else if (Mark *w = ctx->wordMark) {
        w->inLen = static_cast<int32_t>(ctx->inCount + len - w->inPos);
        w->outLen = static_cast<int32_t>(ctx->outCount + len - w->outPos);
    }
}

namespace {

// Writes the host's replacement of the token, if it has one. Out of line,
// so that a token written as it stands needs no room for the answer.
[[gnu::noinline]] bool writeReplacement(ScanContext *ctx) {
    char buffer[SCAN_LOOKUP_SIZE];
    if (!scanHostLookup(ctx, scanText(ctx), buffer)) return false;
    scanWrite(ctx, buffer, static_cast<uint32_t>(std::strlen(buffer)));
    return true;
}

}  // namespace

void scanWriteToken(ScanContext *ctx) {
    scanWordMark(ctx);
    // Without a dictionary the lookup would answer "no" at once: not asked.
    if (ctx->spell == 0 && ctx->readMode >= RM_SENTENCE && hostHasLookup(ctx->host) && writeReplacement(ctx))
        return;
    copyToken(ctx);
}

void scanWriteAddress(ScanContext *ctx, int32_t action) {
    int32_t len = scanLength(ctx);
    if (len > SCAN_TOKEN_LIMIT) {
        scanConsume(ctx);
        return;
    }
    const auto *t = reinterpret_cast<const uint8_t *>(scanText(ctx));
    scanWordMark(ctx);
    uint32_t outPos = ctx->outCount;
    bool written = ctx->out && tbAppendBytes(ctx->out, scanText(ctx), static_cast<uint32_t>(len));
    if (!written) ctx->failed = 1;
    int32_t lead = 0;
    while (lead < len && isBracket(t[lead])) ++lead;
    bool sentenceEnd = action == ACT_EMAIL_END || action == ACT_URL_END;
    int32_t last = len - (sentenceEnd ? 2 : 1);
    while (last > 0 && isTrailer(t[last])) --last;
    bool email = action == ACT_EMAIL || action == ACT_EMAIL_END;
    if (email || last - lead < URL_SPAN_LIMIT) {
        uint32_t l = static_cast<uint32_t>(lead), e = static_cast<uint32_t>(last + 1);
        scanMark(ctx, MK_SCAN_MODE, ctx->inCount + l, 0, outPos + l, 0,
                 email ? SCAN_MODE_EMAIL : SCAN_MODE_URL);
        scanMark(ctx, MK_SCAN_MODE, ctx->inCount + e, 0, outPos + e, 0, SCAN_MODE_TEXT);
    }
    if (written) ctx->outCount += static_cast<uint32_t>(len);
    scanConsume(ctx);
}

int32_t scanTokenAction(ScanContext *ctx, ScanOutput *out) {
    if (int32_t r = scanPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
    if (scanLength(ctx) <= SCAN_TOKEN_LIMIT) scanWriteToken(ctx);
    scanConsume(ctx);
    return SCAN_CONTINUE;
}

int32_t scanBlankAction(ScanContext *ctx, ScanOutput *out) {
    if (int32_t r = scanPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
    scanWrite(ctx, " ", 1);
    ctx->newWord = 1;
    scanConsume(ctx);
    return SCAN_CONTINUE;
}

int32_t scanWordAction(ScanContext *ctx, ScanOutput *out, int32_t action) {
    if (action == ACT_TOKEN) return scanTokenAction(ctx, out);
    if (action == ACT_BLANK) return scanBlankAction(ctx, out);
    // Every action that writes text first hands a full piece over.
    switch (action) {
    case ACT_EMAIL:
    case ACT_URL:
        if (int32_t r = scanPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
        scanWriteAddress(ctx, action);
        return SCAN_CONTINUE;
    case ACT_TERM_BLANK:
        if (int32_t r = scanPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
        ctx->newWord = 1;
        return copyAndConsume(ctx);
    case ACT_TERM_PUNCT:
    case ACT_WORDS_RUN:
    case ACT_WORDS_BLANK:
    case ACT_WORDS_TERM_PUNCT:
    case ACT_PLUS_BYTE:
    case ACT_TILDE_BYTE:
        if (int32_t r = scanPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
        return copyAndConsume(ctx);
    case ACT_PLUS_END:
    case ACT_TILDE_END:
        scanMark(ctx, MK_SCAN_MODE, ctx->inCount, 3, ctx->outCount, 3, SCAN_MODE_TEXT);
        scanEnter(ctx, ctx->state);
        scanConsume(ctx);
        return SCAN_CONTINUE;
    default:  // the skip shape: control bytes, line ends of plain words
        scanConsume(ctx);
        return SCAN_CONTINUE;
    }
}
