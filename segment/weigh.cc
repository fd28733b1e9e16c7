// weigh.cc - the weight of a message: digits and symbols weigh far more
// than letters, addresses more than running text, plain words and verbatim
// sections one a byte. The weighing of a candidate goes through its
// sections of scanning modes and its stages (below the soft limit, looking
// for a pause, looking for white space, over the limit) and tells where
// the weight limit cuts it.
//
// The bytes are weighed sixteen at a time where they can be: the heavy
// bytes are counted among the bytes of the ranges that hold them, and in
// the last few bytes through a table of byte pairs.
#include <cstring>

#include "base/block.h"
#include "segment/chunk.h"
#include "segment/chunk_parts.h"

namespace {

// Per-byte weights by scanning mode; plain words and verbatim sections weigh 1.
constexpr int32_t WEIGHT_HEAVY = 25;  // digits and "()[]<>$%~+-/\{}_" in running text
constexpr int32_t WEIGHT_TEXT = 2;    // any other byte of running text
constexpr int32_t WEIGHT_EMAIL = 8;   // every byte of an e-mail address
constexpr int32_t WEIGHT_URL = 11;    // every byte of a web address

bool isPause(char c) { return rulesByteIs(c, BC_PAUSE); }

constexpr bool isHeavy(unsigned c) { return rulesByteIs(static_cast<uint8_t>(c), BC_HEAVY); }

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
                  kTextWeights.weight[uint8_t{'a'}] == WEIGHT_TEXT &&
                  kTextWeights.weight[0xE9] == WEIGHT_TEXT,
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
    return ((b >= 0x24 && b <= 0x3E) || ((b | 0x20) >= 0x7B && (b | 0x20) <= 0x7F)) && b != ',' && b != '.';
}

constexpr bool everyHeavyByteMaybeHeavy() {
    for (unsigned b = 0; b < 256; ++b)
        if (kTextWeights.weight[b] == WEIGHT_HEAVY && !maybeHeavy(b)) return false;
    return true;
}
static_assert(everyHeavyByteMaybeHeavy(), "the ranges hold every heavy byte");

// The bytes of v in the ranges that hold the heavy bytes, the comma and the
// full stop with them (taken all as heavy, they bound the weight).
ByteBlock heavyRanges(ByteBlock v) {
    return blockOr(blockInRange(v, 0x24, 0x3E), blockInRange(blockOrByte(v, 0x20), 0x7B, 0x7F));
}

// The bytes of v that maybeHeavy holds, one bit each. The comma and the
// full stop differ in bit 1 alone.
uint32_t maybeHeavyBytes(ByteBlock v) {
    return blockBits(blockAndNot(heavyRanges(v), blockEqual(blockAndByte(v, 0xFD), ',')));
}

// Heavy bytes among the sixteen at t: with native blocks, only those
// maybeHeavy holds are looked up; else through the table of pairs.
int32_t heavyIn16(const uint8_t *t) {
    const uint8_t *c = kHeavyPairs.count;  // a single byte b: count[b]
    int32_t heavy = 0;
    if constexpr (BLOCK_NATIVE) {
        for (uint32_t maybe = maybeHeavyBytes(blockLoad(t)); maybe; maybe = blockDropFirst(maybe))
            heavy += c[t[blockFirst(maybe)]];
    } else {
        for (int i = 0; i < 16; i += 8) {
            uint64_t x;
            std::memcpy(&x, t + i, 8);
            heavy += c[x & 0xFFFFu] + c[(x >> 16) & 0xFFFFu] + c[(x >> 32) & 0xFFFFu] + c[x >> 48];
        }
    }
    return heavy;
}

