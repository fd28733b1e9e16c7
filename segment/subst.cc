// subst.cc - turning a message's Windows-1252 text into the host's character
// set and writing the host's in-text control sequences at the marks that ask
// for them.
//
// Both passes rewrite every buffer of the frame alike (text in buffer 0, one
// count byte per position in the others) and keep the chain's outPos values
// in step with the text. Marks are taken at a byte by their offset from the
// chain's first mark, never by the count byte, so that any number of marks
// may share a position. Neither pass ever leaves the frame's length stale:
// on overflow the message stays whole and well formed, only shorter.
#include "segment/subst.h"

#include <cstring>
#include <iterator>

#include "base/block.h"
#include "base/mark.h"
#include "koravel.h"

namespace {

// ---- substitution table -------------------------------------------------

struct Repl {
    const char *text;  // replacement, or none when the byte is removed
    uint8_t length;    // its bytes
};

constexpr Repl repl(const char *s) {
    uint8_t n = 0;
    while (s[n]) ++n;
    return Repl{s, n};
}

constexpr Repl kRemoved{nullptr, 0};

// Replacement of a byte outside 0x20-0x7E (those stand for themselves).
// Accented letters take the host's codes; capitals mostly fold onto the
// lower-case codes. The host's control bytes 0x0F, 0x11, 0x1E and 0x1F become
// a full stop, so none can come out of this table.
constexpr Repl replacementOf(unsigned b) {
    switch (b) {
    case 0x09: case 0x0A: case 0x0D: case 0xA0: case 0xA4: case 0xB6: return repl(" ");
    case 0x0F: case 0x11: case 0x1E: case 0x1F: case 0xA7: return repl(".");
    case 0x80: return repl("EUR");
    case 0x82: return repl(",");
    case 0x83: return repl("\x9F");
    case 0x84: case 0x93: case 0x94: return repl("\"");
    case 0x88: return repl("^");
    case 0x8A: return repl("S");
    case 0x8B: return repl("<");
    case 0x8C: case 0x9C: return repl("oe");
    case 0x91: return repl("`");
    case 0x92: case 0xB4: return repl("'");
    case 0x96: case 0x97: case 0xAD: return repl("-");
    case 0x98: return repl("~");
    case 0x9A: return repl("s");
    case 0x9B: return repl(">");
    case 0x9F: case 0xFD: case 0xFF: return repl("y");
    case 0xA1: return repl("\xAD");
    case 0xA2: return repl("\x9B");
    case 0xA3: return repl("\x9C");
    case 0xA5: return repl("\x9D");
    case 0xA6: return repl("|");
    case 0xAA: return repl("\xA6");
    case 0xAB: return repl("\xAE");
    case 0xAC: return repl("\xAA");
    case 0xB0: return repl("DEG");
    case 0xBA: return repl("\xA7");
    case 0xBB: return repl("\xAF");
    case 0xBC: return repl("\xAC");
    case 0xBD: return repl("\xAB");
    case 0xBF: return repl("\xA8");
    case 0xC0: case 0xE0: return repl("\x85");
    case 0xC1: return repl("\xA0");
    case 0xC2: case 0xE2: return repl("\x83");
    case 0xC3: case 0xC4: case 0xC5: return repl("A");
    case 0xC6: return repl("Ae");
    case 0xC7: return repl("\x80");
    case 0xC8: case 0xE8: return repl("\x8A");
    case 0xC9: case 0xE9: return repl("\x82");
    case 0xCA: case 0xEA: return repl("\x88");
    case 0xCB: case 0xEB: return repl("\x89");
    case 0xCC: case 0xCD: return repl("I");
    case 0xCE: case 0xEE: return repl("\x8C");
    case 0xCF: case 0xEF: return repl("\x8B");
    case 0xD0: return repl("D");
    case 0xD1: case 0xF1: return repl("n-j");
    // Ò and Ó fold to a lower-case o while Õ keeps its capital, and Ø / ø
    // become the digit zero: kept as the host expects them.
    case 0xD2: case 0xD3: case 0xF2: case 0xF3: case 0xF5: return repl("o");
    case 0xD4: case 0xF4: return repl("\x93");
    case 0xD5: return repl("O");
    case 0xD6: return repl("\x99");
    case 0xD7: return repl("x");
    case 0xD8: case 0xF8: return repl("0");
    case 0xD9: case 0xF9: return repl("\x97");
    case 0xDA: return repl("U");
    case 0xDB: case 0xFB: return repl("\x96");
    case 0xDC: case 0xFC: return repl("\x81");
    case 0xDD: return repl("Y");
    case 0xDF: return repl("b" "\x8A" "ta");
    case 0xE1: case 0xE3: case 0xE4: case 0xE5: return repl("a");
    case 0xE6: return repl("ae");
    case 0xE7: return repl("\x87");
    case 0xEC: case 0xED: return repl("i");
    case 0xF0: return repl("d");
    case 0xF6: return repl("\x94");
    case 0xFA: return repl("u");
    default: return kRemoved;
    }
}

constexpr bool standsForItself(unsigned b) { return b >= 0x20 && b <= 0x7E; }

constexpr uint32_t tableTextSize() {
    uint32_t n = 0;
    for (unsigned b = 0; b < 256; ++b) n += standsForItself(b) ? 1 : replacementOf(b).length;
    return n;
}

constexpr uint32_t kTextSize = tableTextSize();

// Every replacement, one after the other, and where each byte's begins. No
// pointers, so the table is constant data that needs no relocation.
struct SubstTable {
    char text[kTextSize];    // all replacements back to back
    uint16_t offset[256];    // start of each byte's replacement in text
    uint8_t length[256];     // its length; 0 when the byte is removed
};

constexpr SubstTable makeTable() {
    SubstTable t{};
    uint32_t at = 0;
    for (unsigned b = 0; b < 256; ++b) {
        t.offset[b] = static_cast<uint16_t>(at);
        if (standsForItself(b)) {
            t.text[at++] = static_cast<char>(b);
            t.length[b] = 1;
            continue;
        }
        Repl r = replacementOf(b);
        for (uint8_t i = 0; i < r.length; ++i) t.text[at++] = r.text[i];
        t.length[b] = r.length;
    }
    return t;
}

constexpr SubstTable kSubst = makeTable();

static_assert(std::size(kSubst.offset) == 256 && std::size(kSubst.length) == 256,
              "one entry per byte");
static_assert(kSubst.length[0xDF] == 4 && kSubst.length[0x80] == 3 && kSubst.length[0x81] == 0,
              "multi-byte and removed entries");
constexpr bool noneLongerThan(uint32_t longest) {
    for (unsigned b = 0; b < 256; ++b)
        if (kSubst.length[b] > longest) return false;
    return true;
}
static_assert(noneLongerThan(SUBST_LONGEST) && !noneLongerThan(SUBST_LONGEST - 1),
              "the longest replacement is as declared");
static_assert(kSubst.length[0x11] == 1 && kSubst.text[kSubst.offset[0x11]] == '.',
              "host control bytes never pass");

// The replacement of each byte that has a one-byte replacement, 0 for the
// others (removed or longer): the substitution's fast path. No replacement
// is NUL, so 0 is free to mean "not one for one".
struct OneForOne {
    uint8_t byte[256];
    constexpr uint8_t operator[](uint8_t b) const { return byte[b]; }
};

constexpr OneForOne makeOneForOne() {
    OneForOne t{};
    for (unsigned b = 0; b < 256; ++b)
        if (kSubst.length[b] == 1) t.byte[b] = static_cast<uint8_t>(kSubst.text[kSubst.offset[b]]);
    return t;
}

constexpr OneForOne kOneForOne = makeOneForOne();

constexpr bool noReplacementIsNul() {
    for (unsigned b = 0; b < 256; ++b)
        if (kSubst.length[b] == 1 && kOneForOne[static_cast<uint8_t>(b)] == 0) return false;
    return true;
}
static_assert(noReplacementIsNul(), "0 marks the bytes off the fast path");

// ---- frame helpers --------------------------------------------------------

uint32_t frameLength(const MessageFrame *f) {
    return f->last >= f->first && f->first > 0 ? uint32_t(f->last) - f->first + 1 : 0;
}

void frameSetLength(MessageFrame *f, uint32_t n) {
    if (f->first == 0) f->first = 1;
    f->last = static_cast<uint16_t>(f->first - 1 + n);
}

uint8_t *frameAt(MessageFrame *f, uint32_t buffer, uint32_t pos) {
    return f->buffers[buffer] + (f->first ? f->first - 1 : 0) + pos;
}

// Usable bytes of every buffer, less the place before the first text byte.
uint32_t frameRoom(const MessageFrame *f) {
    uint32_t lead = f->first ? f->first - 1u : 0u;
    return f->capacity > lead ? f->capacity - lead : 0;
}

// Moves bytes [from, n) of every buffer by delta places (either way).
void frameShift(MessageFrame *f, uint32_t from, uint32_t n, int32_t delta) {
    if (from >= n) return;
    for (uint32_t b = 0; b < f->bufferCount; ++b) {
        uint8_t *p = frameAt(f, b, from);
        std::memmove(p + delta, p, n - from);
    }
}

// Writes k bytes of text at pos; the other buffers get count 0 there.
void frameWrite(MessageFrame *f, uint32_t pos, const char *bytes, uint32_t k) {
    std::memcpy(frameAt(f, 0, pos), bytes, k);
    for (uint32_t b = 1; b < f->bufferCount; ++b) std::memset(frameAt(f, b, pos), 0, k);
}

uint32_t offsetOf(const Mark *m, uint32_t base) { return m->outPos - base; }

// The end of the run of printable ASCII bytes (0x20-0x7E, which stand for
// themselves) from text[p] on, at most n. Eight bytes are tested at once:
// a byte of 0x7F or more shows in the top bit of x | (x + 0x01..), and once
// there is none, a byte below 0x20 shows in (x - 0x20..) & ~x.
uint32_t skipPrintable(const uint8_t *text, uint32_t p, uint32_t n) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t TOPS = 0x8080808080808080ull;
    while (p + 8 <= n) {
        uint64_t x;
        std::memcpy(&x, text + p, 8);
        if (((x | (x + ONES)) & TOPS) != 0 || ((x - 0x20 * ONES) & ~x & TOPS) != 0) break;
        p += 8;
    }
    while (p < n && text[p] >= 0x20 && text[p] <= 0x7E) ++p;
    return p;
}

