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
// message), and the weight (digits and symbols count far more than letters)
// together with the size of the converted text, which must fit the host's
// message buffer.
#include "segment/chunk.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "segment/settings.h"
#include "koravel.h"
#include "segment/subst.h"

namespace {

// Per-byte weights by scanning mode; plain words and verbatim sections weigh 1.
constexpr int32_t WEIGHT_HEAVY = 25;  // digits and "()[]<>$%~+-/\{}_" in running text
constexpr int32_t WEIGHT_TEXT = 2;    // any other byte of running text
constexpr int32_t WEIGHT_EMAIL = 8;   // every byte of an e-mail address
constexpr int32_t WEIGHT_URL = 11;    // every byte of a web address

// The converted message must stay below this, so that the substitution's
// and the insertion's own checks against the buffer never fail.
constexpr int32_t CONVERTED_LIMIT = MSG_BUFFER_SIZE - 1;
constexpr int32_t LENGTH_LIMIT = MSG_BUFFER_SIZE - 1;  // longest text a message holds

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isPause(char c) { return c == ',' || c == ':'; }

constexpr bool isHeavy(unsigned c) {
    if (c >= '0' && c <= '9') return true;
    switch (c) {
    case '(': case ')': case '[': case ']': case '<': case '>': case '$': case '%': case '~':
    case '+': case '-': case '/': case '\\': case '{': case '}': case '_': return true;
    default: return false;
    }
}

// Weight of every byte of running text, looked up once per byte.
struct TextWeights {
    uint8_t weight[256];
};

constexpr TextWeights makeTextWeights() {
    TextWeights t{};
    for (unsigned b = 0; b < 256; ++b) t.weight[b] = isHeavy(b) ? WEIGHT_HEAVY : WEIGHT_TEXT;
    return t;
}

constexpr TextWeights kTextWeights = makeTextWeights();

constexpr bool noneHeavierThan(int32_t heaviest) {
    for (unsigned b = 0; b < 256; ++b)
        if (kTextWeights.weight[b] > heaviest) return false;
    return true;
}
static_assert(noneHeavierThan(WEIGHT_HEAVY), "the weighing's blocks rely on the heaviest byte");
static_assert(kTextWeights.weight[uint8_t{'7'}] == WEIGHT_HEAVY &&
                  kTextWeights.weight[uint8_t{'a'}] == WEIGHT_TEXT && kTextWeights.weight[0xE9] == WEIGHT_TEXT,
              "digits weigh heavy, letters light");

int32_t textWeight(char c) { return kTextWeights.weight[static_cast<uint8_t>(c)]; }

// Heavy bytes among each pair of bytes, indexed by the pair read as 16 bits
// (either byte order gives the same count): the weighing looks up two bytes
// at once.
struct HeavyPairs {
    uint8_t count[65536];
};

// Built from the byte weights, a row of 256 pairs at a time, so that the
// compilers' limits on constant evaluation are not approached.
constexpr HeavyPairs makeHeavyPairs() {
    HeavyPairs h{};
    uint8_t one[256] = {};
    for (unsigned b = 0; b < 256; ++b) one[b] = kTextWeights.weight[b] == WEIGHT_HEAVY ? 1 : 0;
    for (unsigned hi = 0; hi < 256; ++hi) {
        uint8_t *row = h.count + (hi << 8);
        for (unsigned lo = 0; lo < 256; ++lo) row[lo] = static_cast<uint8_t>(one[hi] + one[lo]);
    }
    return h;
}

constexpr HeavyPairs kHeavyPairs = makeHeavyPairs();

static_assert(kHeavyPairs.count[('7' << 8) | 'a'] == 1 && kHeavyPairs.count[('(' << 8) | '5'] == 2 &&
                  kHeavyPairs.count[(0xE9 << 8) | ' '] == 0,
              "pairs count their heavy bytes");

// Heavy bytes lie in two ranges once the bytes that differ in bit 5 alone
// are taken together ([ \ ] _ with { | } ~ and DEL), and those hold few
// other bytes of running text once the comma and the full stop are left
// out (the apostrophe is looked up: leaving it out costs more than it
// saves): sixteen bytes at a time, only the rest of the ranges is looked up.
constexpr bool maybeHeavy(unsigned b) {
    return ((b >= 0x24 && b <= 0x3E) || ((b | 0x20) >= 0x7B && (b | 0x20) <= 0x7F)) && b != ',' &&
           b != '.';
}

constexpr bool everyHeavyByteMaybeHeavy() {
    for (unsigned b = 0; b < 256; ++b)
        if (kTextWeights.weight[b] == WEIGHT_HEAVY && !maybeHeavy(b)) return false;
    return true;
}
static_assert(everyHeavyByteMaybeHeavy(), "the ranges hold every heavy byte");

#if defined(__SSE2__)
// 0xFF for the bytes of v in [lo, hi], 0 for the others: moved so that the
// range begins at -128, a signed comparison tells.
__m128i bytesIn(__m128i v, uint8_t lo, uint8_t hi) {
    __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + (hi - lo) + 1)));
}

