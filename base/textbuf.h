// textbuf.h - a growable NUL-terminated string in host memory with a read position.
//
// The scanner collects the normalised text of the piece it builds in one, and
// the message driver receives each finished piece in another. Text is
// Windows-1252 without NUL bytes. The capacity grows in 256-byte steps
// (TB_STEP) and is 16 bits wide, so a buffer holds at most TB_MAX_TEXT bytes.
// The text length is kept in the record, so an append costs the length of
// what is appended, not of what is already there.
#ifndef KORAVEL_BASE_TEXTBUF_H
#define KORAVEL_BASE_TEXTBUF_H

#include <cstdint>
#include <cstring>

struct HostServices;

constexpr uint32_t TB_STEP = 256;
constexpr uint32_t TB_MAX_TEXT = 65279;  // capacity 65,280 = 255 x 256

struct TextBuffer {
    char *text;          // NUL-terminated text, none until the first append
    uint16_t capacity;   // bytes allocated at text (0 while text is none)
    uint16_t pos;        // read position: bytes before it have been read
    uint16_t length;     // bytes of text before its NUL
    HostServices *host;  // services the buffer allocates and releases with
};

// A new empty buffer (no text memory yet), or none when the host lacks
// services 1 to 3 or refuses the record.
TextBuffer *tbCreate(HostServices *host);
void tbDestroy(TextBuffer **ref);
// The same for a record of the caller's own: tbInit makes it an empty buffer
// without text memory (the host must have services 1 to 3), tbClear gives
// its text memory back and leaves it so.
void tbInit(TextBuffer *buffer, HostServices *host);
void tbClear(TextBuffer *buffer);
// The empty buffer takes block, capacity bytes from the host's allocation
// service, as its text memory (what it held goes back), so that the next
// appends need not allocate.
void tbAdopt(TextBuffer *buffer, char *block, uint16_t capacity);
// No unread text (also for none). Inline, as every token asks.
inline bool tbAtEnd(const TextBuffer *buffer) {
    return !buffer || !buffer->text || buffer->pos >= buffer->length;
}
inline uint16_t tbRemaining(const TextBuffer *buffer) {
    if (!buffer || !buffer->text) return 0;
    return static_cast<uint16_t>(buffer->length - buffer->pos);
}
// Appends s (NUL-terminated). False when the host refused memory or the
// result would pass TB_MAX_TEXT; the buffer then holds what it had (compacted).
bool tbAppend(TextBuffer *buffer, const char *s);
// tbAppendBytes when the buffer must be compacted or grown first (out of
// line; call tbAppendBytes).
bool tbAppendGrow(TextBuffer *buffer, const char *s, uint32_t n);

// Copies n bytes, n at most 16, with two fixed-size moves that may overlap
// (most tokens are short; a call to memcpy would cost more than the copy).
inline void tbCopyShort(char *dest, const char *s, uint32_t n) {
    if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(dest, &a, 8);
        std::memcpy(dest + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(dest, &a, 4);
        std::memcpy(dest + n - 4, &b, 4);
    } else if (n >= 2) {
        uint16_t a, b;
        std::memcpy(&a, s, 2);
        std::memcpy(&b, s + n - 2, 2);
        std::memcpy(dest, &a, 2);
        std::memcpy(dest + n - 2, &b, 2);
    } else if (n == 1) {
        dest[0] = s[0];
    }
}

// The same for n bytes at s (which must not contain NUL). Inline, as the
// scanner appends every token: the common case, nothing read and room
// enough, needs no compaction or growth, and the sum cannot pass TB_MAX_TEXT.
inline bool tbAppendBytes(TextBuffer *buffer, const char *s, uint32_t n) {
    if (!buffer) return false;
    if (buffer->pos != 0 || n >= static_cast<uint32_t>(buffer->capacity) - buffer->length)
        return tbAppendGrow(buffer, s, n);
    char *end = buffer->text + buffer->length;
    if (n <= 16)
        tbCopyShort(end, s, n);
    else
        std::memcpy(end, s, n);
    end[n] = '\0';
    buffer->length = static_cast<uint16_t>(buffer->length + n);
    return true;
}
void tbCompact(TextBuffer *buffer);
// Hands the text's memory over to the caller (NUL-terminated, its length
// bytes, to be given back with hostRelease) and leaves the buffer empty;
// none, the buffer unchanged, when there is no text or part of it was read.
char *tbTake(TextBuffer *buffer);
// Copies up to maximum unread bytes to dest (no NUL added); returns the count.
uint16_t tbRead(TextBuffer *buffer, char *dest, uint16_t maximum);
// Moves all unread text of src to the end of dest. On failure src keeps its
// unread text. Either way the last byte src held stays in it, read.
bool tbAppendBuffer(TextBuffer *dest, TextBuffer *src);

#endif
