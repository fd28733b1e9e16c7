// words.cc - the actions that write running text: words with their word
// marks and host replacements, e-mail and web addresses with their
// scan-mode marks, blanks, plain words and verbatim sections.
//
// Tokens pass unchanged unless the host's dictionary replaces them; numbers
// and other token classes are not spelled out here.
#include <cstddef>
#include <cstring>

#include "base/services.h"
#include "base/textbuf.h"
#include "rules/actions.h"
#include "scanner/tables.h"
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

void copyToken(RulesContext *ctx) {
    rulesWrite(ctx, rulesText(ctx), static_cast<uint32_t>(rulesLength(ctx)));
}

// Copies the token and consumes it.
void copyAndConsume(RulesContext *ctx) {
    copyToken(ctx);
    rulesConsume(ctx);
}

}  // namespace

namespace {

// The word-mark step for a token of len bytes.
inline void wordMarkOf(RulesContext *ctx, uint32_t len) {
    if (ctx->newWord) {
        ctx->wordMark = rulesMark(ctx, MK_WORD, ctx->inCount, static_cast<int32_t>(len),
                                 ctx->outCount, static_cast<int32_t>(len), 0);
        ctx->newWord = 0;
    } else if (Mark *w = ctx->wordMark) {
        w->inLen = static_cast<int32_t>(ctx->inCount + len - w->inPos);
        w->outLen = static_cast<int32_t>(ctx->outCount + len - w->outPos);
    }
}

// The word being built holds the host's replacement.
void rulesMarkReplaced(RulesContext *ctx) {
    if (ctx->wordMark) ctx->wordMark->value |= static_cast<intptr_t>(MARK_WORD_REPLACED);
}

}  // namespace

void rulesWordMark(RulesContext *ctx) { wordMarkOf(ctx, static_cast<uint32_t>(rulesLength(ctx))); }

namespace {

// Writes the host's replacement of the token, if it has one. Out of line,
// so that a token written as it stands needs no room for the answer.
[[gnu::noinline]] bool writeReplacement(RulesContext *ctx) {
    char buffer[RULES_LOOKUP_SIZE];
    if (!rulesHostLookup(ctx, rulesText(ctx), buffer)) return false;
    rulesWrite(ctx, buffer, static_cast<uint32_t>(std::strlen(buffer)));
    rulesMarkReplaced(ctx);
    return true;
}

}  // namespace

void rulesWriteToken(RulesContext *ctx) {
    rulesWordMark(ctx);
    // Without a dictionary the lookup would answer "no" at once: not asked.
    if (ctx->spell == 0 && ctx->readMode >= RM_SENTENCE && hostHasLookup(ctx->host) && writeReplacement(ctx))
        return;
    copyToken(ctx);
}

void rulesWriteBroadToken(RulesContext *ctx, int32_t len) {
    const char *t = rulesText(ctx);
    if (len == rulesLength(ctx) && !std::memchr(t, 0x85, static_cast<size_t>(len))) {
        rulesWriteToken(ctx);
        return;
    }
    char text[3 * SCAN_TOKEN_LIMIT + 1];
    uint32_t n = 0;
    for (int32_t i = 0; i < len && i < SCAN_TOKEN_LIMIT; ++i) {
        if (static_cast<uint8_t>(t[i]) != 0x85) {
            text[n++] = t[i];
            continue;
        }
        text[n++] = '.';
        text[n++] = '.';
        text[n++] = '.';
    }
    text[n] = '\0';
    if (ctx->newWord) {
        ctx->wordMark = rulesMark(ctx, MK_WORD, ctx->inCount, len, ctx->outCount,
                                 static_cast<int32_t>(n), 0);
        ctx->newWord = 0;
    } else if (Mark *w = ctx->wordMark) {
        w->inLen = static_cast<int32_t>(ctx->inCount + static_cast<uint32_t>(len) - w->inPos);
        w->outLen = static_cast<int32_t>(ctx->outCount + n - w->outPos);
    }
    char buffer[RULES_LOOKUP_SIZE];
    if (ctx->spell == 0 && ctx->readMode >= RM_SENTENCE && hostHasLookup(ctx->host) &&
        rulesHostLookup(ctx, text, buffer)) {
        rulesWrite(ctx, buffer, static_cast<uint32_t>(std::strlen(buffer)));
        rulesMarkReplaced(ctx);
        return;
    }
    rulesWrite(ctx, text, n);
}