// ---- control sequences ----------------------------------------------------

constexpr char kSpellSwitch[] = " \x0F" "S ";
constexpr char kPronSwitch[] = " \x0F" "A ";
constexpr uint32_t SWITCH_LEN = 4;
static_assert(SUBST_END_SWITCHES == 2 * SWITCH_LEN, "room kept for the end switches");

struct Sequence {
    char bytes[SUBST_SEQUENCE_MAX];  // the bytes to insert
    uint32_t length;                 // how many; 0 writes nothing
};

void seqAdd(Sequence *s, const char *bytes, uint32_t k) {
    std::memcpy(s->bytes + s->length, bytes, k);
    s->length += k;
}

// The switches of the in-text pass: what the host has been told so far in
// this message.
struct SwitchState {
    bool spelling;  // the spelling switch is on
    bool pronOn;    // address pronunciation is on, or will be switched on
    bool pronHeld;  // it was switched off for spelling and comes back after
    int32_t mode;   // last MK_SCAN_MODE value other than 16, 0 none yet
};

// The sequence for an in-text mark at its byte, and the state after it.
// Returns false when the kind writes no sequence (the mark then moves with
// the text like any event mark).
bool sequenceFor(const Mark *m, const SwitchState &now, Sequence *seq, SwitchState *after) {
    *after = now;
    seq->length = 0;
    switch (m->kind) {
    case MK_SCAN_MODE: {
        int32_t v = static_cast<int32_t>(m->value);
        if (v != SCAN_MODE_TEXT) after->mode = v;
        bool closing = v == SCAN_MODE_TEXT;
        switch (after->mode) {
        case SCAN_MODE_EMAIL:
        case SCAN_MODE_URL:
            if (!now.spelling) {
                seqAdd(seq, closing ? "\x1F" : "\x1E", 1);
                seqAdd(seq, after->mode == SCAN_MODE_EMAIL ? "ad" : "ur", 2);
            }
            break;
        case SCAN_MODE_PLUS: seqAdd(seq, " \x11/+ ", 5); break;
        case SCAN_MODE_TILDE: seqAdd(seq, "\x11/~", 3); break;
        case SCAN_MODE_WORDS:
        case 0:  // running text with no other mode before it in the message
            seqAdd(seq, " \x11/ ", 4);
            break;
        default: break;  // a mode the host has no sequence for
        }
        return true;
    }
    case MK_QUOTE: seqAdd(seq, " \x11\" ", 4); return true;
    case MK_POS: {
        char b[5] = {' ', '\x11', '@', static_cast<char>(m->value), ' '};
        seqAdd(seq, b, 5);
        return true;
    }
    case MK_P: {
        char b[5] = {' ', '\x11', 'P', static_cast<char>('0' + m->value), ' '};
        seqAdd(seq, b, 5);
        return true;
    }
    case MK_SPELL:  // every spelling mark switches; its value is not consulted
        if (!now.spelling) {
            if (now.pronOn) {
                seqAdd(seq, kPronSwitch, SWITCH_LEN);
                after->pronOn = false;
                after->pronHeld = true;
            }
            seqAdd(seq, kSpellSwitch, SWITCH_LEN);
            after->spelling = true;
        } else {
            seqAdd(seq, kSpellSwitch, SWITCH_LEN);
            if (now.pronHeld) {
                seqAdd(seq, kPronSwitch, SWITCH_LEN);
                after->pronHeld = false;
                after->pronOn = true;
            }
            after->spelling = false;
        }
        return true;
    case MK_PRON:  // its value is not consulted either
        if (now.pronHeld && now.spelling) {
            after->pronHeld = false;
            after->pronOn = false;
        } else if (!now.pronOn && now.spelling) {
            after->pronHeld = true;
            after->pronOn = true;
        } else {
            seqAdd(seq, kPronSwitch, SWITCH_LEN);
            after->pronOn = !now.pronOn;
        }
        return true;
    default: return false;
    }
}

