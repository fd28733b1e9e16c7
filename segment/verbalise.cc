// verbalise.cc - the verbalisation pass over a new piece of pending text.
//
// The marks cut the piece into stretches: a stretch runs from one mark that
// is not a word (or a word the host's dictionary replaced) to the next, and
// is read only where the modes in force there allow it. The finder reports
// the expressions of a readable stretch one at a time, from left to right;
// the piece is rewritten into a new block as they come, the words in place
// of each expression, and each mark is moved once, as the rewriting passes
// it. The word marks an expression touches become its first: it spans their
// input, and the expression's words with what else those marks covered.
//
// The new block holds at every step the text written so far and room for
// the rest of the piece unchanged, so that a refused allocation or the size
// limit only ends the replacing: the rest is copied as it stands.
#include "segment/verbalise.h"

#include <cstring>

#include "base/mark.h"
#include "base/modes.h"
#include "base/services.h"
#include "base/textbuf.h"

namespace {

struct VerbalPass {
    VerbaliseFinder find;
    HostServices *host;
    MarkList *marks;
    const char *text;    // the piece as it came (pending text at readPos)
    uint32_t length;     // its bytes
    uint32_t readPos;    // bytes of the pending text before it
    uint32_t base;       // outPos of the list's head
    char *out;           // the rewritten pending text, none before the first replacement
    uint32_t outLen;     // bytes of out written, the readPos bytes before the piece included
    uint32_t cap;        // size of the block at out
    uint32_t least;      // the size of the block the piece came in, 0 when not known
    uint32_t copied;     // bytes of the piece copied or replaced so far
    int32_t shift;       // growth of the replacements so far (negative when they shrank)
    bool stopped;        // no more replacements: memory refused or the size limit reached
    Mark *open;          // a merged word mark whose end lies past the last replacement
    uint32_t openEnd;    // that end, as an offset of the piece
    uint32_t released;   // word marks merged away
    bool ahead;          // first is the first match of the whole piece, its words in words
    VbMatch first;
    char words[VB_WORDS_MAX];
};

uint32_t offsetOf(const VerbalPass *pass, const Mark *m) { return m->outPos - pass->base; }

void place(VerbalPass *pass, Mark *m) { m->outPos += static_cast<uint32_t>(pass->shift); }

// The open mark ends where its end has moved to.
void closeOpen(VerbalPass *pass) {
    if (!pass->open) return;
    uint32_t end = pass->openEnd + static_cast<uint32_t>(pass->shift);
    pass->open->outLen = static_cast<int32_t>(end - offsetOf(pass, pass->open));
    pass->open = nullptr;
}

// Makes the block hold need bytes; the first call creates it with the
// pending text's bytes before the piece.
bool reserve(VerbalPass *pass, char *pending, uint32_t need) {
    if (need <= pass->cap) return true;
    // Whole steps of a text buffer, no fewer than the block the piece came
    // in: the next piece is read into the block again.
    uint32_t cap = need + need / 4 + 64;
    if (!pass->out && cap < pass->least) cap = pass->least;
    cap = (cap + TB_STEP - 1) / TB_STEP * TB_STEP;
    if (cap > TB_MAX_TEXT + 1) cap = TB_MAX_TEXT + 1;
    char *grown;
    if (!pass->out) {
        grown = static_cast<char *>(hostAlloc(pass->host, cap));
        if (grown) std::memcpy(grown, pending, pass->readPos);
    } else {
        grown = static_cast<char *>(hostRealloc(pass->host, pass->out, cap));
    }
    if (!grown) return false;
    pass->out = grown;
    pass->cap = cap;
    if (pass->outLen == 0) pass->outLen = pass->readPos;
    return true;
}

// Writes the words of match in place of its bytes and moves the marks from
// *next (the first not yet placed) up to end of the stretch.
void replace(VerbalPass *pass, char *pending, const VbMatch &match, Mark **next, const Mark *end) {
    const uint32_t s = match.start, e = match.start + match.length, w = match.wordsLen;
    uint64_t total = uint64_t{pass->outLen ? pass->outLen : pass->readPos} + (s - pass->copied) + w +
                     (pass->length - e);
    if (total > TB_MAX_TEXT || !reserve(pass, pending, static_cast<uint32_t>(total) + 1)) {
        pass->stopped = true;
        return;
    }
    std::memcpy(pass->out + pass->outLen, pass->text + pass->copied, s - pass->copied);
    pass->outLen += s - pass->copied;
    std::memcpy(pass->out + pass->outLen, pass->words, w);
    pass->outLen += w;
    pass->copied = e;

    // Marks that end before the expression keep their span.
    if (pass->open && pass->openEnd <= s) closeOpen(pass);
    Mark *m = *next;
    for (; m != end; m = m->next) {
        uint32_t start = offsetOf(pass, m);
        if (start >= s || start + static_cast<uint32_t>(m->outLen) > s) break;
        place(pass, m);
    }
    // The word marks it touches become the first of them.
    Mark *first = nullptr, *last = nullptr;
    uint32_t lastEnd = 0;
    if (pass->open && pass->openEnd > s) {
        first = last = pass->open;
        lastEnd = pass->openEnd;
        pass->open = nullptr;
    }
    for (; m != end; m = m->next) {
        uint32_t start = offsetOf(pass, m);
        if (start >= e) break;
        uint32_t stop = start + static_cast<uint32_t>(m->outLen);
        if (!first) {
            first = m;
            m->outPos = pass->base + (start < s ? start : s) + static_cast<uint32_t>(pass->shift);
        }
        last = m;
        lastEnd = stop;
    }
    *next = m;
    if (first) {
        if (last != first) {
            first->inLen = static_cast<int32_t>(last->inPos + static_cast<uint32_t>(last->inLen) - first->inPos);
            Mark *after = last->next;
            for (Mark *x = first->next; x != after;) {
                Mark *n = x->next;
                markRelease(x, pass->host);
                ++pass->released;
                x = n;
            }
            first->next = after;
            if (pass->marks->tail == last) pass->marks->tail = first;
        }
        if (lastEnd > e) {
            pass->open = first;
            pass->openEnd = lastEnd;
        } else {
            uint32_t stop = s + static_cast<uint32_t>(pass->shift) + w;
            first->outLen = static_cast<int32_t>(stop - offsetOf(pass, first));
        }
    }
    pass->shift += static_cast<int32_t>(w) - static_cast<int32_t>(e - s);
}

// Replaces the expressions of the stretch [from, limit), whose word marks
// run from first up to end (excluded), and places those marks.
void readStretch(VerbalPass *pass, char *pending, uint32_t from, uint32_t limit, Mark *first,
                 const Mark *end) {
    Mark *next = first;
    uint32_t at = from;
    while (at < limit && !pass->stopped) {
        VbMatch match;
        if (pass->ahead && at == 0 && limit == pass->length) {
            match = pass->first;  // the stretch is the whole piece: asked already
        } else if (!pass->find(pass->text, pass->length, at, limit, pass->words, sizeof pass->words, &match)) {
            break;
        }
        pass->ahead = false;
        // A report outside the stretch or the room given is not taken.
        if (match.start < at || match.length == 0 || match.length > limit - match.start ||
            match.wordsLen > sizeof pass->words)
            break;
        // An expression said as nothing stays as written: every mark keeps a byte to sit on.
        if (match.wordsLen == 0) {
            at = match.start + match.length;
            continue;
        }
        replace(pass, pending, match, &next, end);
        at = match.start + match.length;
    }
    closeOpen(pass);
    for (; next != end; next = next->next) place(pass, next);
}

// The reading modes whose messages hold whole sentences: the others go
// word by word or character by character, as written.
bool readsWhole(int32_t readMode) { return readMode == RM_SENTENCE || readMode == RM_TERMINATOR; }

// Marks that end a stretch: all but words, and the words the host replaced.
bool endsStretch(const Mark *m) {
    return m->kind != MK_WORD || (static_cast<uintptr_t>(m->value) & MARK_WORD_REPLACED) != 0;
}

}  // namespace

