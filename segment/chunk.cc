// chunk.cc - cutting the next message from the pending text by reading mode
// and weight, and detaching its marks from the instance's list.
//
// The list's first mark is the anchor: an MK_ANCHOR mark over all unsent
// text. A mark's offset is its outPos minus the anchor's, in wrapping 32-bit
// arithmetic; all sums and differences below are signed 32-bit, so no text
// length can make them wrap. After every call the anchor describes the rest
// of the text and the modes in force there are re-asserted at its position.
//
// Three limits bound a message: the reading mode (one character, one word,
// a sentence), the boundary marks (events the host must get on their own
// message), and the weight (digits and symbols count far more than letters,
// segment/weigh.cc) together with the size of the converted text, which
// must fit the host's message buffer (segment/fit.cc).
#include "segment/chunk.h"

#include <cstring>

#include "segment/chunk_parts.h"
#include "segment/settings.h"
#include "koravel.h"
#include "segment/subst.h"

namespace {

constexpr int32_t LENGTH_LIMIT = MSG_BUFFER_SIZE - 1;  // longest text a message holds

bool isStandAlone(int32_t kind) {
    switch (kind) {
    case MK_PP: case MK_RST: case MK_ART: case MK_BEEP: case MK_TONE: return true;
    default: return false;
    }
}

constexpr bool isBoundary(int32_t kind) {
    switch (kind) {
    case MK_PP: case MK_READ_MODE: case MK_S: case MK_SPK: case MK_WAIT: case MK_RST:
    case MK_CHR: case MK_ART: case MK_BEEP: case MK_TONE: return true;
    default: return false;
    }
}

// What the survey looks at in a mark, by kind, so that the many word marks
// cost one lookup.
enum KindFlag : uint8_t { KF_BOUNDARY = 1, KF_SEQUENCE = 2, KF_NOTED = 4 };

struct KindFlags {
    uint8_t flags[32];
};

constexpr KindFlags makeKindFlags() {
    KindFlags k{};
    for (int32_t kind = 0; kind < 32; ++kind) {
        uint8_t f = 0;
        if (isBoundary(kind)) f |= KF_BOUNDARY;
        if (substWritesSequence(kind)) f |= KF_SEQUENCE;
        if (kind == MK_SCAN_MODE || kind == MK_SPELL || kind == MK_PRON) f |= KF_NOTED;
        k.flags[kind] = f;
    }
    return k;
}

constexpr KindFlags kKindFlags = makeKindFlags();

uint8_t kindFlags(int32_t kind) {
    return static_cast<uint32_t>(kind) < 32 ? kKindFlags.flags[kind] : 0;
}

void surveyAdd(MarkSurvey *s, Mark *m, uint8_t flags) {
    s->last = m;
    if (flags == 0) return;
    if (flags & KF_SEQUENCE) ++s->sequences;
    if (flags & KF_NOTED) {
        if (m->kind == MK_SCAN_MODE && !s->firstMode) s->firstMode = m;
        if (m->kind == MK_SPELL) s->spell = static_cast<int32_t>(m->value);
        if (m->kind == MK_PRON) s->pron = static_cast<int32_t>(m->value);
    }
}

// The survey of the anchor alone.
MarkSurvey surveyOfAnchor(Mark *anchor) {
    MarkSurvey s{anchor, nullptr, 0, 0, 0};
    if (anchor->kind == MK_SPELL) s.spell = static_cast<int32_t>(anchor->value);
    if (anchor->kind == MK_PRON) s.pron = static_cast<int32_t>(anchor->value);
    return s;
}

// The survey of the anchor and the marks after it up to and with last.
void surveyUpTo(MarkSurvey *s, Mark *anchor, Mark *last) {
    *s = surveyOfAnchor(anchor);
    for (Mark *m = anchor; m != last;) {
        m = m->next;
        surveyAdd(s, m, kindFlags(m->kind));
    }
}

// The boundary walk: the mark before the first group of marks after the
// anchor's own group that holds a boundary mark and lies below limit, or none.
// The survey (when asked for) describes the marks below the length this
// gives: the group's offset, or limit when there is no boundary.
Mark *surveyMarks(MarkList *list, uint32_t limit, MarkSurvey *survey) {
    Mark *anchor = list->head;
    if (!anchor) return nullptr;
    MarkSurvey s = surveyOfAnchor(anchor);
    const uint32_t base = anchor->outPos;
    Mark *prev = anchor;
    for (; prev->next && prev->next->outPos == base; prev = prev->next)
        surveyAdd(&s, prev->next, kindFlags(prev->next->kind));
    Mark *groupPrev = prev;  // the mark before the group being walked
    Mark *found = nullptr;
    // Most marks are words at a position of their own: the walk keeps the
    // last one and the previous position in locals and passes them by.
    Mark *last = s.last;
    uint32_t prevPos = prev->outPos;
    for (Mark *m = prev->next; m; prev = m, m = m->next) {
        uint32_t pos = m->outPos;
        if (pos != prevPos) {
            if (pos - base >= limit) break;
            groupPrev = prev;
            prevPos = pos;
        }
        uint8_t flags = kindFlags(m->kind);
        if (flags != 0) {
            if (flags & KF_BOUNDARY) {
                found = groupPrev;
                s.last = last;
                // Marks of the group before the boundary mark were counted:
                // the survey ends before the group (rare; walked again).
                if (survey && prev != groupPrev) surveyUpTo(&s, anchor, groupPrev);
                break;
            }
            surveyAdd(&s, m, flags);
        }
        last = m;
    }
    if (!found) s.last = last;
    if (survey) *survey = s;
    return found;
}

int32_t textLength(const char *text) {
    size_t n = std::strlen(text);
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n);
}