// The bytes of v that maybeHeavy holds, one bit each. The comma and the
// full stop differ in bit 1 alone.
uint32_t maybeHeavyBytes(__m128i v) {
    __m128i in = _mm_or_si128(bytesIn(v, 0x24, 0x3E), bytesIn(_mm_or_si128(v, _mm_set1_epi8(0x20)), 0x7B, 0x7F));
    __m128i out = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFD))), _mm_set1_epi8(','));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(out, in)));
}
#endif

// Heavy bytes among the sixteen at t: where the target has SSE2, only those
// maybeHeavy holds are looked up; else through the table of pairs.
int32_t heavyIn16(const uint8_t *t) {
    const uint8_t *c = kHeavyPairs.count;  // a single byte b: count[b]
    int32_t heavy = 0;
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t));
    for (uint32_t maybe = maybeHeavyBytes(v); maybe; maybe &= maybe - 1) heavy += c[t[__builtin_ctz(maybe)]];
#else
    for (int i = 0; i < 16; i += 8) {
        uint64_t x;
        std::memcpy(&x, t + i, 8);
        heavy += c[x & 0xFFFFu] + c[(x >> 16) & 0xFFFFu] + c[(x >> 32) & 0xFFFFu] + c[x >> 48];
    }
#endif
    return heavy;
}

// Weight of text[from, to): every byte weighs WEIGHT_TEXT, and a heavy one
// the difference more; the heavy bytes are counted sixteen bytes a round,
// then (where the target has SSE2 and the text is that long) in the sixteen
// that end it, else eight through the table of pairs and one by one.
int32_t sumWeights(const char *text, int32_t from, int32_t to) {
    if (to <= from) return 0;
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    const uint8_t *c = kHeavyPairs.count;
    int32_t heavy = 0, u = from;
    for (; u + 16 <= to; u += 16) heavy += heavyIn16(t + u);
#if defined(__SSE2__)
    if (u < to && to - from >= 16) {
        // The rest, from the sixteen bytes that end at to: the bits of the
        // bytes before u (counted already) are shifted out.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + to - 16));
        for (uint32_t maybe = maybeHeavyBytes(v) >> (16 - (to - u)); maybe; maybe &= maybe - 1)
            heavy += c[t[u + __builtin_ctz(maybe)]];
        u = to;
    }
#endif
    for (; u + 8 <= to; u += 8) {
        uint64_t x;
        std::memcpy(&x, t + u, 8);
        heavy += c[x & 0xFFFFu] + c[(x >> 16) & 0xFFFFu] + c[(x >> 32) & 0xFFFFu] + c[x >> 48];
    }
    for (; u < to; ++u) heavy += kTextWeights.weight[t[u]] == WEIGHT_HEAVY ? 1 : 0;
    return (to - from) * WEIGHT_TEXT + heavy * (WEIGHT_HEAVY - WEIGHT_TEXT);
}

