// subst.h - converting a message to the host's character set and writing the
// host's in-text control sequences.
#ifndef KORAVEL_SEGMENT_SUBST_H
#define KORAVEL_SEGMENT_SUBST_H

#include <cstdint>

#include "base/mark.h"

// The conversion passes' view of the message being prepared.
struct MessageFrame {
    uint8_t *buffers[2];  // text, counts
    uint16_t bufferCount; // 2
    uint16_t capacity;    // MSG_BUFFER_SIZE
    uint16_t first;       // 1-based position of the first text byte (1)
    uint16_t last;        // 1-based position of the last text byte; 0 without text
};

constexpr uint32_t SUBST_SEQUENCE_MAX = 8;  // most bytes one in-text mark inserts
constexpr uint32_t SUBST_END_SWITCHES = 8;  // room kept for the switches appended at the end
constexpr uint32_t SUBST_LONGEST = 4;  // most bytes the substitution makes of one byte

// The replacement of one byte: *length bytes at the returned address, or
// none when the byte is removed.
const char *substLookup(uint8_t byte, uint32_t *length);
// Bytes the substitution makes of one byte (0 when it is removed).
uint32_t substSize(uint8_t byte);
// True for the mark kinds that may write an in-text sequence (and so make
// no output item).
constexpr bool substWritesSequence(int32_t kind) {
    // ORDER MARK KINDS: MK_SCAN_MODE, MK_QUOTE, MK_POS and MK_P, MK_SPELL,
    // MK_PRON are two runs (checked against the kinds in subst.cc).
    return (kind >= MK_SCAN_MODE && kind <= MK_POS) || (kind >= MK_P && kind <= MK_PRON);
}
// Replaces every byte of the frame's text through the table, moving the
// chain's marks with their bytes. 0; -1 when the text would reach the
// capacity: the message then ends before the first byte that did not fit.
int32_t substText(MessageFrame *frame, Mark *first);
// Copies up to length bytes of text into the frame's text (as a message
// holds: at most capacity - 1 bytes; never past a NUL), then substitutes
// them as substText does, in the same pass while every byte is replaced one
// for one (most text). *taken is the number of bytes of text it stood for.
// substText's result.
int32_t substCopyText(MessageFrame *frame, const char *text, uint32_t length, Mark *first,
                      uint32_t *taken);
// Writes the control sequences of the chain's in-text marks before their
// bytes and the switches that close spelling and address pronunciation at
// the end; a message without text gets the text of its MK_PP or MK_ART mark.
// 0; -1 when a sequence had to be left out for room (the length is stored
// in any case), or when a text name is empty or too long.
int32_t substInsertCommands(MessageFrame *frame, Mark *first);

#endif