int32_t runOf(const char *text, int32_t from, bool white) {
    int32_t i = from;
    while (text[i] && isWhite(text[i]) == white) ++i;
    return i - from;
}

// A new mark at the anchor's position with lengths 0, inserted right after
// the anchor. False when the host refused it.
bool insertAtAnchor(MarkList *list, HostServices *host, int32_t kind, intptr_t value) {
    Mark *anchor = list->head;
    Mark *m = markAlloc(host);
    if (!m) return false;
    m->kind = kind;
    m->inPos = anchor->inPos;
    m->outPos = anchor->outPos;
    m->value = value;
    m->next = anchor->next;
    anchor->next = m;
    if (list->tail == anchor) list->tail = m;
    return true;
}

// Re-asserts spelling and address pronunciation (and the scanning mode when
// scanMode is not running text) at the anchor, so that the next message can
// be read on its own. The last inserted comes first: PRON, SPELL, SCAN_MODE.
// False when the host refused a mark.
bool reassertModes(MarkList *list, HostServices *host, int32_t scanMode, int32_t spell, int32_t pron) {
    bool ok = true;
    if (scanMode != SCAN_MODE_TEXT && !insertAtAnchor(list, host, MK_SCAN_MODE, scanMode)) ok = false;
    if (spell != 0 && !insertAtAnchor(list, host, MK_SPELL, spell)) ok = false;
    if (pron != 0 && !insertAtAnchor(list, host, MK_PRON, pron)) return false;
    return ok;
}

// Value of the last MK_SCAN_MODE mark below the limit (running text when
// there is none).
int32_t modeBelow(Mark *anchor, int32_t limit) {
    int32_t mode = SCAN_MODE_TEXT;
    for (Mark *m = anchor->next; m && below(anchor, m, limit); m = m->next)
        if (m->kind == MK_SCAN_MODE) mode = static_cast<int32_t>(m->value);
    return mode;
}

// ---- detaching the message's marks -----------------------------------------