bool rulesIsWebAddress(const char *text, int32_t len, bool sentenceEnd) {
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    int32_t end = sentenceEnd ? len - 1 : len;
    int32_t i = 0;
    while (i < end && isBracket(t[i])) ++i;
    if (end - i < 5 || std::memcmp(t + i, "www.", 4) != 0) return false;
    i += 4;
    // The address: printable ASCII, a slash never twice in a row.
    int32_t start = i;
    for (; i < end && t[i] >= 0x21 && t[i] <= 0x7E; ++i)
        if (t[i] == '/' && i > start && t[i - 1] == '/') return false;
    if (i == start || t[start] == '/') return false;
    for (; i < end; ++i)
        if (!isTrailer(t[i])) return false;
    return true;
}

void rulesWriteAddress(RulesContext *ctx, int32_t action) {
    ctx->lineStart = 0;
    int32_t len = rulesLength(ctx);
    if (len > SCAN_TOKEN_LIMIT) {
        rulesConsume(ctx);
        return;
    }
    const auto *t = reinterpret_cast<const uint8_t *>(rulesText(ctx));
    rulesWordMark(ctx);
    uint32_t outPos = ctx->outCount;
    bool written = ctx->out && tbAppendBytes(ctx->out, rulesText(ctx), static_cast<uint32_t>(len));
    if (!written) ctx->failed = 1;
    int32_t lead = 0;
    while (lead < len && isBracket(t[lead])) ++lead;
    bool sentenceEnd = action == ACT_EMAIL_END || action == ACT_URL_END;
    int32_t last = len - (sentenceEnd ? 2 : 1);
    while (last > 0 && isTrailer(t[last])) --last;
    bool email = action == ACT_EMAIL || action == ACT_EMAIL_END;
    if (email || last - lead < URL_SPAN_LIMIT) {
        uint32_t l = static_cast<uint32_t>(lead), e = static_cast<uint32_t>(last + 1);
        rulesMark(ctx, MK_SCAN_MODE, ctx->inCount + l, 0, outPos + l, 0,
                 email ? SCAN_MODE_EMAIL : SCAN_MODE_URL);
        rulesMark(ctx, MK_SCAN_MODE, ctx->inCount + e, 0, outPos + e, 0, SCAN_MODE_TEXT);
    }
    if (written) ctx->outCount += static_cast<uint32_t>(len);
    rulesConsume(ctx);
}

namespace {

// The closers that may follow an ellipsis inside one token.
bool isCloser(uint8_t c) {
    switch (c) {
    case '"': case '\'': case ')': case '`': case 0x82: case 0x84: case 0x92: case 0x94:
    case 0x9B: case 0xBB:
        return true;
    default:
        return false;
    }
}

// The token's bytes up to an ellipsis byte that only closers follow, or 0.
int32_t ellipsisEnd(const char *text, int32_t len) {
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    int32_t i = len;
    while (i > 0 && isCloser(t[i - 1])) --i;
    return i > 0 && t[i - 1] == 0x85 ? i : 0;
}

// A running-text token under the broad sentence rule.
int32_t broadToken(RulesContext *ctx, RulesOutput *out) {
    if (int32_t r = rulesBroadListStart(ctx, out); r != SCAN_CONTINUE) return r;
    ctx->lineStart = 0;
    const char *t = rulesText(ctx);
    int32_t len = rulesLength(ctx);
    if (len <= SCAN_TOKEN_LIMIT) {
        if (rulesIsWebAddress(t, len, false)) {
            rulesWriteAddress(ctx, ACT_URL);
            return SCAN_CONTINUE;
        }
        int32_t keep = rulesCondition(ctx) == SC_TEXT ? ellipsisEnd(t, len) : 0;
        if (keep) return rulesBroadEllipsis(ctx, keep);
        rulesWriteBroadToken(ctx, len);
    }
    rulesConsume(ctx);
    return SCAN_CONTINUE;
}

}  // namespace