// Weight of text[from, to): every byte weighs WEIGHT_TEXT, and a heavy one
// the difference more; the heavy bytes are counted sixteen bytes a round,
// then (where the text is that long) in the sixteen that end it, else
// eight through the table of pairs and one by one.
int32_t sumWeights(const char *text, int32_t from, int32_t to) {
    if (to <= from) return 0;
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    const uint8_t *c = kHeavyPairs.count;
    int32_t heavy = 0, u = from;
    for (; u + 16 <= to; u += 16) heavy += heavyIn16(t + u);
    if (BLOCK_NATIVE && u < to && to - from >= BLOCK_BYTES) {
        // The rest, from the sixteen bytes that end at to: the bits of the
        // bytes before u (counted already) are shifted out.
        uint32_t maybe = maybeHeavyBytes(blockLoad(t + to - BLOCK_BYTES)) >> (BLOCK_BYTES - (to - u));
        for (; maybe; maybe = blockDropFirst(maybe)) heavy += c[t[u + blockFirst(maybe)]];
        u = to;
    }
    for (; u + 8 <= to; u += 8) {
        uint64_t x;
        std::memcpy(&x, t + u, 8);
        heavy += c[x & 0xFFFFu] + c[(x >> 16) & 0xFFFFu] + c[(x >> 32) & 0xFFFFu] + c[x >> 48];
    }
    for (; u < to; ++u) heavy += kTextWeights.weight[t[u]] == WEIGHT_HEAVY ? 1 : 0;
    return (to - from) * WEIGHT_TEXT + heavy * (WEIGHT_HEAVY - WEIGHT_TEXT);
}

// Running text from *pos on while the weight stays below limit: *pos ends
// after the byte that takes it to the limit, or at end. Returns the weight.
// Blocks of sixteen bytes that stay below go whole; the one that reaches
// the limit is walked byte by byte.
int32_t weighBelow(const char *text, int32_t *pos, int32_t end, int32_t weight, int32_t limit) {
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    int32_t p = *pos;
    for (; p + 16 <= end; p += 16) {
        int32_t block = 16 * WEIGHT_TEXT + heavyIn16(t + p) * (WEIGHT_HEAVY - WEIGHT_TEXT);
        if (weight + block >= limit) break;
        weight += block;
    }
    for (; p < end && weight < limit; ++p) weight += kTextWeights.weight[t[p]];
    *pos = p;
    return weight;
}

// ---- the weight limit -------------------------------------------------------

// How far the weighing of a candidate has gone: its stages follow each other.
enum WeighStage : int32_t {
    WEIGH_BELOW_SOFT = 0,  // below CHUNK_SOFT: nothing to look for yet
    WEIGH_FIND_PAUSE = 1,  // looking for a comma or colon and white space
    WEIGH_FIND_BLANK = 2,  // looking for white space
    WEIGH_CUT_INSIDE = 3,  // over the limit: back to white space, or a hard cut
};

// State of the weighing across the sections of one candidate.
struct Weigh {
    const char *text;  // pending text
    int32_t length;    // candidate length; the cut once finished
    int32_t accepted;  // bytes already accepted
    int32_t weight;    // their weight
    int32_t stage;     // WeighStage
    int32_t scanMode;  // mode of the section being weighed
    bool finished;     // the length is final
    int32_t why;       // ChunkCut of the final length
};

void cut(Weigh *w, int32_t length, int32_t why) {
    w->length = length;
    w->finished = true;
    w->why = why;
}

// Running text: the weight of every byte counts.
void weighText(Weigh *w, int32_t end) {
    const char *t = w->text;
    int32_t pos = w->accepted;
    if (w->stage == WEIGH_BELOW_SOFT) {
        int32_t weight = w->weight;  // in a local: the text's bytes may alias the record
        // A section short enough may stay below the limit even if every
        // byte weighs the least: one sum over all of it tells.
        if ((end - pos) < (CHUNK_SOFT - weight) / WEIGHT_TEXT) {
            int32_t total = weight + sumWeights(t, pos, end);
            if (total < CHUNK_SOFT) {
                w->weight = total;
                w->accepted = end;
                return;
            }
        }
        weight = weighBelow(t, &pos, end, weight, CHUNK_SOFT);
        w->weight = weight;
        if (weight < CHUNK_SOFT) {
            w->accepted = end;
            return;
        }
        w->stage = WEIGH_FIND_PAUSE;
    }
    if (w->stage == WEIGH_FIND_PAUSE) {
        while (pos < end - 1 && w->weight < CHUNK_PAUSE) {
            if (isPause(t[pos]) && isWhite(t[pos + 1])) break;
            w->weight += textWeight(t[pos++]);
        }
        if (w->weight < CHUNK_PAUSE) {
            if (pos < end - 1)
                cut(w, pos + 2, CHUNK_CUT_PAUSE);  // after the comma or colon and its white space
            else
                w->accepted = end;
            return;
        }
        w->stage = WEIGH_FIND_BLANK;
    }
    if (w->stage == WEIGH_FIND_BLANK) {
        while (pos < end && w->weight < CHUNK_HARD && !isWhite(t[pos])) w->weight += textWeight(t[pos++]);
        if (w->weight < CHUNK_HARD) {
            if (pos < end)
                cut(w, pos + 1, CHUNK_CUT_BLANK);  // after the white space
            else
                w->accepted = end;
            return;
        }
        w->stage = WEIGH_CUT_INSIDE;
    }
    // WEIGH_CUT_INSIDE: back to the last white space of the section, or a hard cut
    // where the weight falls below the limit.
    int32_t back = pos - 1;
    while (back > w->accepted && !isWhite(t[back])) --back;
    if (back > w->accepted) {
        cut(w, back + 1, CHUNK_CUT_BLANK);
        return;
    }
    while (pos > w->accepted && w->weight >= CHUNK_HARD) w->weight -= textWeight(t[pos--]);
    cut(w, pos + 1, CHUNK_CUT_HARD);
}