// Text of a message without text: the name of its MK_PP mark or "A" and the
// letter of its MK_ART mark. 0 (also without such a mark), -1 when the text
// cannot be given.
int32_t emptyMessageText(MessageFrame *frame, Mark *first) {
    uint32_t room = frameRoom(frame);
    for (Mark *m = first; m; m = m->next) {
        if (m->kind == MK_PP) {
            const char *name = markName(m);
            uint32_t n = name ? static_cast<uint32_t>(std::strlen(name)) : 0;
            if (n == 0 || n >= room) return -1;  // a missing name counts as empty
            frameWrite(frame, 0, name, n);
            frameSetLength(frame, n);
            return 0;
        }
        if (m->kind == MK_ART) {
            if (room <= 2) return -1;
            char text[2] = {'A', static_cast<char>(m->value)};
            frameWrite(frame, 0, text, 2);
            frameSetLength(frame, 2);
            return 0;
        }
    }
    return 0;
}

}  // namespace

// The kinds substWritesSequence (subst.h) names by number, and only those.
static constexpr bool writesSequenceByKind(int32_t kind) {
    switch (kind) {
    case MK_SCAN_MODE: case MK_QUOTE: case MK_POS: case MK_P: case MK_SPELL: case MK_PRON: return true;
    default: return false;
    }
}