int32_t rulesTokenAction(RulesContext *ctx, RulesOutput *out) {
    if (int32_t r = rulesPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
    if (ctx->sentences == SENT_BROAD) return broadToken(ctx, out);
    ctx->lineStart = 0;
    if (rulesLength(ctx) <= SCAN_TOKEN_LIMIT) rulesWriteToken(ctx);
    rulesConsume(ctx);
    return SCAN_CONTINUE;
}

int32_t rulesBlankAction(RulesContext *ctx, RulesOutput *out) {
    if (int32_t r = rulesPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
    char c = rulesText(ctx)[0];
    if (c == '\n' || c == '\r' || c == '\v') ctx->lineStart = 1;
    rulesWrite(ctx, " ", 1);
    ctx->newWord = 1;
    rulesConsume(ctx);
    return SCAN_CONTINUE;
}

namespace {

// Blanks that end a line (a line then starts after them).
inline bool isLineEnd(char c) { return c == '\n' || c == '\r' || c == '\v'; }

// Does a token of len bytes still go into the piece at length (under its
// limit, and with room for it and its NUL)? Asked only near the limits.
[[gnu::noinline, gnu::cold]] bool stretchRoomFor(const RulesContext *ctx, uint32_t length, uint32_t len) {
    const uint32_t limit = ctx->spell == 1 ? RULES_SPELL_PIECE_LIMIT : RULES_PIECE_LIMIT;
    return length < limit && len < static_cast<uint32_t>(ctx->out->capacity) - length;
}

// Below the roomy end of the piece's buffer, the piece is under its limit
// and any word of at most SCAN_TOKEN_LIMIT bytes (or a blank) fits the
// buffer with its NUL: the exact checks are needed only from there on.
inline const char *stretchRoomy(const RulesContext *ctx) {
    const uint32_t limit = ctx->spell == 1 ? RULES_SPELL_PIECE_LIMIT : RULES_PIECE_LIMIT;
    const uint32_t capacity = ctx->out->capacity;
    const uint32_t fits = capacity > SCAN_TOKEN_LIMIT ? capacity - SCAN_TOKEN_LIMIT - 1 : 0;
    return ctx->out->text + (fits < limit ? fits : limit);
}

// The stretch itself, for one sentence rule and one kind of blank. Every
// word in it follows a blank or opens the stretch with a new word, so each
// gets a mark of its own; a word or blank is written as it is read, byte for
// byte, so the counters follow from the read and write positions. The
// context's word state, the mark list's end and the cell pool's run are kept
// in locals (the text stores could alias them) and written back once, with
// the text's NUL; the strict rule needs the line start only then, from the
// last token. A word below the roomy end, with a cell left in the run,
// needs no other check; past it the room is asked exactly, and a used-up
// run takes its next cell from the pool.
// The stretch opens with the word text..first, found to end as a word ends
// (first is none when the stretch opens with its blank).
// Under the broad rule, words with the ellipsis byte or a full stop go to the
// token actions: the stretch reads its bytes with a copy of the flags in
// which neither is a word byte, so that a word stops, unfinished, at either
// (the word the engine found is looked at once).
template <bool Broad, bool VerbatimBlank>
[[gnu::flatten, gnu::noinline]] uint32_t runStretch(RulesContext *ctx, const char *text, const char *first,
                                                     const uint8_t *flags) {
    uint8_t broadFlags[Broad ? 256 : 1];
    if constexpr (Broad) {
        if (first && (std::memchr(text, 0x85, static_cast<size_t>(first - text)) ||
                      std::memchr(text, '.', static_cast<size_t>(first - text))))
            return 0;
        std::memcpy(broadFlags, flags, sizeof broadFlags);
        broadFlags[0x85] = static_cast<uint8_t>(broadFlags[0x85] & ~(FAST_RUN | FAST_RUN_END));
        broadFlags[static_cast<uint8_t>('.')] = static_cast<uint8_t>(broadFlags[static_cast<uint8_t>('.')] & ~(FAST_RUN | FAST_RUN_END));
        flags = broadFlags;
    }
    // All the buffer holds is unread, or it was all read (a piece was
    // handed over from it): the first write then starts it again at its
    // front, as an append would.
    char *w = ctx->out->text + (ctx->out->pos == 0 ? ctx->out->length : 0);  // also what the piece holds unread
    const uint32_t inBase = ctx->inCount - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
    const uint32_t outBase = ctx->outCount - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w));
    Mark *wordMark = ctx->wordMark;
    uint8_t lineStart = ctx->lineStart;
    // The newest block's unused cells are taken from here on; the pool
    // counts them when the stretch ends.
    const uint32_t outBefore = ctx->host->cells.out;
    char *cell = ctx->host->cells.unused;
    MarkList *const marks = ctx->curMarks ? ctx->curMarks : &ctx->doneMarks;
    Mark **const firstLink = marks->head ? &marks->tail->next : &marks->head;
    Mark **link = firstLink;
    const char *const roomy = stretchRoomy(ctx);
    const char *cellEnd = ctx->host->cells.end;
    const char *p = text;
    const char *end = first;
    uint32_t len;
    uint8_t newWord;
    // The flags of the byte at p, read once (the text stores could alias
    // the table).
    uint8_t at = flags[static_cast<uint8_t>(first ? *first : *text)];
    if (!first) goto blank;
    goto word;  // found already
    for (;;) {
        // A word, as rulesTokenAction takes it: its mark, its text, its bytes.
        if (!(at & FAST_RUN)) goto beforeWord;
        end = p + 1;
        // Lower-case ASCII letters at once, then the table.
        end = scanSkipLowerCase(end);
        at = flags[static_cast<uint8_t>(*end)];
        if (at & FAST_RUN)
        // Four bytes a round: the word's end is at one of them or after.
        for (;;) {
            if (!((at = flags[static_cast<uint8_t>(end[0])]) & FAST_RUN)) break;
            if (!((at = flags[static_cast<uint8_t>(end[1])]) & FAST_RUN)) {
                end += 1;
                break;
            }
            if (!((at = flags[static_cast<uint8_t>(end[2])]) & FAST_RUN)) {
                end += 2;
                break;
            }
            if (!((at = flags[static_cast<uint8_t>(end[3])]) & FAST_RUN)) {
                end += 3;
                break;
            }
            end += 4;
        }
        if (!(at & FAST_RUN_END)) goto beforeWord;
    word:
        len = static_cast<uint32_t>(end - p);
        if (len > SCAN_TOKEN_LIMIT) goto beforeWord;
        if (w < roomy && cell != cellEnd) {
            if constexpr (Broad) {
                if (lineStart) goto beforeWord;
            }
            // Its link is set by the next mark, or when the stretch ends.
            wordMark = reinterpret_cast<Mark *>(cell);
            cell += HOST_CELL_SIZE;
            wordMark->kind = MK_WORD;
            wordMark->inPos = inBase + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
            wordMark->inLen = static_cast<int32_t>(len);
            wordMark->outPos = outBase + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w));
            wordMark->outLen = static_cast<int32_t>(len);
            wordMark->value = 0;
            *link = wordMark;
            link = &wordMark->next;
            // Whole blocks: the engine's buffer may be read that far past a
            // token, and below roomy the piece has room for them (a word
            // of SCAN_TOKEN_LIMIT bytes at most is whole blocks).
            static_assert(SCAN_TOKEN_LIMIT % SCAN_READ_SLACK == 0, "a longest word is whole blocks");
            uint32_t done = 0;
            do {
                char block[SCAN_READ_SLACK];
                std::memcpy(block, p + done, sizeof block);
                std::memcpy(w + done, block, sizeof block);
                done += SCAN_READ_SLACK;
            } while (done < len);
        } else {
            if (w >= roomy && !stretchRoomFor(ctx, static_cast<uint32_t>(w - ctx->out->text), len))
                goto beforeWord;
            if constexpr (Broad) {
                if (lineStart) goto beforeWord;
            }
            // The run's next cell, or the pool's; a refused cell leaves the
            // word without a mark, as the token action does.
            HostServices *const host = ctx->host;
            if (cell != cellEnd) {
                wordMark = reinterpret_cast<Mark *>(cell);
                cell += HOST_CELL_SIZE;
            } else {
                wordMark = static_cast<Mark *>(hostCellRunRefill(host, cell));
                cell = host->cells.unused;
                cellEnd = host->cells.end;
            }
            if (wordMark) {
                *wordMark = Mark{MK_WORD, inBase + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)),
                                 static_cast<int32_t>(len), outBase + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)),
                                 static_cast<int32_t>(len), 0, nullptr};
                *link = wordMark;
                link = &wordMark->next;
            }
            if (len <= 16)
                tbCopyShort(w, p, len);
            else
                std::memcpy(w, p, len);
        }
        w += len;
        p = end;
    blank:
        // A single blank, as rulesBlankAction (or, in terminator mode, the
        // blank action of rulesWordAction) takes it.
        if (!(at & FAST_BLANK)) goto beforeBlank;
        {
            const uint8_t after = flags[static_cast<uint8_t>(p[1])];
            if (!(after & FAST_AFTER_BLANK)) goto beforeBlank;
            if (w >= roomy && !stretchRoomFor(ctx, static_cast<uint32_t>(w - ctx->out->text), 1))
                goto beforeBlank;
            at = after;
        }
        if (VerbatimBlank) {
            *w = *p;
        } else {
            if (Broad && isLineEnd(*p)) lineStart = 1;
            *w = ' ';
        }
        ++w;
        ++p;
    }