int32_t verbalisePassWith(VerbaliseFinder find, char **pending, uint32_t readPos, MarkList *marks,
                          HostServices *host, int32_t readMode, VerbalisePiece *known) {
    if (!find || !pending || !*pending || !marks->head) return VERBALISE_UNCHANGED;
    VerbalisePiece piece = known ? *known : VerbalisePiece{-1, false, 0, 0};
    VerbalPass pass;
    pass.find = find;
    pass.host = host;
    pass.marks = marks;
    pass.text = *pending + readPos;
    pass.length = piece.length >= 0 ? static_cast<uint32_t>(piece.length)
                                    : static_cast<uint32_t>(std::strlen(pass.text));
    pass.readPos = readPos;
    pass.base = marks->head->outPos;
    pass.out = nullptr;
    pass.outLen = 0;
    pass.cap = 0;
    pass.least = piece.blockSize <= TB_MAX_TEXT + 1 ? piece.blockSize : 0;
    pass.copied = 0;
    pass.shift = 0;
    pass.stopped = false;
    pass.open = nullptr;
    pass.openEnd = 0;
    // A piece of words alone is read in the reading mode it starts in, and
    // its stretches lie in the whole: most have nothing to say, found with
    // no walk. (A word the dictionary wrote still ends a stretch: a piece
    // with something to say takes the walk.)
    pass.ahead = false;
    pass.released = 0;
    if (piece.wordsOnly) {
        if (!readsWhole(readMode) ||
            !find(pass.text, pass.length, 0, pass.length, pass.words, sizeof pass.words, &pass.first))
            return VERBALISE_UNCHANGED;
        pass.ahead = true;
    }

    // The modes in force: the piece states spelling, sections and address
    // pronunciation at its head; the reading mode is the caller's.
    int32_t spell = 0, pron = 0, scanMode = SCAN_MODE_TEXT;
    uint32_t from = 0;
    for (Mark *b = marks->head;;) {
        Mark *m = b->next;
        while (m && !endsStretch(m)) m = m->next;
        uint32_t limit = m ? offsetOf(&pass, m) : pass.length;
        if (limit > pass.length) limit = pass.length;
        bool readable = readsWhole(readMode) && spell == 0 && pron == 0 && scanMode == SCAN_MODE_TEXT;
        if (readable && from < limit && !pass.stopped)
            readStretch(&pass, *pending, from, limit, b->next, m);
        else
            for (Mark *x = b->next; x != m; x = x->next) place(&pass, x);
        if (!m) break;
        if (m->kind == MK_WORD) {
            // The text the dictionary wrote runs to the next mark.
            from = m->next ? offsetOf(&pass, m->next) : pass.length;
        } else {
            from = limit;
            switch (m->kind) {
            case MK_READ_MODE: readMode = static_cast<int32_t>(m->value); break;
            case MK_RST: readMode = RM_SENTENCE; break;
            case MK_SPELL: spell = static_cast<int32_t>(m->value); break;
            case MK_PRON: pron = static_cast<int32_t>(m->value); break;
            case MK_SCAN_MODE: scanMode = static_cast<int32_t>(m->value); break;
            default: break;
            }
        }
        place(&pass, m);
        b = m;
    }
    if (!pass.out) return VERBALISE_UNCHANGED;
    std::memcpy(pass.out + pass.outLen, pass.text + pass.copied, pass.length - pass.copied);
    uint32_t end = pass.outLen + pass.length - pass.copied;
    pass.out[end] = '\0';
    marks->head->outLen += pass.shift;
    hostRelease(host, *pending);
    *pending = pass.out;
    if (known) *known = VerbalisePiece{static_cast<int32_t>(end - readPos), false, pass.cap, pass.released};
    return VERBALISE_CHANGED;
}

int32_t verbalisePass(char **pending, uint32_t readPos, MarkList *marks, HostServices *host,
                      int32_t readMode, VerbalisePiece *piece) {
    return verbalisePassWith(vbFind, pending, readPos, marks, host, readMode, piece);
}