// Running text from *u on while the weight W stays below limit: *u ends
// after the byte that takes it to the limit, or at e. Returns the weight.
// Blocks of sixteen bytes that stay below go whole; the one that reaches
// the limit is walked byte by byte.
int32_t weighBelow(const char *text, int32_t *u, int32_t e, int32_t W, int32_t limit) {
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    int32_t p = *u;
    for (; p + 16 <= e; p += 16) {
        int32_t block = 16 * WEIGHT_TEXT + heavyIn16(t + p) * (WEIGHT_HEAVY - WEIGHT_TEXT);
        if (W + block >= limit) break;
        W += block;
    }
    for (; p < e && W < limit; ++p) W += kTextWeights.weight[t[p]];
    *u = p;
    return W;
}

// Whether running text[0, length) weighs less than CHUNK_SOFT, as
// sumWeights tells. Where the target has SSE2, the bytes of the heavy
// bytes' ranges (the comma and the full stop with them: leaving them out
// costs more than the few texts it would spare the exact weighing) are
// counted sixteen at a time first: taken all as heavy, they bound the
// weight from above, and most texts stay below even so; only the others
// are weighed exactly.
bool lightBelowSoft(const char *text, int32_t length) {
    if (length * WEIGHT_HEAVY < CHUNK_SOFT) return true;  // even if every byte is heavy
    if (length * WEIGHT_TEXT >= CHUNK_SOFT) return false;  // even if none is
#if defined(__SSE2__)
    // Here 16 < length < CHUNK_SOFT / WEIGHT_TEXT: the last block may start
    // before length - 16, and no byte counter reaches 256.
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    __m128i count = _mm_setzero_si128();
    int32_t u = 0;
    for (; u + 16 <= length; u += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + u));
        count = _mm_sub_epi8(count, _mm_or_si128(bytesIn(v, 0x24, 0x3E), bytesIn(_mm_or_si128(v, _mm_set1_epi8(0x20)), 0x7B, 0x7F)));
    }
    if (u < length) {
        // The sixteen bytes that end the text, those before u left out.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + length - 16));
        __m128i in = _mm_or_si128(bytesIn(v, 0x24, 0x3E), bytesIn(_mm_or_si128(v, _mm_set1_epi8(0x20)), 0x7B, 0x7F));
        const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        __m128i fresh = _mm_cmpgt_epi8(lane, _mm_set1_epi8(static_cast<char>(15 - (length - u))));
        count = _mm_sub_epi8(count, _mm_and_si128(fresh, in));
    }
    __m128i sums = _mm_sad_epu8(count, _mm_setzero_si128());
    int32_t maybe = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    if (length * WEIGHT_TEXT + maybe * (WEIGHT_HEAVY - WEIGHT_TEXT) < CHUNK_SOFT) return true;
#endif
    return sumWeights(text, 0, length) < CHUNK_SOFT;
}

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

// Offset of m within the pending text (wrapping, like the positions).
uint32_t offsetOf(const Mark *anchor, const Mark *m) { return m->outPos - anchor->outPos; }

// What the later steps need to know of the marks below a candidate length,
// gathered by the one walk that finds the candidate's boundary: when the
// candidate is kept whole, they need not walk the marks again.
struct MarkSurvey {
    Mark *last;         // the last mark below the length (the anchor when none)
    Mark *firstMode;    // the first MK_SCAN_MODE mark below it, or none
    int32_t sequences;  // marks below it (after the anchor) that write an in-text sequence
    int32_t spell;      // value of the last MK_SPELL mark below it, the anchor included; else 0
    int32_t pron;       // the same for MK_PRON
};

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

bool below(const Mark *anchor, const Mark *m, int32_t limit) {
    return limit > 0 && offsetOf(anchor, m) < static_cast<uint32_t>(limit);
}