beforeBlank:
    newWord = 0;
    goto stopped;
beforeWord:
    newWord = 1;
stopped:
    // Every cell taken is a mark of the list, the last one at link.
    *link = nullptr;
    hostCellRunClose(ctx->host, cell);
    if (link != firstLink) {
        MarkList *const list = ctx->curMarks ? ctx->curMarks : &ctx->doneMarks;
        list->tail = reinterpret_cast<Mark *>(reinterpret_cast<char *>(link) - offsetof(Mark, next));
        const uint32_t taken = ctx->host->cells.out - outBefore;
        ctx->pieceMarks += taken;
        rulesTallyOf(ctx, list)->count += taken;  // words alone
    }
    if (p == text) return 0;
    // A stretch ends before a word (its last token a blank) or before a blank.
    if (!Broad) {
        // After a word, no line start; after a blank, one if it ends a line
        // (or if it is all the stretch and a line started before it).
        if (!newWord)
            lineStart = 0;
        else if (!VerbatimBlank && isLineEnd(p[-1]))
            lineStart = 1;
        else if (p - 1 != text)
            lineStart = 0;
    }
    *w = '\0';
    ctx->out->pos = 0;
    ctx->out->length = static_cast<uint16_t>(w - ctx->out->text);
    ctx->inCount = inBase + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    ctx->outCount = outBase + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w));
    ctx->wordMark = wordMark;
    ctx->newWord = newWord;
    ctx->lineStart = lineStart;
    return static_cast<uint32_t>(p - text);
}

}  // namespace