static constexpr bool sequenceKindsAgree() {
    for (int32_t kind = -2; kind < 40; ++kind)
        if (writesSequenceByKind(kind) != substWritesSequence(kind)) return false;
    return true;
}
static_assert(sequenceKindsAgree(), "ORDER MARK KINDS: substWritesSequence is out of step");

const char *substLookup(uint8_t byte, uint32_t *length) {
    uint32_t n = kSubst.length[byte];
    if (length) *length = n;
    return n ? kSubst.text + kSubst.offset[byte] : nullptr;
}

uint32_t substSize(uint8_t byte) { return kSubst.length[byte]; }

namespace {

// substText from byte start on, the bytes before it being converted already
// and each one for one (so no mark has moved yet).
int32_t substTextFrom(MessageFrame *frame, Mark *first, uint32_t start) {
    uint32_t n = frameLength(frame);
    uint32_t room = frameRoom(frame);
    uint32_t base = first ? first->outPos : 0;
    uint8_t *text = frameAt(frame, 0, 0);
    // A mark moves by the net change of the bytes before its own: the marks
    // up to a byte are moved just before that byte changes the length, so
    // that the runs in between (most text) need not walk them.
    Mark *m = first;
    auto moveMarksUpTo = [&m, base](uint32_t offset, int32_t by) {
        for (; m && offsetOf(m, base) <= offset; m = m->next) m->outPos += static_cast<uint32_t>(by);
    };
    uint32_t p = start;     // position in the rewritten text
    uint32_t orig = start;  // the same byte's offset before the pass
    int32_t d = 0;       // net change so far
    while (p < n) {
        uint8_t byte = text[p];
        uint32_t k = kSubst.length[byte];
        if (k == 0) {
            moveMarksUpTo(orig, d);
            frameShift(frame, p + 1, n, -1);
            n -= 1;
            d -= 1;
            orig += 1;
            continue;
        }
        if (n + k >= room) {
            // The rest cannot be converted: end the message here, so that no
            // unconverted byte reaches the host.
            moveMarksUpTo(orig, d);
            frameSetLength(frame, p);
            return -1;
        }
        if (k == 1) {
            // A run of one-for-one bytes (most text) is rewritten in place:
            // nothing moves, no count byte changes and the length stays, so
            // the check above holds for the whole run.
            uint32_t e = p;
            uint8_t c;
            for (;;) {
                e = skipPrintable(text, e, n);  // these stay as they are
                if (e >= n || (c = kOneForOne[text[e]]) == 0) break;
                text[e++] = c;
            }
            orig += e - p;
            p = e;
            continue;
        }
        moveMarksUpTo(orig, d);
        frameShift(frame, p + 1, n, static_cast<int32_t>(k) - 1);
        std::memcpy(text + p, kSubst.text + kSubst.offset[byte], k);
        for (uint32_t b = 1; b < frame->bufferCount; ++b)
            std::memset(frameAt(frame, b, p + 1), 0, k - 1);
        p += k;
        n += k - 1;
        d += static_cast<int32_t>(k) - 1;
        orig += 1;
    }
    // The rest, and marks past the text (the closing mark at the cut), move
    // with its end (most messages keep their length: nothing to walk).
    if (d != 0)
        for (; m; m = m->next) m->outPos += static_cast<uint32_t>(d);
    frameSetLength(frame, n);
    return 0;
}

// The bytes of an eight-byte word that do not stand for themselves (below
// 0x20, or 0x7F and up), as the top bit of each: exact for every byte, as
// neither sum can carry into the next byte.
uint64_t notPrintable(uint64_t x) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t TOPS = 0x8080808080808080ull;
    uint64_t low7 = x & ~TOPS;
    return (x | (low7 + ONES) | ~(low7 + 0x60 * ONES)) & TOPS;
}

