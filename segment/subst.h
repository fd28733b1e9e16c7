// subst.h - converting a message to the host's character set and writing the
// host's in-text control sequences.
#ifndef KORAVEL_SEGMENT_SUBST_H
#define KORAVEL_SEGMENT_SUBST_H

#include <cstdint>

struct Mark;

// The conversion passes' view of the message being prepared.
struct MessageFrame {
    uint8_t *buffers[2];  // text, counts
    uint16_t bufferCount; // 2
    uint16_t capacity;    // MSG_BUFFER_SIZE
    uint16_t first;       // 1-based position of the first text byte (1)
    uint16_t last;        // 1-based position of the last text byte; 0 without text
};


constexpr uint32_t MSG_SEQUENCE_MAX = 8;  // most bytes one in-text mark inserts
constexpr uint32_t MSG_END_SWITCHES = 8;  // room kept for the switches appended at the end
constexpr uint32_t MSG_SUBST_LONGEST = 4;  // most bytes the substitution makes of one byte

// The replacement of one byte: *length bytes at the returned address, or
// none when the byte is removed.
const char *msgSubstLookup(uint8_t byte, uint32_t *length);
// Bytes the substitution makes of one byte (0 when it is removed).
uint32_t msgSubstSize(uint8_t byte);
// True for the mark kinds that may write an in-text sequence (and so make
// no output item).
constexpr bool msgWritesSequence(int32_t kind) {
    // ORDER MARK KINDS: MK_SCAN_MODE 4, MK_QUOTE 5, MK_POS 6, MK_P 15,
    // MK_SPELL 16, MK_PRON 17 (checked against the kinds in subst.cc).
    return (kind >= 4 && kind <= 6) || (kind >= 15 && kind <= 17);
}
// Replaces every byte of the frame's text through the table, moving the
// chain's marks with their bytes. 0; -1 when the text would reach the
// capacity: the message then ends before the first byte that did not fit.
int32_t msgSubstitute(MessageFrame *frame, Mark *first);
// Writes the control sequences of the chain's in-text marks before their
// bytes and the switches that close spelling and address pronunciation at
// the end; a message without text gets the text of its MK_PP or MK_ART mark.
// 0; -1 when a sequence had to be left out for room (the length is stored
// in any case), or when a text name is empty or too long.
int32_t msgInsertCommands(MessageFrame *frame, Mark *first);

#endif