uint32_t rulesRunText(void *user, const char *text, const char *first, const ScanFastPath *fast) {
    auto *ctx = static_cast<RulesContext *>(user);
    // A word that continues the previous token is left to the token action.
    if (first && !ctx->newWord) return 0;
    const uint8_t *flags = fast->bytes;
    // The host is asked about every word while its dictionary applies: the
    // token actions do that, one token at a time.
    if (ctx->spell == 0 && ctx->readMode >= 2 && hostHasLookup(ctx->host)) return 0;
    // Only into a buffer with memory and either nothing read from it or
    // nothing left unread; whatever needs the buffer compacted or grown is
    // left to the token actions too.
    TextBuffer *tb = ctx->out;
    if (!tb || !tb->text || (tb->pos != 0 && tb->pos != tb->length)) return 0;
    if (fast->runAction != ACT_TOKEN) return 0;
    // The broad sentence rule looks at words at a line start (list items),
    // with the ellipsis byte, or with a full stop (addresses without a
    // scheme): those go one by one; it takes the others as the strict one.
    // The blank of running text is written as a space, that of terminator
    // mode as it stands; other actions are not taken here.
    const bool broad = ctx->sentences == SENT_BROAD;
    if (fast->blankAction == ACT_BLANK)
        return broad ? runStretch<true, false>(ctx, text, first, flags) : runStretch<false, false>(ctx, text, first, flags);
    if (fast->blankAction == ACT_TERM_BLANK)
        return broad ? runStretch<true, true>(ctx, text, first, flags) : runStretch<false, true>(ctx, text, first, flags);
    return 0;
}

// ACT_TOKEN and ACT_BLANK have functions of their own (above); the dispatch
// has handed a full piece over before every action that writes text.
void rulesWordAction(RulesContext *ctx, int32_t action) {
    switch (action) {
    case ACT_EMAIL:
    case ACT_URL:
        rulesWriteAddress(ctx, action);
        return;
    case ACT_TERM_BLANK:
        ctx->newWord = 1;
        copyAndConsume(ctx);
        return;
    case ACT_TERM_PUNCT:
    case ACT_WORDS_RUN:
    case ACT_WORDS_BLANK:
    case ACT_WORDS_TERM_PUNCT:
    case ACT_PLUS_BYTE:
    case ACT_TILDE_BYTE:
        copyAndConsume(ctx);
        return;
    case ACT_PLUS_END:
    case ACT_TILDE_END:
        rulesMark(ctx, MK_SCAN_MODE, ctx->inCount, 3, ctx->outCount, 3, SCAN_MODE_TEXT);
        rulesEnter(ctx, ctx->state);
        rulesConsume(ctx);
        return;
    default:  // the skip shape: control bytes, line ends of plain words
        rulesConsume(ctx);
        return;
    }
}