// An address is never split while it can go whole into a message of its own.
void weighAddress(Weigh *w, int32_t end, int32_t unit) {
    int32_t total = (end - w->accepted) * unit + w->weight;
    if (total > CHUNK_HARD) {
        if (w->accepted > 0) {
            w->scanMode = SCAN_MODE_TEXT;
            cut(w, w->accepted, CHUNK_CUT_BLANK);  // the address begins the next message
        } else {
            // Too heavy even for a message of its own: cut inside it; the
            // address mode is re-asserted for the rest.
            int32_t fits = (CHUNK_HARD - w->weight) / unit;
            cut(w, fits > 1 ? fits : 1, CHUNK_CUT_HARD);
        }
        return;
    }
    w->weight = total;
    w->accepted = end;
    if (w->weight > CHUNK_PAUSE && w->stage < WEIGH_FIND_BLANK)
        w->stage = WEIGH_FIND_BLANK;
    else if (w->weight > CHUNK_SOFT && w->stage < WEIGH_FIND_PAUSE)
        w->stage = WEIGH_FIND_PAUSE;
}

// Plain words and verbatim sections: every byte weighs 1, so positions
// stand for weights.
void weighPositional(Weigh *w, int32_t end) {
    const char *t = w->text;
    int32_t start = w->accepted;
    int32_t pos = start;
    if (w->stage == WEIGH_BELOW_SOFT) {
        if (w->weight + (end - start) < CHUNK_SOFT) {
            w->weight += end - start;
            w->accepted = end;
            return;
        }
        w->stage = WEIGH_FIND_PAUSE;
        pos = start + CHUNK_SOFT - w->weight - 1;
        if (pos < start) pos = start;
    }
    if (w->stage == WEIGH_FIND_PAUSE) {
        int32_t limit = start + CHUNK_PAUSE - w->weight - 1;
        while (pos < limit && pos < end - 1) {
            if (isPause(t[pos]) && isWhite(t[pos + 1])) break;
            ++pos;
        }
        if (pos < limit) {
            if (pos < end - 1) {
                cut(w, pos + 2, CHUNK_CUT_PAUSE);
            } else {
                w->weight += end - start;
                w->accepted = end;
            }
            return;
        }
        w->stage = WEIGH_FIND_BLANK;
    }
    int32_t limit = start + CHUNK_HARD - w->weight - 1;
    if (w->stage == WEIGH_FIND_BLANK) {
        while (pos < limit && pos < end && !isWhite(t[pos])) ++pos;
        if (pos < limit) {
            if (pos < end) {
                cut(w, pos + 1, CHUNK_CUT_BLANK);
            } else {
                w->weight += end - start;
                w->accepted = end;
            }
            return;
        }
        w->stage = WEIGH_CUT_INSIDE;
    }
    // WEIGH_CUT_INSIDE: the last white space before the limit, else a bracket, else
    // the hard cut at the limit.
    int32_t back = limit;
    while (back > start && !isWhite(t[back])) --back;
    if (back > start) {
        cut(w, back + 1, CHUNK_CUT_BLANK);
        return;
    }
    back = limit;
    while (back > start && t[back] != '[' && t[back] != ']') --back;
    int32_t at = start + CHUNK_HARD - w->weight;
    if (back > start) at = t[back] == '[' ? back - 1 : back + 1;
    if (at <= start && start == 0) at = start + CHUNK_HARD - w->weight;  // a "[" right at the start
    cut(w, at, CHUNK_CUT_HARD);
}