int32_t clampOffset(uint32_t offset) {
    return offset > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(offset);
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

// ---- the weight limit -------------------------------------------------------

// How far the weighing of a candidate has gone: its stages follow each other.
enum WeighStage : int32_t {
    WEIGH_BELOW_SOFT = 0,   // below CHUNK_SOFT: nothing to look for yet
    WEIGH_FIND_PAUSE = 1,   // looking for a comma or colon and white space
    WEIGH_FIND_BLANK = 2,   // looking for white space
    WEIGH_CUT_INSIDE = 3,   // over the limit: back to white space, or a hard cut
};

// State of the weighing across the sections of one candidate.
struct Weigh {
    const char *text;   // pending text
    int32_t length;     // candidate length; the cut once finished
    int32_t V;          // bytes already accepted
    int32_t W;          // their weight
    int32_t stage;      // WeighStage
    int32_t scanMode;   // mode of the section being weighed
    bool finished;      // the length is final
    int32_t why;        // ChunkCut of the final length
};

void cut(Weigh *w, int32_t length, int32_t why) {
    w->length = length;
    w->finished = true;
    w->why = why;
}

// Running text: the weight of every byte counts.
void weighText(Weigh *w, int32_t e) {
    const char *t = w->text;
    int32_t u = w->V;
    if (w->stage == WEIGH_BELOW_SOFT) {
        int32_t W = w->W;  // in a local: the text's bytes may alias the record
        // A section short enough may stay below the limit even if every
        // byte weighs the least: one sum over all of it tells.
        if ((e - u) < (CHUNK_SOFT - W) / WEIGHT_TEXT) {
            int32_t total = W + sumWeights(t, u, e);
            if (total < CHUNK_SOFT) {
                w->W = total;
                w->V = e;
                return;
            }
        }
        W = weighBelow(t, &u, e, W, CHUNK_SOFT);
        w->W = W;
        if (W < CHUNK_SOFT) {
            w->V = e;
            return;
        }
        w->stage = WEIGH_FIND_PAUSE;
    }
    if (w->stage == WEIGH_FIND_PAUSE) {
        while (u < e - 1 && w->W < CHUNK_PAUSE) {
            if (isPause(t[u]) && isWhite(t[u + 1])) break;
            w->W += textWeight(t[u++]);
        }
        if (w->W < CHUNK_PAUSE) {
            if (u < e - 1)
                cut(w, u + 2, CHUNK_CUT_PAUSE);  // after the comma or colon and its white space
            else
                w->V = e;
            return;
        }
        w->stage = WEIGH_FIND_BLANK;
    }
    if (w->stage == WEIGH_FIND_BLANK) {
        while (u < e && w->W < CHUNK_HARD && !isWhite(t[u])) w->W += textWeight(t[u++]);
        if (w->W < CHUNK_HARD) {
            if (u < e)
                cut(w, u + 1, CHUNK_CUT_BLANK);  // after the white space
            else
                w->V = e;
            return;
        }
        w->stage = WEIGH_CUT_INSIDE;
    }
    // WEIGH_CUT_INSIDE: back to the last white space of the section, or a hard cut
    // where the weight falls below the limit.
    int32_t s = u - 1;
    while (s > w->V && !isWhite(t[s])) --s;
    if (s > w->V) {
        cut(w, s + 1, CHUNK_CUT_BLANK);
        return;
    }
    while (u > w->V && w->W >= CHUNK_HARD) w->W -= textWeight(t[u--]);
    cut(w, u + 1, CHUNK_CUT_HARD);
}

// An address is never split while it can go whole into a message of its own.
void weighAddress(Weigh *w, int32_t e, int32_t unit) {
    int32_t c = (e - w->V) * unit + w->W;
    if (c > CHUNK_HARD) {
        if (w->V > 0) {
            w->scanMode = SCAN_MODE_TEXT;
            cut(w, w->V, CHUNK_CUT_BLANK);  // the address begins the next message
        } else {
            // Too heavy even for a message of its own: cut inside it; the
            // address mode is re-asserted for the rest.
            int32_t n = (CHUNK_HARD - w->W) / unit;
            cut(w, n > 1 ? n : 1, CHUNK_CUT_HARD);
        }
        return;
    }
    w->W = c;
    w->V = e;
    if (w->W > CHUNK_PAUSE && w->stage < WEIGH_FIND_BLANK)
        w->stage = WEIGH_FIND_BLANK;
    else if (w->W > CHUNK_SOFT && w->stage < WEIGH_FIND_PAUSE)
        w->stage = WEIGH_FIND_PAUSE;
}

// Plain words and verbatim sections: every byte weighs 1, so positions
// stand for weights.
void weighPositional(Weigh *w, int32_t e) {
    const char *t = w->text;
    int32_t V = w->V;
    int32_t v = V;
    if (w->stage == WEIGH_BELOW_SOFT) {
        if (w->W + (e - V) < CHUNK_SOFT) {
            w->W += e - V;
            w->V = e;
            return;
        }
        w->stage = WEIGH_FIND_PAUSE;
        v = V + CHUNK_SOFT - w->W - 1;
        if (v < V) v = V;
    }
    if (w->stage == WEIGH_FIND_PAUSE) {
        int32_t L = V + CHUNK_PAUSE - w->W - 1;
        while (v < L && v < e - 1) {
            if (isPause(t[v]) && isWhite(t[v + 1])) break;
            ++v;
        }
        if (v < L) {
            if (v < e - 1) {
                cut(w, v + 2, CHUNK_CUT_PAUSE);
            } else {
                w->W += e - V;
                w->V = e;
            }
            return;
        }
        w->stage = WEIGH_FIND_BLANK;
    }
    int32_t L = V + CHUNK_HARD - w->W - 1;
    if (w->stage == WEIGH_FIND_BLANK) {
        while (v < L && v < e && !isWhite(t[v])) ++v;
        if (v < L) {
            if (v < e) {
                cut(w, v + 1, CHUNK_CUT_BLANK);
            } else {
                w->W += e - V;
                w->V = e;
            }
            return;
        }
        w->stage = WEIGH_CUT_INSIDE;
    }
    // WEIGH_CUT_INSIDE: the last white space before the limit, else a bracket, else
    // the hard cut at the limit.
    int32_t s = L;
    while (s > V && !isWhite(t[s])) --s;
    if (s > V) {
        cut(w, s + 1, CHUNK_CUT_BLANK);
        return;
    }
    s = L;
    while (s > V && t[s] != '[' && t[s] != ']') --s;
    int32_t n = V + CHUNK_HARD - w->W;
    if (s > V) n = t[s] == '[' ? s - 1 : s + 1;
    if (n <= V && V == 0) n = V + CHUNK_HARD - w->W;  // a "[" right at the start
    cut(w, n, CHUNK_CUT_HARD);
}

// The next section end from mark `from` on: the first MK_SCAN_MODE mark
// below the length (*e its offset), or none (*e the length).
Mark *nextModeMark(const Mark *anchor, Mark *from, int32_t length, int32_t *e) {
    for (Mark *m = from; m; m = m->next) {
        if (!below(anchor, m, length)) break;
        if (m->kind == MK_SCAN_MODE) {
            *e = clampOffset(offsetOf(anchor, m));
            return m;
        }
    }
    *e = length;
    return nullptr;
}

// Stage C over [0, length): returns the cut and leaves in *scanMode the mode
// of the section in which the message ends.
int32_t weighCandidate(const char *text, int32_t length, Mark *anchor, const MarkSurvey *survey,
                       int32_t *scanMode, int32_t *why) {
    Weigh w{text, length, 0, 0, WEIGH_BELOW_SOFT, SCAN_MODE_TEXT, false, CHUNK_CUT_NONE};
    if (length == 0) {
        *scanMode = w.scanMode;
        return 0;
    }
    int32_t e = length;
    Mark *M = nullptr;
    if (!survey)
        M = nextModeMark(anchor, anchor->next, length, &e);
    else if ((M = survey->firstMode) != nullptr)
        e = clampOffset(offsetOf(anchor, M));
    for (;;) {
        switch (w.scanMode) {
        case SCAN_MODE_TEXT: weighText(&w, e); break;
        case SCAN_MODE_EMAIL: weighAddress(&w, e, WEIGHT_EMAIL); break;
        case SCAN_MODE_URL: weighAddress(&w, e, WEIGHT_URL); break;
        default: weighPositional(&w, e); break;
        }
        if (w.finished || w.V >= w.length) break;
        if (M) {
            w.scanMode = static_cast<int32_t>(M->value);
            M = nextModeMark(anchor, M->next, length, &e);
        } else {
            break;  // the last section was accepted whole
        }
    }
    *scanMode = w.scanMode;
    if (w.finished && w.length < length) *why = w.why;
    return w.length;
}

// Bytes the substitution makes of text[0, length), a removed byte counting
// one: the bytes that stand for themselves are passed over sixteen (or
// eight) at a time.
int32_t convertedBytes(const uint8_t *t, int32_t length) {
    int32_t extra = 0;  // beyond one per byte
    int32_t p = 0;
    auto add = [&extra](uint8_t b) {
        uint32_t k = substSize(b);
        if (k > 1) extra += static_cast<int32_t>(k) - 1;
    };
#if defined(__SSE2__)
    for (; p + 16 <= length; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + p));
        uint32_t other = ~static_cast<uint32_t>(_mm_movemask_epi8(bytesIn(v, 0x20, 0x7E))) & 0xFFFFu;
        for (; other; other &= other - 1) add(t[p + __builtin_ctz(other)]);
    }
