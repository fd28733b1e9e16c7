// cursor.h - small cursors for code that makes many records in a row (the
// word stretch of running text): a run of the cell pool's cells, the end of
// a mark list, and the write position of a text buffer with the count it
// stands for. Each keeps in a local record what it moves, so that the
// stores of the text cannot be taken to alias it, and writes it back once,
// when it is closed. Between opening and closing a cursor, nothing else may
// touch what it moves (the pool, the list, the buffer). A cursor holds only
// what moves (it lives in registers in a loop); what it moves over is
// passed again to the calls that need it.
#ifndef KORAVEL_BASE_CURSOR_H
#define KORAVEL_BASE_CURSOR_H

#include <cstddef>
#include <cstdint>

#include "base/mark.h"
#include "base/services.h"
#include "base/textbuf.h"

// ---- a run of cells ---------------------------------------------------------

// The newest block's unused cells, taken one by one (hostCellRun*).
struct CellCursor {
    char *next;          // the run's next cell
    const char *end;     // the run's end
    uint32_t outBefore;  // the pool's count of cells out when the run was opened
};

inline CellCursor cellCursorOpen(HostServices *host) {
    return CellCursor{host->cells.unused, host->cells.end, host->cells.out};
}
// Whether the run has a cell left (cellCursorTakeInRun then takes it).
inline bool cellCursorHasCell(const CellCursor *c) { return c->next != c->end; }
inline void *cellCursorTakeInRun(CellCursor *c) {
    void *cell = c->next;
    c->next += HOST_CELL_SIZE;
    return cell;
}
// A cell of the run, or at its end the pool's next one (hostCellRunRefill):
// none when the host refused a new block.
inline void *cellCursorTake(CellCursor *c, HostServices *host) {
    if (cellCursorHasCell(c)) return cellCursorTakeInRun(c);
    void *cell = hostCellRunRefill(host, c->next);
    c->next = host->cells.unused;
    c->end = host->cells.end;
    return cell;
}
// Closes the run: the pool counts the cells taken. Returns how many were.
inline uint32_t cellCursorClose(CellCursor *c, HostServices *host) {
    hostCellRunClose(host, c->next);
    return host->cells.out - c->outBefore;
}

// ---- the end of a mark list ---------------------------------------------------

// Marks appended to a list, which is written only when the cursor closes.
struct MarkAppender {
    Mark **link;       // where the next mark is linked
    Mark **firstLink;  // where the first one was
};

inline MarkAppender markAppenderOpen(MarkList *list) {
    Mark **first = list->head ? &list->tail->next : &list->head;
    return MarkAppender{first, first};
}
// Its link is set by the next mark, or when the cursor closes.
inline void markAppenderAdd(MarkAppender *a, Mark *m) {
    *a->link = m;
    a->link = &m->next;
}
// Ends the list (the one it was opened on) at the last mark appended;
// whether any was.
inline bool markAppenderClose(MarkAppender *a, MarkList *list) {
    *a->link = nullptr;
    if (a->link == a->firstLink) return false;
    list->tail = reinterpret_cast<Mark *>(reinterpret_cast<char *>(a->link) - offsetof(Mark, next));
    return true;
}

// ---- writing a text buffer ---------------------------------------------------

// The write position in a buffer and the count (wrapping) of the byte
// written there; the bytes are written through at directly.
struct TextWriter {
    char *at;       // where the next byte goes
    uint32_t base;  // the count at at, less at's address (wrapping)
};

// Opens at the buffer's end, the count there being count. All the buffer
// holds is unread, or it was all read: the first write then starts it
// again at its front, as an append would.
inline TextWriter tbWriterOpen(TextBuffer *b, uint32_t count) {
    char *at = b->text + (b->pos == 0 ? b->length : 0);
    return TextWriter{at, count - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at))};
}
// The count of the byte at w, a place of the buffer.
inline uint32_t tbWriterCountAt(const TextWriter *t, const char *w) {
    return t->base + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w));
}
inline uint32_t tbWriterCount(const TextWriter *t) { return tbWriterCountAt(t, t->at); }
// Bytes of the buffer (the one it was opened on) before the write position.
inline uint32_t tbWriterLength(const TextWriter *t, const TextBuffer *b) {
    return static_cast<uint32_t>(t->at - b->text);
}
// Ends the text of b at the write position, unread from its front; returns
// the count there.
inline uint32_t tbWriterClose(TextWriter *t, TextBuffer *b) {
    *t->at = '\0';
    b->pos = 0;
    b->length = static_cast<uint16_t>(tbWriterLength(t, b));
    return tbWriterCount(t);
}

#endif