// Detaches the marks of a message of length bytes into *chain, headed by a
// new anchor over the message (or by the list's own anchor when the whole
// list goes), moves the list's anchor past it and re-asserts the modes in
// force there; settings->spell and pron are left those of the message.
// survey, when not none, describes the marks below length. False when the
// host refused a mark: refused the chain's anchor, the list is as it was
// and *chain untouched; refused a closing or re-asserting mark, the
// message is detached all the same.
bool detach(ReadSettings *settings, const char *text, int32_t length, int32_t textLen,
            const MarkSurvey *survey, Mark **chain, MarkList *list) {
    Mark *anchor = list->head;
    settings->spell = 0;
    settings->pron = 0;
    Mark *lastTaken = anchor;
    if (survey) {
        settings->spell = survey->spell;
        settings->pron = survey->pron;
        lastTaken = survey->last;
    } else {
        for (Mark *m = anchor; m && (m == anchor || below(anchor, m, length)); m = m->next) {
            if (m->kind == MK_SPELL) settings->spell = static_cast<int32_t>(m->value);
            if (m->kind == MK_PRON) settings->pron = static_cast<int32_t>(m->value);
            lastTaken = m;
        }
    }
    Mark *firstLeft = lastTaken->next;
    if ((!firstLeft && length >= textLen) || textLen == 0) {
        // The last message of the list, or marks left over without text:
        // the whole list goes, anchor included.
        *chain = anchor;
        markListInit(list);
        return true;
    }
    Mark *head = markAlloc(settings->host);
    if (!head) return false;
    head->kind = MK_ANCHOR;
    head->inPos = anchor->inPos;
    head->outPos = anchor->outPos;
    head->value = anchor->value;
    bool atCut = firstLeft && offsetOf(anchor, firstLeft) == static_cast<uint32_t>(length);
    if (atCut) {
        head->inLen = static_cast<int32_t>(firstLeft->inPos - anchor->inPos);
        head->outLen = static_cast<int32_t>(firstLeft->outPos - anchor->outPos);
    } else {
        // No mark at the cut: estimate the input span from the last mark.
        int32_t lastOffset = clampOffset(offsetOf(anchor, lastTaken));
        int32_t inLen = static_cast<int32_t>(lastTaken->inPos - anchor->inPos);
        if (settings->spell != 0) {
            for (int32_t i = lastOffset; i < length; ++i)
                if (text[i] == ' ') ++inLen;  // spelled characters stand for one input byte each
        } else {
            inLen += length - lastOffset;
            if (lastTaken->kind > MK_WORD) inLen += lastTaken->inLen;
        }
        head->outLen = length;
        head->inLen = inLen;
    }
    head->next = lastTaken == anchor ? nullptr : anchor->next;
    if (lastTaken != anchor) lastTaken->next = nullptr;
    anchor->next = firstLeft;
    if (!firstLeft) list->tail = anchor;
    if (atCut) {
        anchor->inLen += static_cast<int32_t>(anchor->inPos - firstLeft->inPos);
        anchor->inPos = firstLeft->inPos;
        anchor->outLen += static_cast<int32_t>(anchor->outPos - firstLeft->outPos);
        anchor->outPos = firstLeft->outPos;
    } else {
        anchor->inPos += static_cast<uint32_t>(head->inLen);
        anchor->inLen -= head->inLen;
        anchor->outPos += static_cast<uint32_t>(length);
        anchor->outLen -= length;
    }
    *chain = head;

    bool ok = true;
    if (settings->scanMode != SCAN_MODE_TEXT && firstLeft) {
        // Close the section at the cut in this message; it writes nothing,
        // the next message restates the mode at its head.
        Mark *close = markAlloc(settings->host);
        if (close) {
            close->kind = MK_SCAN_MODE;
            close->inPos = anchor->inPos;
            close->outPos = anchor->outPos;
            close->value = SCAN_MODE_TEXT;
            Mark *last = head;
            while (last->next) last = last->next;
            last->next = close;
        } else {
            ok = false;
        }
    }
    if (!reassertModes(list, settings->host, settings->scanMode, settings->spell, settings->pron)) ok = false;
    return ok;
}

// A stand-alone mark at the read position makes a message of its
// own, without text; the chain runs from after the anchor up to it.
bool takeStandAlone(ReadSettings *settings, Mark *standAlone, uint16_t *length, Mark **chain,
                    MarkList *list) {
    Mark *anchor = list->head;
    settings->scanMode = SCAN_MODE_TEXT;
    settings->spell = 0;
    settings->pron = 0;
    for (Mark *m = anchor; m != standAlone; m = m->next) {
        int32_t v = static_cast<int32_t>(m->value);
        switch (m->kind) {
        case MK_SCAN_MODE: settings->scanMode = v; break;
        case MK_READ_MODE: settings->readMode = v; break;
        case MK_SPELL: settings->spell = v; break;
        case MK_PRON: settings->pron = v; break;
        default: break;
        }
    }
    if (standAlone->kind == MK_RST) settings->readMode = RM_SENTENCE;
    *length = 0;
    *chain = anchor->next;
    anchor->next = standAlone->next;
    standAlone->next = nullptr;
    if (list->tail == standAlone) list->tail = anchor;
    uint32_t end = standAlone->inPos + static_cast<uint32_t>(standAlone->inLen);
    anchor->inLen += static_cast<int32_t>(anchor->inPos - end);
    anchor->inPos = end;
    anchor->outLen -= standAlone->outLen;
    anchor->outPos = standAlone->outPos + static_cast<uint32_t>(standAlone->outLen);
    // The scanning mode is restated too: its mark went with this message,
    // which writes no text, and the rest of the section still needs it.
    return reassertModes(list, settings->host, settings->scanMode, settings->spell,
                         settings->pron);
}

// A list known to hold its MK_ANCHOR anchor and word marks alone: no mark
// ends a message or changes a mode, and the walks need not look.
bool wordsOnly(const MarkList *list, const ChunkListFacts *facts) {
    return facts && list->head->kind == MK_ANCHOR && (facts->kinds & ~markKindBit(MK_WORD)) == 0;
}