constexpr uint32_t NO_STOP = ~0u;

// Converts in place the bytes of the block at base that bad marks (bit i:
// byte base + i), up to the first without a one-byte replacement: its
// offset, or NO_STOP when every marked byte was converted.
inline uint32_t convertMarked(uint8_t *dest, const uint8_t *text, uint32_t base, uint32_t bad) {
    for (uint32_t b = bad; b; b = blockDropFirst(b)) {
        uint32_t i = base + blockFirst(b);
        uint8_t c = kOneForOne[text[i]];
        if (c == 0) return i;
        dest[i] = c;
    }
    return NO_STOP;
}

// The bytes of v that do not stand for themselves, one bit each.
inline uint32_t notPrintableBits(ByteBlock v) { return ~blockBits(blockInRange(v, 0x20, 0x7E)) & BLOCK_ALL; }
inline bool hasNul(ByteBlock v) { return blockBits(blockEqual(v, 0)) != 0; }

// Copies text[0, n) to dest converting the bytes that have a one-byte
// replacement on the way; stops at the first byte that has none (removed,
// longer, or the NUL) and returns its offset, n when there is none. From
// that offset on, dest may hold bytes of text as they stand, but none after
// a NUL.
uint32_t copyOneForOne(uint8_t *dest, const uint8_t *text, uint32_t n) {
    uint32_t p = 0;
    // Sixteen bytes at a time with native blocks (else eight below).
    for (; BLOCK_NATIVE && p + BLOCK_BYTES <= n; p += BLOCK_BYTES) {
        ByteBlock v = blockLoad(text + p);
        uint32_t bad = notPrintableBits(v);
        if (bad == 0) {
            blockStore(dest + p, v);
            continue;
        }
        if (!hasNul(v)) {
            // No NUL: the block goes as it is and its other bytes are
            // converted in place, up to one that stops the copy.
            blockStore(dest + p, v);
            uint32_t stop = convertMarked(dest, text, p, bad);
            if (stop != NO_STOP) return stop;
            continue;
        }
        uint32_t stop = BLOCK_BYTES;  // the first byte without a one-byte replacement
        for (uint32_t b = bad; b; b = blockDropFirst(b)) {
            uint32_t i = blockFirst(b);
            if (kOneForOne[text[p + i]] == 0) {
                stop = i;
                break;
            }
        }
        if (stop == BLOCK_BYTES)
            blockStore(dest + p, v);
        else
            std::memcpy(dest + p, text + p, stop);
        for (uint32_t b = bad & ((1u << stop) - 1u); b; b = blockDropFirst(b)) {
            uint32_t i = blockFirst(b);
            dest[p + i] = kOneForOne[text[p + i]];
        }
        if (stop < BLOCK_BYTES) return p + stop;
    }
    if (BLOCK_NATIVE && p < n && n >= BLOCK_BYTES) {
        // The rest, in the sixteen bytes that end at n: those before p went
        // without a stop, and are converted again from the text to the same
        // bytes. A block with a NUL is left to the walks below.
        const uint32_t q = n - BLOCK_BYTES;
        ByteBlock v = blockLoad(text + q);
        if (!hasNul(v)) {
            blockStore(dest + q, v);
            uint32_t stop = convertMarked(dest, text, q, notPrintableBits(v));
            return stop != NO_STOP ? stop : n;
        }
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; p + 8 <= n; p += 8) {
        uint64_t x;
        std::memcpy(&x, text + p, 8);
        // The word is converted in place and stored whole, or only up to
        // the byte that stops the copy.
        for (uint64_t bad = notPrintable(x); bad; bad &= bad - 1) {
            uint32_t shift = static_cast<uint32_t>(__builtin_ctzll(bad)) & ~7u;
            uint8_t b = static_cast<uint8_t>(x >> shift);
            uint8_t c = kOneForOne[b];
            if (c == 0) {
                std::memcpy(dest + p, &x, shift >> 3);
                return p + (shift >> 3);
            }
            x ^= static_cast<uint64_t>(b ^ c) << shift;
        }
        std::memcpy(dest + p, &x, 8);
    }
#endif
    for (; p < n; ++p) {
        uint8_t b = text[p];
        if (standsForItself(b)) {
            dest[p] = b;
            continue;
        }
        uint8_t c = kOneForOne[b];
        if (c == 0) return p;
        dest[p] = c;
    }
    return n;
}

}  // namespace