#endif
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t TOPS = 0x8080808080808080ull;
    for (; p + 8 <= length; p += 8) {
        uint64_t x;
        std::memcpy(&x, t + p, 8);
        uint64_t low7 = x & ~TOPS;
        if (((x | (low7 + ONES) | ~(low7 + 0x60 * ONES)) & TOPS) == 0) continue;  // all printable
        for (int32_t i = p; i < p + 8; ++i)
            if (t[i] < 0x20 || t[i] > 0x7E) add(t[i]);
    }
    for (; p < length; ++p)
        if (t[p] < 0x20 || t[p] > 0x7E) add(t[p]);
    return length + extra;
}

// The first position whose byte, with the in-text sequences of the marks
// before it, would take the converted message to the limit; length when the
// whole candidate fits. A removed byte counts as one, as it still occupies
// its place while the substitution runs. Never below 1.
int32_t convertedFit(const char *text, int32_t length, Mark *anchor, const MarkSurvey *survey) {
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    const int32_t longest = static_cast<int32_t>(SUBST_LONGEST);
    // Most messages are far too short to reach the limit even if every byte
    // took the longest replacement: the marks alone tell.
    // The survey counts the marks below the candidate, which is at least as
    // long: its count can only make this test stricter.
    int32_t bound = static_cast<int32_t>(SUBST_END_SWITCHES);
    if (survey) {
        bound += survey->sequences * static_cast<int32_t>(SUBST_SEQUENCE_MAX);
    } else {
        for (Mark *m = anchor->next; m && offsetOf(anchor, m) < static_cast<uint32_t>(length); m = m->next)
            if (substWritesSequence(m->kind)) bound += static_cast<int32_t>(SUBST_SEQUENCE_MAX);
    }
    if (length < (CONVERTED_LIMIT - bound) / longest) return length;
    // Nor do most others once their bytes are counted: the walk below is
    // needed only where the whole candidate does not fit.
    if (bound + convertedBytes(t, length) < CONVERTED_LIMIT) return length;

    int32_t size = static_cast<int32_t>(SUBST_END_SWITCHES);
    Mark *m = anchor->next;
    int32_t p = 0;
    while (p < length) {
        for (; m && offsetOf(anchor, m) <= static_cast<uint32_t>(p); m = m->next)
            if (substWritesSequence(m->kind)) size += static_cast<int32_t>(SUBST_SEQUENCE_MAX);
        // The bytes before the next mark: printable ASCII stands for itself
        // in the conversion, so only the other bytes need its table.
        int32_t end = length;
        if (m && offsetOf(anchor, m) < static_cast<uint32_t>(length))
            end = static_cast<int32_t>(offsetOf(anchor, m));
        for (; p < end; ++p) {
            uint8_t c = t[p];
            uint32_t k = c >= 0x20 && c <= 0x7E ? 1 : substSize(c);
            size += k ? static_cast<int32_t>(k) : 1;
            if (size >= CONVERTED_LIMIT) return p > 1 ? p : 1;
        }
    }
    return length;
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

// Detaches the marks of a message of length bytes into *chain, moves the
// anchor past it and re-asserts the modes in force there. 0, or -1 when the
// host refused a mark (the list is then as it was, unless only a re-asserting
// mark was refused).
bool detach(ReadSettings *settings, const char *text, int32_t length, int32_t textLen,
            const MarkSurvey *survey, Mark **chain, MarkList *list) {
    Mark *anchor = list->head;
    settings->spell = 0;
    settings->pron = 0;
    Mark *P = anchor;
    if (survey) {
        settings->spell = survey->spell;
        settings->pron = survey->pron;
        P = survey->last;
    } else {
        for (Mark *m = anchor; m && (m == anchor || below(anchor, m, length)); m = m->next) {
            if (m->kind == MK_SPELL) settings->spell = static_cast<int32_t>(m->value);
            if (m->kind == MK_PRON) settings->pron = static_cast<int32_t>(m->value);
            P = m;
        }
    }
    Mark *C = P->next;
    if ((!C && length >= textLen) || textLen == 0) {
        // The last message of the list, or marks left over without text:
        // the whole list goes, anchor included.
        *chain = anchor;
        markListInit(list);
        return true;
    }
    Mark *Z = markAlloc(settings->host);
    if (!Z) return false;
    Z->kind = MK_ANCHOR;
    Z->inPos = anchor->inPos;
    Z->outPos = anchor->outPos;
    Z->value = anchor->value;
    bool atCut = C && offsetOf(anchor, C) == static_cast<uint32_t>(length);
    if (atCut) {
        Z->inLen = static_cast<int32_t>(C->inPos - anchor->inPos);
        Z->outLen = static_cast<int32_t>(C->outPos - anchor->outPos);
    } else {
        // No mark at the cut: estimate the input span from the last mark.
        int32_t pOff = clampOffset(offsetOf(anchor, P));
        int32_t inLen = static_cast<int32_t>(P->inPos - anchor->inPos);
        if (settings->spell != 0) {
            for (int32_t i = pOff; i < length; ++i)
                if (text[i] == ' ') ++inLen;  // spelled characters stand for one input byte each
        } else {
            inLen += length - pOff;
            if (P->kind > MK_WORD) inLen += P->inLen;
        }
        Z->outLen = length;
        Z->inLen = inLen;
    }
    Z->next = P == anchor ? nullptr : anchor->next;
    if (P != anchor) P->next = nullptr;
    anchor->next = C;
    if (!C) list->tail = anchor;
    if (atCut) {
        anchor->inLen += static_cast<int32_t>(anchor->inPos - C->inPos);
        anchor->inPos = C->inPos;
        anchor->outLen += static_cast<int32_t>(anchor->outPos - C->outPos);
        anchor->outPos = C->outPos;
    } else {
        anchor->inPos += static_cast<uint32_t>(Z->inLen);
        anchor->inLen -= Z->inLen;
        anchor->outPos += static_cast<uint32_t>(length);
        anchor->outLen -= length;
    }
    *chain = Z;

    bool ok = true;
    if (settings->scanMode != SCAN_MODE_TEXT && C) {
        // Close the section at the cut in this message; it writes nothing,
        // the next message restates the mode at its head.
        Mark *close = markAlloc(settings->host);
        if (close) {
            close->kind = MK_SCAN_MODE;
            close->inPos = anchor->inPos;
            close->outPos = anchor->outPos;
            close->value = SCAN_MODE_TEXT;
            Mark *last = Z;
            while (last->next) last = last->next;
            last->next = close;
        } else {
            ok = false;
        }
    }
    if (!reassertModes(list, settings->host, settings->scanMode, settings->spell, settings->pron)) ok = false;
    return ok;
}

// A stand-alone mark S at the read position makes a message of its
// own, without text; the chain runs from after the anchor up to S.
bool takeStandAlone(ReadSettings *settings, Mark *S, uint16_t *length, Mark **chain, MarkList *list) {
    Mark *anchor = list->head;
    settings->scanMode = SCAN_MODE_TEXT;
    settings->spell = 0;
    settings->pron = 0;
    for (Mark *m = anchor; m != S; m = m->next) {
        int32_t v = static_cast<int32_t>(m->value);
        switch (m->kind) {
        case MK_SCAN_MODE: settings->scanMode = v; break;
        case MK_READ_MODE: settings->readMode = v; break;
        case MK_SPELL: settings->spell = v; break;
        case MK_PRON: settings->pron = v; break;
        default: break;
        }
    }
    if (S->kind == MK_RST) settings->readMode = RM_SENTENCE;
    *length = 0;
    *chain = anchor->next;
    anchor->next = S->next;
    S->next = nullptr;
    if (list->tail == S) list->tail = anchor;
    uint32_t end = S->inPos + static_cast<uint32_t>(S->inLen);
    anchor->inLen += static_cast<int32_t>(anchor->inPos - end);
    anchor->inPos = end;
    anchor->outLen -= S->outLen;
    anchor->outPos = S->outPos + static_cast<uint32_t>(S->outLen);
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

// The candidate length by reading mode, before the weight limit. words:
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
    if (!lightBelowSoft(text, textLen)) return false;
    const int32_t bound = static_cast<int32_t>(SUBST_END_SWITCHES);
    if (textLen >= (CONVERTED_LIMIT - bound) / static_cast<int32_t>(SUBST_LONGEST) &&
        bound + convertedBytes(reinterpret_cast<const uint8_t *>(text), textLen) >= CONVERTED_LIMIT)
        return false;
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
    if (Mark *S = words ? nullptr : chunkFindStandAlone(list)) {
        why->cut = CHUNK_CUT_STAND_ALONE;
        return takeStandAlone(settings, S, length, chain, list) ? CHUNK_DONE : CHUNK_FAILED;
    }

    int32_t textLen = knownLength >= 0 ? knownLength : textLength(text);
    if (words && takeWholeLight(settings, length, chain, text, textLen, list, why, facts)) return CHUNK_DONE;
    MarkSurvey survey;
    int32_t candidate = candidateLength(settings, text, textLen, list, &survey, why, facts, words);
    // The survey stands for the marks below a length of at least one byte.
    const MarkSurvey *known = candidate > 0 ? &survey : nullptr;
    int32_t scanMode = SCAN_MODE_TEXT;
    int32_t n = weighCandidate(text, candidate, list->head, known, &scanMode, &why->cut);

    // The converted text (replacements, sequences, end switches) must fit
    // the host's buffer: cut as at the hard weight limit, at the last white
    // space before the first byte that would not fit.
    int32_t fit = convertedFit(text, n, list->head, known);
    if (fit < n) {
        int32_t t = fit - 1;
        while (t > 0 && !isWhite(text[t])) --t;
        n = t > 0 ? t + 1 : fit;
        why->cut = t > 0 ? CHUNK_CUT_BLANK : CHUNK_CUT_HARD;
        scanMode = modeBelow(list->head, n);
    }
    // Every call makes progress while text remains.
    if (n <= 0 && textLen > 0) {
        n = 1;
        why->cut = CHUNK_CUT_HARD;
    }
    if (n > textLen) n = textLen;
    if (n > LENGTH_LIMIT) {
        n = LENGTH_LIMIT;
        why->cut = CHUNK_CUT_HARD;
    }
    settings->scanMode = scanMode;

    // Kept whole, the candidate's survey counted every mark of the chain
    // below its length.
    if (n == candidate && known) why->sequences = known->sequences;
    bool ok = detach(settings, text, n, textLen, n == candidate ? known : nullptr, chain, list);
    if (ok || *chain) *length = static_cast<uint16_t>(n);
    return ok ? CHUNK_DONE : CHUNK_FAILED;
}