// The next section end from mark `from` on: the first MK_SCAN_MODE mark
// below the length (*end its offset), or none (*end the length).
Mark *nextModeMark(const Mark *anchor, Mark *from, int32_t length, int32_t *end) {
    for (Mark *m = from; m; m = m->next) {
        if (!below(anchor, m, length)) break;
        if (m->kind == MK_SCAN_MODE) {
            *end = clampOffset(offsetOf(anchor, m));
            return m;
        }
    }
    *end = length;
    return nullptr;
}

}  // namespace

// The weighing of a candidate (segment/chunk_parts.h), section by section.
int32_t weighCandidate(const char *text, int32_t length, Mark *anchor, const MarkSurvey *survey,
                       int32_t *scanMode, int32_t *why) {
    Weigh w{text, length, 0, 0, WEIGH_BELOW_SOFT, SCAN_MODE_TEXT, false, CHUNK_CUT_NONE};
    if (length == 0) {
        *scanMode = w.scanMode;
        return 0;
    }
    int32_t sectionEnd = length;
    Mark *modeMark = nullptr;
    if (!survey)
        modeMark = nextModeMark(anchor, anchor->next, length, &sectionEnd);
    else if ((modeMark = survey->firstMode) != nullptr)
        sectionEnd = clampOffset(offsetOf(anchor, modeMark));
    for (;;) {
        switch (w.scanMode) {
        case SCAN_MODE_TEXT: weighText(&w, sectionEnd); break;
        case SCAN_MODE_EMAIL: weighAddress(&w, sectionEnd, WEIGHT_EMAIL); break;
        case SCAN_MODE_URL: weighAddress(&w, sectionEnd, WEIGHT_URL); break;
        default: weighPositional(&w, sectionEnd); break;
        }
        if (w.finished || w.accepted >= w.length) break;
        if (modeMark) {
            w.scanMode = static_cast<int32_t>(modeMark->value);
            modeMark = nextModeMark(anchor, modeMark->next, length, &sectionEnd);
        } else {
            break;  // the last section was accepted whole
        }
    }
    *scanMode = w.scanMode;
    if (w.finished && w.length < length) *why = w.why;
    return w.length;
}

// Whether running text[0, length) weighs less than CHUNK_SOFT, as
// sumWeights tells. With native blocks, the bytes of the heavy bytes' ranges (the comma and the
// full stop with them: leaving them out costs more than the few texts it
// would spare the exact weighing) are counted sixteen at a time first:
// taken all as heavy, they bound the weight from above, and most texts stay
// below even so; only the others are weighed exactly.
bool weighLight(const char *text, int32_t length) {
    if (length * WEIGHT_HEAVY < CHUNK_SOFT) return true;   // even if every byte is heavy
    if (length * WEIGHT_TEXT >= CHUNK_SOFT) return false;  // even if none is
    if constexpr (BLOCK_NATIVE) {
        // Here 16 < length < CHUNK_SOFT / WEIGHT_TEXT: the last block may start
        // before length - 16, and no lane's count reaches 256.
        const auto *t = reinterpret_cast<const uint8_t *>(text);
        ByteBlock count{};
        int32_t u = 0;
        for (; u + BLOCK_BYTES <= length; u += BLOCK_BYTES)
            count = blockSubtract(count, heavyRanges(blockLoad(t + u)));
        int32_t maybe = blockSum(count);
        if (u < length) {
            // The sixteen bytes that end the text, those before u shifted out.
            uint32_t in = blockBits(heavyRanges(blockLoad(t + length - BLOCK_BYTES)));
            maybe += blockCount(in >> (BLOCK_BYTES - (length - u)));
        }
        if (length * WEIGHT_TEXT + maybe * (WEIGHT_HEAVY - WEIGHT_TEXT) < CHUNK_SOFT) return true;
    }
    return sumWeights(text, 0, length) < CHUNK_SOFT;
}