// The candidate length by reading mode, shortened to the first boundary
// mark, before the weight limit: *survey then describes the marks below it,
// and why->cut (and why->boundary) what shortened it. settings->readMode and
// spell become those in force at the first byte after the leading white
// space (for a list of words alone: spell 0, the reading mode kept). words:
// wordsOnly holds for the list and facts.
int32_t candidateLength(ReadSettings *settings, const char *text, int32_t textLen,
                        MarkList *list, MarkSurvey *survey, ChunkWhy *why,
                        const ChunkListFacts *facts, bool words) {
    Mark *anchor = list->head;
    int32_t n = runOf(text, 0, true);
    if (words) {
        settings->spell = 0;  // no reading mode or spelling mark to find
    } else {
        if (Mark *rm = chunkFindReadMode(list, static_cast<uint32_t>(n) + 1))
            settings->readMode = rm->kind == MK_RST ? RM_SENTENCE : static_cast<int32_t>(rm->value);
        settings->spell = chunkSpellAt(list, static_cast<uint32_t>(n) + 1);
    }
    int32_t length = textLen;
    switch (settings->readMode) {
    case RM_SPELL:
        if (chunkModeOpenAt(list, static_cast<uint32_t>(n) + 1)) {
            // Inside a plain-word or verbatim section: up to its end.
            Mark *end = chunkNextModeMark(list, static_cast<uint32_t>(n));
            length = end ? clampOffset(offsetOf(anchor, end)) : textLen;
        } else if (settings->spell == 0) {
            length = n < textLen ? n + 1 : n;
        } else {
            length = n + runOf(text, n, false);
        }
        break;
    case RM_WORD:
        if (settings->spell == 0) {
            length = n + runOf(text, n, false);
        } else {
            // Up to the next word: the first word mark at a later position
            // than the first one (marks at one position are one word).
            Mark *firstWord = nullptr;
            Mark *nextWord = nullptr;
            for (Mark *m = anchor; m && !nextWord; m = m->next) {
                if (m->kind != MK_WORD) continue;
                if (!firstWord)
                    firstWord = m;
                else if (offsetOf(anchor, m) > offsetOf(anchor, firstWord))
                    nextWord = m;
            }
            length = nextWord ? clampOffset(offsetOf(anchor, nextWord)) : textLen;
        }
        break;
    default: break;  // sentence and terminator: the whole text
    }
    if (length > textLen) length = textLen;  // marks stranded past the text
    if (length < textLen) why->cut = CHUNK_CUT_UNIT;
    if (words && facts->span < static_cast<uint32_t>(length)) {
        // Every mark lies below the length, and none is a boundary: the
        // survey of the whole list.
        *survey = surveyOfAnchor(anchor);
        survey->last = facts->last;
        return length;
    }
    if (Mark *before = surveyMarks(list, static_cast<uint32_t>(length), survey)) {
        length = clampOffset(offsetOf(anchor, before->next));
        why->cut = CHUNK_CUT_BOUNDARY;
        why->boundary = before->next->kind;
        for (Mark *m = before->next; m && m->outPos == before->next->outPos; m = m->next)
            if (isBoundary(m->kind)) {
                why->boundary = m->kind;
                break;
            }
    }
    return length;
}

// Most messages are a whole piece of word marks alone read by sentence or
// by terminator, light enough to go whole: the cut the walks and the
// weighing would give, told from the facts and the text alone. False when
// the message is not one of those (nothing is changed then).
bool takeWholeLight(ReadSettings *settings, uint16_t *length, Mark **chain, const char *text,
                    int32_t textLen, MarkList *list, ChunkWhy *why, const ChunkListFacts *facts) {
    if (settings->readMode != RM_SENTENCE && settings->readMode != RM_TERMINATOR) return false;
    if (textLen <= 0 || facts->span >= static_cast<uint32_t>(textLen) || facts->last->next) return false;
    // Below the soft weight limit, and converted within the buffer with no
    // mark to write a sequence.
    if (!weighLight(text, textLen) || !fitWhole(text, textLen)) return false;
    settings->scanMode = SCAN_MODE_TEXT;
    settings->spell = 0;
    settings->pron = 0;
    why->sequences = 0;
    *chain = list->head;
    markListInit(list);
    *length = static_cast<uint16_t>(textLen);
    return true;
}

}  // namespace

Mark *chunkFindStandAlone(MarkList *list) {
    Mark *m = list->head;
    if (!m) return nullptr;
    for (Mark *prev = m; (m = prev->next) && m->outPos == prev->outPos; prev = m)
        if (isStandAlone(m->kind)) return m;
    return nullptr;
}

