// lookup.cc - asks the host's dictionary for a replacement of a token.
//
// The token is looked up as written, then without its leading and trailing
// non-word bytes, with fewer full stops, and lower-cased; the last hit wins
// and is rebuilt with the trimmed-off parts put back. A replacement framed by
// 0x10 or 0x11 is unframed and bracketed by scan-mode marks. Only answers
// that fit the caller's buffer with the re-attached parts are taken.
#include <cstring>

#include "base/services.h"
#include "lexicon/chclass.h"
#include "rules/actions.h"
#include "scanner/scan.h"

namespace {

enum LookupAnswer { LK_HIT, LK_MISS, LK_STOP };

// Every token asked for is trimmed and lower-cased a byte at a time: the two
// byte classes, looked up once per byte instead of tested.
struct ByteClasses {
    uint8_t lower[256];  // chToLower
    uint8_t word[256];   // chIsWordChar
};

constexpr ByteClasses makeByteClasses() {
    ByteClasses t{};
    for (int b = 0; b < 256; ++b) {
        t.lower[b] = static_cast<uint8_t>(chToLower(b));
        t.word[b] = static_cast<uint8_t>(chIsWordChar(b));
    }
    return t;
}

constexpr ByteClasses kByteClasses = makeByteClasses();

struct Lookup {
    RulesContext *ctx;
    char *buffer;    // the caller's RULES_LOOKUP_SIZE bytes
    int32_t length;  // length of the last hit's replacement
};

// One call of the host's service; an empty text is not asked for.
LookupAnswer ask(Lookup *lk, const char *text) {
    if (!*text) return LK_MISS;
    int32_t length = 0;
    int32_t r = hostLookup(lk->ctx->host, text, lk->buffer, &length);
    if (r == 1) {
        lk->length = length;
        return LK_HIT;
    }
    return r == -1 || r == -2 ? LK_MISS : LK_STOP;
}

// Rebuilds the last hit in the buffer around the trimmed-off parts. False
// when the answer cannot be taken (bad length, or it would not fit).
bool rebuild(Lookup *lk, const char *token, const char *copy, uint32_t n, uint32_t first,
             int32_t last) {
    RulesContext *ctx = lk->ctx;
    char *b = lk->buffer;
    int64_t length = lk->length;
    uint32_t tail = n - 1 - static_cast<uint32_t>(last);
    if (length < 0 || first + length + tail + 1 > RULES_LOOKUP_SIZE) return false;
    b[length] = '\0';
    length = static_cast<int64_t>(std::strlen(b));  // text holds no NUL
    uint8_t framing = static_cast<uint8_t>(b[0]);
    if ((framing == 0x10 && length < 4) || (framing == 0x11 && length < 6)) return false;
    if (framing == 0x10 || framing == 0x11) {
        int64_t cut = framing == 0x10 ? 2 : 3;
        intptr_t mode = framing == 0x10 ? SCAN_MODE_WORDS : b[2] == '+' ? SCAN_MODE_PLUS : SCAN_MODE_TILDE;
        length -= 2 * cut;
        std::memmove(b, b + cut, static_cast<size_t>(length));
        b[length] = '\0';
        rulesMark(ctx, MK_SCAN_MODE, ctx->inCount + first, 0, ctx->outCount + first, 0, mode);
        rulesMark(ctx, MK_SCAN_MODE, ctx->inCount + static_cast<uint32_t>(last) + 1, 0,
                 ctx->outCount + first + static_cast<uint32_t>(length), 0, SCAN_MODE_TEXT);
    }
    if (first > 0) {
        std::memmove(b + first, b, static_cast<size_t>(length) + 1);
        std::memcpy(b, copy, first);
    }
    if (tail > 0) std::memcpy(b + first + length, token + last + 1, tail + 1);
    return true;
}

}  // namespace

void rulesLowerCase(char *text) {
    for (; *text; ++text) *text = static_cast<char>(kByteClasses.lower[static_cast<uint8_t>(*text)]);
}

uint8_t rulesLookupToken(RulesContext *ctx, const char *token, char *buffer, uint8_t doRebuild) {
    HostServices *host = ctx->host;
    if (!hostHasLookup(host)) return 0;
    uint32_t n = static_cast<uint32_t>(std::strlen(token));
    if (n == 0) return 0;
    char *copy = static_cast<char *>(hostAlloc(host, n + 1));
    if (!copy) return 0;
    std::memcpy(copy, token, n + 1);

    Lookup lk{ctx, buffer, 0};
    uint32_t first = 0;
    int32_t last = static_cast<int32_t>(n) - 1;
    bool found = false, stop = false;
    auto wordByte = [&](int32_t i) { return kByteClasses.word[static_cast<uint8_t>(copy[i])] != 0; };

    LookupAnswer a = ask(&lk, copy);
    if (a == LK_HIT) {
        found = true;
        goto done;
    }
    if (a == LK_STOP) goto done;

    // Leading and trailing trim; one final full stop stays.
    while (copy[first] && !wordByte(static_cast<int32_t>(first))) ++first;
    if (copy[first]) {
        while (static_cast<int32_t>(first) <= last && (!wordByte(last) || copy[last] == '.')) --last;
        if (copy[last + 1] == '.') ++last;
        if (first > 0 || last < static_cast<int32_t>(n) - 1) {
            char cut = copy[last + 1];
            copy[last + 1] = '\0';
            a = ask(&lk, copy + first);
            copy[last + 1] = cut;
            if (a == LK_HIT) found = true;
            if (a == LK_STOP) stop = true;
            if (stop || found) goto done;
        }
    }
    // Fewer full stops: every variant is tried, the last hit wins.
    while (last > static_cast<int32_t>(first) && copy[last] == '.') {
        copy[last] = '\0';
        --last;
        a = ask(&lk, copy + first);
        if (a == LK_HIT) found = true;
        if (a == LK_STOP) stop = true;
        copy[last + 1] = '.';
    }
    if (stop || found) goto done;

    // Lower case, with all trailing full stops, then with fewer.
    while (last + 1 < static_cast<int32_t>(n) && copy[last + 1] == '.') ++last;
    copy[last + 1] = '\0';
    rulesLowerCase(copy + first);
    a = ask(&lk, copy + first);
    if (a == LK_HIT) {
        found = true;
        goto done;
    }
    if (a == LK_STOP) goto done;
    while (last > static_cast<int32_t>(first) && copy[last] == '.') {
        copy[last] = '\0';
        --last;
        if (ask(&lk, copy + first) == LK_HIT) found = true;
        copy[last + 1] = '.';
    }

done:
    uint8_t answer = 0;
    if (found && doRebuild) answer = rebuild(&lk, token, copy, n, first, last) ? 1 : 0;
    hostRelease(host, copy);
    return answer;
}

uint8_t rulesHostLookup(RulesContext *ctx, const char *token, char *buffer) {
    return rulesLookupToken(ctx, token, buffer, 1);
}
