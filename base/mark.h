// mark.h - marks: events tied to a span of the input and of the normalised text.
//
// Marks live in singly linked lists in scanning order, so outPos never
// decreases along a list. Every mark is a cell of the services' cell pool
// (blocks from the host, kind 2, given back through its release service);
// an MK_PP mark owns its name, which is released with it.
#ifndef KORAVEL_BASE_MARK_H
#define KORAVEL_BASE_MARK_H

#include <cstddef>
#include <cstdint>

#include "base/services.h"

// ORDER MARK KINDS: the numbers are fixed; the chunker, the in-text pass and
// the item builder switch on them.
enum MarkKind : int32_t {
    MK_PP = 1,          // text name; value: owned NUL-terminated name (or none)
    MK_ANCHOR = 2,     // message anchor; value: why the scanner's piece ended (0-3)
    MK_WORD = 3,        // a scanned word; value 0
    MK_SCAN_MODE = 4,   // scanning mode that begins here (ScanModeValue)
    MK_QUOTE = 5,       // ESC "
    MK_POS = 6,         // part-of-speech code letter
    MK_READ_MODE = 7,   // reading mode 0-3
    MK_RATE = 8,        // 1-9
    MK_PIT = 9,         // 1-9
    MK_VOL = 10,        // 1-9
    MK_S = 11,          // 1-9
    MK_SPK = 12,        // n + 0x20000 (female) or + 0x10000 (male)
    MK_WAIT = 13,       // 0-9
    MK_RST = 14,        // 0
    MK_P = 15,          // 1-9
    MK_SPELL = 16,      // 1 on, 0 off
    MK_PRON = 17,       // 1 address pronunciation, 0 standard
    MK_CHR = 18,        // character 0-8
    MK_ART = 19,        // the letter F or P as written
    MK_PAU = 20,        // 1-10,000,000
    MK_BEEP = 21,       // 0-9
    MK_TONE = 22,       // 0-15
    MK_MRK = 23,        // bookmark number, unsigned 32 bits
};

// Values of MK_SCAN_MODE marks.
enum ScanModeValue : int32_t {
    SCAN_MODE_TEXT = 16,
    SCAN_MODE_EMAIL = 17,
    SCAN_MODE_URL = 18,
    SCAN_MODE_WORDS = 32,
    SCAN_MODE_PLUS = 33,   // verbatim section closed by ESC /+
    SCAN_MODE_TILDE = 48,  // verbatim section closed by ESC /~
};

// A bit of an MK_WORD mark's value: the host's dictionary replaced the word.
// Word items carry the low 16 bits of the value alone, so the host never
// sees it; the verbalisation pass leaves such a word as the host wrote it.
constexpr uintptr_t MARK_WORD_REPLACED = 0x10000;

struct Mark {
    int32_t kind;     // MarkKind
    uint32_t inPos;   // input bytes consumed since the last scanner reset (wraps)
    int32_t inLen;    // length of the span in the input
    uint32_t outPos;  // normalised bytes written since the last scanner reset (wraps)
    int32_t outLen;   // length of the span in the normalised text
    intptr_t value;   // kind-specific; for MK_PP a char* name owned by the mark
    Mark *next;       // next mark of the list or chain, or none
};

static_assert(sizeof(Mark) <= HOST_CELL_SIZE && alignof(Mark) <= alignof(void *),
              "a mark must fit a cell of the host's cell pool");
static_assert(offsetof(Mark, next) == HOST_CELL_LINK, "free cells are linked where marks are");

struct MarkList {
    Mark *head;  // first mark, or none
    Mark *tail;  // last mark, or none
};

// The name of an MK_PP mark (none when its copy was refused).
inline char *markName(const Mark *m) { return reinterpret_cast<char *>(m->value); }

Mark *markAlloc(HostServices *host);  // all fields zero, or none
// Appends a new mark; 0, or -1 (list unchanged) when the host refused it.
// Inline: the scanner appends one per word.
inline int32_t markAppend(MarkList *list, HostServices *host, int32_t kind, uint32_t inPos,
                          int32_t inLen, uint32_t outPos, int32_t outLen, intptr_t value) {
    // Every field is set here, so the block is not cleared first.
    auto *m = static_cast<Mark *>(hostCellAlloc(host));
    if (!m) return -1;
    *m = Mark{kind, inPos, inLen, outPos, outLen, value, nullptr};
    if (list->head)
        list->tail->next = m;
    else
        list->head = m;
    list->tail = m;
    return 0;
}
// Empties without releasing. Inline: every piece handed over empties two.
inline MarkList *markListInit(MarkList *list) {
    list->head = nullptr;
    list->tail = nullptr;
    return list;
}
void markListClear(MarkList *list, HostServices *host);
void markChainRelease(Mark *first, HostServices *host);
// The same for a chain of count marks ending at last, none of which owns a
// name (none is an MK_PP mark): given back without a walk.
void markChainReleaseKnown(Mark *first, Mark *last, uint32_t count, HostServices *host);
// A bit for each mark kind (bit 0 for kinds outside 1-31), to note the kinds
// of a list in one word.
constexpr uint32_t markKindBit(int32_t kind) {
    return static_cast<uint32_t>(kind) < 32 ? 1u << kind : 1u;
}
void markRelease(Mark *mark, HostServices *host);  // one mark (and its name)

#endif