Mark *chunkFindBoundary(MarkList *list, uint32_t limit) {
    return surveyMarks(list, limit, nullptr);
}

Mark *chunkFindReadMode(MarkList *list, uint32_t limit) {
    Mark *anchor = list->head;
    Mark *found = nullptr;
    for (Mark *m = anchor; m && offsetOf(anchor, m) < limit; m = m->next)
        if (m->kind == MK_READ_MODE || m->kind == MK_RST) found = m;
    return found;
}

int32_t chunkSpellAt(MarkList *list, uint32_t limit) {
    Mark *anchor = list->head;
    int32_t spell = 0;
    for (Mark *m = anchor; m && offsetOf(anchor, m) < limit; m = m->next)
        if (m->kind == MK_SPELL) spell = static_cast<int32_t>(m->value);
    return spell;
}

Mark *chunkModeOpenAt(MarkList *list, uint32_t limit) {
    Mark *anchor = list->head;
    Mark *last = nullptr;
    uint32_t count = 0;
    for (Mark *m = anchor; m && offsetOf(anchor, m) < limit; m = m->next) {
        if (m->kind != MK_SCAN_MODE) continue;
        last = m;
        ++count;
    }
    return count % 2 ? last : nullptr;
}

Mark *chunkNextModeMark(MarkList *list, uint32_t limit) {
    Mark *anchor = list->head;
    Mark *m = anchor;
    while (m && offsetOf(anchor, m) <= limit) m = m->next;
    while (m && m->kind != MK_SCAN_MODE) m = m->next;
    return m;
}

int32_t chunkNext(ReadSettings *settings, uint16_t *length, Mark **chain, const char *text,
                  MarkList *list) {
    ChunkWhy why;
    return chunkNextWhy(settings, length, chain, text, list, &why);
}

int32_t chunkNextWhy(ReadSettings *settings, uint16_t *length, Mark **chain, const char *text,
                     MarkList *list, ChunkWhy *why, const ChunkListFacts *facts, int32_t knownLength) {
    *length = 0;
    *chain = nullptr;
    why->cut = CHUNK_CUT_NONE;
    why->boundary = 0;
    why->sequences = -1;
    if (!list->head) return CHUNK_FAILED;  // no anchor to cut from
    const bool words = wordsOnly(list, facts);
    if (Mark *standAlone = words ? nullptr : chunkFindStandAlone(list)) {
        why->cut = CHUNK_CUT_STAND_ALONE;
        return takeStandAlone(settings, standAlone, length, chain, list) ? CHUNK_DONE : CHUNK_FAILED;
    }

    int32_t textLen = knownLength >= 0 ? knownLength : textLength(text);
    if (words && takeWholeLight(settings, length, chain, text, textLen, list, why, facts)) return CHUNK_DONE;
    MarkSurvey survey;
    int32_t candidate = candidateLength(settings, text, textLen, list, &survey, why, facts, words);
    // The survey stands for the marks below a length of at least one byte.
    const MarkSurvey *known = candidate > 0 ? &survey : nullptr;
    int32_t scanMode = SCAN_MODE_TEXT;
    int32_t cut = weighCandidate(text, candidate, list->head, known, &scanMode, &why->cut);

    // The converted text (replacements, sequences, end switches) must fit
    // the host's buffer: cut as at the hard weight limit, at the last white
    // space before the first byte that would not fit.
    int32_t fit = fitConverted(text, cut, list->head, known);
    if (fit < cut) {
        int32_t back = fit - 1;
        while (back > 0 && !isWhite(text[back])) --back;
        cut = back > 0 ? back + 1 : fit;
        why->cut = back > 0 ? CHUNK_CUT_BLANK : CHUNK_CUT_HARD;
        scanMode = modeBelow(list->head, cut);
    }
    // Every call makes progress while text remains.
    if (cut <= 0 && textLen > 0) {
        cut = 1;
        why->cut = CHUNK_CUT_HARD;
    }
    if (cut > textLen) cut = textLen;
    if (cut > LENGTH_LIMIT) {
        cut = LENGTH_LIMIT;
        why->cut = CHUNK_CUT_HARD;
    }
    settings->scanMode = scanMode;

    // Kept whole, the candidate's survey counted every mark of the chain
    // below its length.
    if (cut == candidate && known) why->sequences = known->sequences;
    bool ok = detach(settings, text, cut, textLen, cut == candidate ? known : nullptr, chain, list);
    if (ok || *chain) *length = static_cast<uint16_t>(cut);
    return ok ? CHUNK_DONE : CHUNK_FAILED;
}