int32_t substText(MessageFrame *frame, Mark *first) { return substTextFrom(frame, first, 0); }

int32_t substCopyText(MessageFrame *frame, const char *text, uint32_t length, Mark *first,
                      uint32_t *taken) {
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    frame->first = 1;
    uint32_t room = frameRoom(frame);
    uint8_t *dest = frameAt(frame, 0, 0);
    // While every byte is converted one for one the length stays, and so
    // does the substitution's check against the room: it holds for all of
    // them when it holds for one.
    uint32_t done = length + 1 < room ? copyOneForOne(dest, t, length) : 0;
    // Never past the text's end (looked for only within the cut; the bytes
    // copied so far hold none).
    const void *nul = done < length ? std::memchr(t + done, '\0', length - done) : nullptr;
    uint32_t n = nul ? static_cast<uint32_t>(static_cast<const uint8_t *>(nul) - t) : length;
    *taken = n;
    uint32_t copied = n < room - 1 ? n : room - 1;
    if (done < copied) std::memcpy(dest + done, t + done, copied - done);
    dest[copied] = '\0';
    frameSetLength(frame, copied);
    if (done >= copied) return 0;
    return substTextFrom(frame, first, done);
}

int32_t substInsertCommands(MessageFrame *frame, Mark *first) {
    uint32_t n = frameLength(frame);
    if (n == 0) return emptyMessageText(frame, first);
    uint32_t room = frameRoom(frame);
    uint32_t base = first ? first->outPos : 0;
    SwitchState state{false, false, false, 0};
    int32_t result = 0;
    uint32_t s = 0;  // bytes inserted so far
    // The pass goes from mark to mark, not byte to byte: a mark is taken at
    // the byte of its offset, or at the byte where the mark before it was
    // taken when that lies further on (the chain is in text order, so this
    // only matters for a chain that is not); marks from the first one at or
    // past the original end on wait for the tail below.
    const uint32_t textEnd = n;  // length before anything is inserted
    uint32_t orig = 0;           // offset before this pass of the byte the mark is taken at
    Mark *m = first;
    for (; m; m = m->next) {
        uint32_t at = offsetOf(m, base);
        if (at > orig) orig = at;
        if (orig >= textEnd) break;
        if (!substWritesSequence(m->kind)) {  // most marks (words, events) only move
            m->outPos += s;
            continue;
        }
        Sequence seq;
        SwitchState after;
        if (!sequenceFor(m, state, &seq, &after)) {
            m->outPos += s;
            continue;
        }
        if (seq.length == 0) {
            state = after;
            continue;
        }
        if (n + seq.length + SUBST_END_SWITCHES >= room) {
            result = -1;  // skipped whole; the host's state is unchanged
            continue;
        }
        uint32_t p = orig + s;  // where that byte stands now
        frameShift(frame, p, n, static_cast<int32_t>(seq.length));
        frameWrite(frame, p, seq.bytes, seq.length);
        n += seq.length;
        s += seq.length;
        p += seq.length;
        state = after;
        for (uint32_t b = 1; b < frame->bufferCount; ++b) {
            uint8_t *c = frameAt(frame, b, p);
            if (*c) --*c;
        }
    }
    // Event marks past the text stay after everything inserted before them.
    for (; m; m = m->next)
        if (!substWritesSequence(m->kind)) m->outPos += s;
    if (state.spelling) {
        if (n + SWITCH_LEN < room) {
            frameWrite(frame, n, kSpellSwitch, SWITCH_LEN);
            n += SWITCH_LEN;
        } else {
            result = -1;
        }
    }
    if (state.pronOn) {
        if (n + SWITCH_LEN < room) {
            frameWrite(frame, n, kPronSwitch, SWITCH_LEN);
            n += SWITCH_LEN;
        } else {
            result = -1;
        }
    }
    frameSetLength(frame, n);
    return result;
}
