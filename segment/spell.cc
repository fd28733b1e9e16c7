// spell.cc - the spelled-character pass over a new piece of pending text.
//
// Regions run from a spelling-on mark to a spelling-off mark (or the end of
// the piece). A plain-word or verbatim section interrupts a region, which
// resumes where running text returns; spelling switched on inside a section
// opens a region at the section's end, and spelling switched off inside one
// cancels that. Each byte of a region is replaced by its name from the
// spelling list followed by a space, and the marks behind it move with it.
//
// A region is expanded in one pass: its growth is summed first, the pending
// text is resized once, the marks are shifted, and the text is rebuilt from
// its end. The pending text never grows past TB_MAX_TEXT bytes: a region
// that would is expanded only up to that point, and the pass ends there, as
// it does when the host refuses the memory.
#include "segment/spell.h"

#include <cstdio>
#include <cstring>

#include "base/mark.h"
#include "base/services.h"
#include "base/textbuf.h"
#include "lexicon/chclass.h"
#include "lexicon/lex.h"

namespace {

constexpr int SPELL_KEY_BYTES = 64;  // the key, then the replacement and its space

struct SpellPass {
    char **pending;             // the pending text expanded (it may move)
    uint32_t readPos;           // its bytes before the new piece
    MarkList *marks;            // the piece's marks; head is the anchor
    HostServices *host;         // services the text is reallocated with
    char *text;                 // pendingText at readPos
    uint32_t length;            // bytes of text; grows with every region
    uint32_t base;              // outPos of the list's head
    LexWork work;               // spelling-list lookup record
    char key[SPELL_KEY_BYTES];  // decimal key in, replacement and space out
};

// Looks byte c up; the replacement and its space are left in pass->key.
// Returns their length, or 0 when the byte has no name.
uint32_t spellName(SpellPass *pass, uint8_t c) {
    int d = std::snprintf(pass->key, sizeof pass->key, "%u", static_cast<unsigned>(chToLower(c)));
    if (d < 1 || d > 3) return 0;
    pass->work.text = pass->key;
    int16_t first = 1;
    int16_t last = static_cast<int16_t>(d);
    if (!lexFindSpelled(&pass->work, &first, &last)) return 0;
    if (last < 1 || last >= SPELL_KEY_BYTES) return 0;
    pass->key[last] = ' ';
    return static_cast<uint32_t>(last) + 1;
}

// Expands the bytes at offsets [start, limit) and shifts the marks after
// opener. Returns the growth, or -1 when the pass must stop (memory refused,
// or the text would pass TB_MAX_TEXT before the region's end).
int64_t spellExpand(SpellPass *pass, uint32_t start, uint32_t limit, Mark *opener) {
    uint32_t before = pass->readPos;  // pending text bytes before text
    if (limit > pass->length) limit = pass->length;
    // Sum the growth, stopping at the byte that would pass the limit.
    uint32_t stop = start;
    uint32_t growth = 0;
    bool cut = false;
    for (; stop < limit; ++stop) {
        uint32_t l = spellName(pass, static_cast<uint8_t>(pass->text[stop]));
        if (l == 0) continue;
        if (before + pass->length + growth + (l - 1) > TB_MAX_TEXT) {
            cut = true;
            break;
        }
        growth += l - 1;
    }
    if (growth > 0) {
        char *grown = static_cast<char *>(
            hostRealloc(pass->host, *pass->pending, before + pass->length + growth + 1));
        if (!grown) return -1;
        *pass->pending = grown;
        pass->text = grown + before;
        // Each mark after opener moves by the growth of the bytes before it.
        Mark *m = opener->next;
        uint32_t shift = 0;
        uint32_t i = start;
        for (; m; m = m->next) {
            uint32_t off = m->outPos - pass->base;
            for (; i < stop && i < off; ++i) {
                uint32_t l = spellName(pass, static_cast<uint8_t>(pass->text[i]));
                if (l) shift += l - 1;
            }
            m->outPos += shift;
        }
        pass->marks->head->outLen += static_cast<int32_t>(growth);
        // Rebuild from the end: the unexpanded tail and NUL move first.
        char *text = pass->text;
        std::memmove(text + stop + growth, text + stop, pass->length - stop + 1);
        uint32_t w = stop + growth;
        for (uint32_t j = stop; j > start;) {
            --j;
            uint32_t l = spellName(pass, static_cast<uint8_t>(text[j]));
            if (l) {
                w -= l;
                std::memcpy(text + w, pass->key, l);
            } else {
                text[--w] = text[j];
            }
        }
        pass->length += growth;
    }
    return cut ? -1 : static_cast<int64_t>(growth);
}

// A region opens only at a spelling-on mark: most pieces have none.
bool opensRegion(const Mark *m) {
    for (; m; m = m->next)
        if (m->kind == MK_SPELL && m->value == 1) return true;
    return false;
}

}  // namespace

void spellPrepass(char **pending, uint32_t readPos, MarkList *marks, HostServices *host) {
    if (!*pending || !opensRegion(marks->head)) return;
    SpellPass pass;
    std::memset(&pass, 0, sizeof pass);
    pass.pending = pending;
    pass.readPos = readPos;
    pass.marks = marks;
    pass.host = host;
    pass.text = *pending + readPos;
    pass.length = static_cast<uint32_t>(std::strlen(pass.text));
    pass.base = marks->head->outPos;

    bool inRegion = false, closing = false, interrupted = false, inSection = false;
    uint32_t start = 0, end = 0;
    Mark *opener = nullptr;
    for (Mark *m = marks->head; m; m = m->next) {
        uint32_t off = m->outPos - pass.base;
        if (m->kind == MK_SPELL && m->value == 1) {
            if (inSection) {
                interrupted = true;  // the region opens where the section ends
            } else {
                closing = false;
                start = off;
                inRegion = true;
                opener = m;
            }
        } else if (m->kind == MK_SPELL) {
            closing = true;
            end = off;
            interrupted = false;  // spelling off inside a section stays off after it
        } else if (m->kind == MK_SCAN_MODE && inSection && m->value == SCAN_MODE_TEXT) {
            if (interrupted) {
                closing = false;
                start = off;
                interrupted = false;
                inRegion = true;
                opener = m;
            }
            inSection = false;
        } else if (m->kind == MK_SCAN_MODE && static_cast<uintptr_t>(m->value) >= static_cast<uintptr_t>(SCAN_MODE_WORDS)) {
            if (inRegion) {
                closing = true;
                interrupted = true;
                end = off;
            }
            inSection = true;
        }
        if (closing && inRegion) {
            inRegion = false;
            if (spellExpand(&pass, start, end, opener) < 0) return;
        }
    }
    if (inRegion) spellExpand(&pass, start, pass.length, opener);
}
