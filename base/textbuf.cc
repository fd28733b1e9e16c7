// textbuf.cc - the growable text buffer.
#include "base/textbuf.h"

#include <cstring>

#include "base/services.h"

// Holds NUL-terminated text in one host block, with the unread part running from pos to length.
// Appending adds at the end and reading moves pos forward; the space of read bytes is reclaimed by
// tbCompact when an append has to grow. Records made by tbCreate end with tbDestroy, while tbInit
// and tbClear serve records whose storage belongs to the caller.
TextBuffer *tbCreate(HostServices *host) {
    if (!hostHasMemory(host)) return nullptr;
    auto *b = static_cast<TextBuffer *>(hostAlloc(host, sizeof(TextBuffer)));
    if (!b) return nullptr;
    b->text = nullptr;
    b->capacity = 0;
    b->pos = 0;
    b->length = 0;
    b->host = host;
    return b;
}

void tbDestroy(TextBuffer **ref) {
    if (!ref || !*ref) return;
    TextBuffer *b = *ref;
    // The text goes first, since the record holds both its pointer and the host.
    hostRelease(b->host, b->text);
    hostRelease(b->host, b);
    *ref = nullptr;
}

void tbInit(TextBuffer *buffer, HostServices *host) {
    buffer->text = nullptr;
    buffer->capacity = 0;
    buffer->pos = 0;
    buffer->length = 0;
    buffer->host = host;
}

void tbClear(TextBuffer *buffer) {
    hostRelease(buffer->host, buffer->text);
    tbInit(buffer, buffer->host);
}

// The buffer takes ownership of block in every case: one with zero capacity is released at once.
// Whatever text it held is dropped.
void tbAdopt(TextBuffer *buffer, char *block, uint16_t capacity) {
    tbClear(buffer);
    if (!block || capacity == 0) {
        hostRelease(buffer->host, block);
        return;
    }
    block[0] = '\0';
    buffer->text = block;
    buffer->capacity = capacity;
}

// Moves the unread bytes to the front: with length 10 and pos 7, three bytes move, length becomes
// 3 and pos 0.
void tbCompact(TextBuffer *buffer) {
    if (!buffer->text || buffer->pos == 0) return;
    uint16_t rest = static_cast<uint16_t>(buffer->length - buffer->pos);
    if (rest) std::memmove(buffer->text, buffer->text + buffer->pos, rest);
    buffer->text[rest] = '\0';
    buffer->length = rest;
    buffer->pos = 0;
}

// s must not point into this buffer, because compacting shifts its bytes and reallocation may move
// them. On refusal the unread text is still there, though perhaps moved to the front.
bool tbAppendGrow(TextBuffer *buffer, const char *s, uint32_t n) {
    tbCompact(buffer);
    uint32_t total = n + buffer->length;
    if (total > TB_MAX_TEXT) return false;
    if (buffer->capacity < total + 1) {
        // Rounds up to a step strictly above total, which leaves room for the NUL: a total of
        // exactly TB_STEP gives two steps.
        uint32_t capacity = (total / TB_STEP + 1) * TB_STEP;
        char *text;
        if (buffer->text) {
            text = static_cast<char *>(hostRealloc(buffer->host, buffer->text, capacity));
            if (!text) return false;
        } else {
            text = static_cast<char *>(hostAlloc(buffer->host, capacity));
            if (!text) return false;
            text[0] = '\0';
        }
        buffer->text = text;
        buffer->capacity = static_cast<uint16_t>(capacity);
    }
    std::memcpy(buffer->text + buffer->length, s, n);
    buffer->length = static_cast<uint16_t>(total);
    buffer->text[total] = '\0';
    return true;
}

bool tbAppend(TextBuffer *buffer, const char *s) {
    return tbAppendBytes(buffer, s, static_cast<uint32_t>(std::strlen(s)));
}

// The block passes to the caller, who must release it. Refused once anything has been read, as the
// block would then begin with consumed text.
char *tbTake(TextBuffer *buffer) {
    if (!buffer || !buffer->text || buffer->pos != 0) return nullptr;
    char *text = buffer->text;
    buffer->text = nullptr;
    buffer->capacity = 0;
    buffer->length = 0;
    return text;
}

// dest gets no NUL; the return value is the only length.
uint16_t tbRead(TextBuffer *buffer, char *dest, uint16_t maximum) {
    uint16_t n = tbRemaining(buffer);
    if (maximum < n) n = maximum;
    if (n > 0) {
        std::memcpy(dest, buffer->text + buffer->pos, n);
        buffer->pos = static_cast<uint16_t>(buffer->pos + n);
    }
    return n;
}

bool tbAppendBuffer(TextBuffer *dest, TextBuffer *src) {
    uint16_t n = tbRemaining(src);
    // An empty destination with memory of its own takes a source unread from
    // its start by trading blocks: no copy. The source is left with its last
    // byte, read, so that what its text ended with can still be looked at.
    if (n > 0 && src->pos == 0 && dest && dest->text && dest->length == 0 && dest->pos == 0 &&
        dest->capacity >= 2 && dest->host == src->host) {
        // For a source "abc", dest ends up with "abc" and the source with "c", length and pos both
        // 1, so nothing remains unread.
        char *block = dest->text;
        uint16_t capacity = dest->capacity;
        block[0] = src->text[n - 1];
        block[1] = '\0';
        dest->text = src->text;
        dest->capacity = src->capacity;
        dest->length = n;
        src->text = block;
        src->capacity = capacity;
        src->length = 1;
        src->pos = 1;
        return true;
    }
    // Appended straight from the source's unread bytes: no work block is
    // needed, and a refused append leaves the source unread.
    if (!tbAppendBytes(dest, n ? src->text + src->pos : "", n)) return false;
    if (n) src->pos = static_cast<uint16_t>(src->pos + n);
    return true;
}
