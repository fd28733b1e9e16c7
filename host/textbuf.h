// textbuf.h - a growable NUL-terminated string in host memory with a read position.
//
// The scanner collects the normalised text of the piece it builds in one, and
// the message driver receives each finished piece in another. Text is
// Windows-1252 without NUL bytes. The capacity grows in 256-byte steps
// (TB_STEP) and is 16 bits wide, so a buffer holds at most TB_MAX_TEXT bytes.
// The text length is kept in the record, so an append costs the length of
// what is appended, not of what is already there.
#ifndef KORAVEL_HOST_TEXTBUF_H
#define KORAVEL_HOST_TEXTBUF_H

#include <cstdint>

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
// The same for n bytes at s (which must not contain NUL).
bool tbAppendBytes(TextBuffer *buffer, const char *s, uint32_t n);
void tbCompact(TextBuffer *buffer);
// Copies up to maximum unread bytes to dest (no NUL added); returns the count.
uint16_t tbRead(TextBuffer *buffer, char *dest, uint16_t maximum);
// Moves all unread text of src to the end of dest. On failure src keeps its
// unread text.
bool tbAppendBuffer(TextBuffer *dest, TextBuffer *src);

#endif
