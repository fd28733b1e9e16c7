// subst.h - converting a message to the host's character set and writing the
// host's in-text control sequences.
#ifndef KORAVEL_SEGMENT_SUBST_H
#define KORAVEL_SEGMENT_SUBST_H

#include <cstdint>

struct MessageFrame;
struct Mark;

// The replacement of one byte: *length bytes at the returned address, or
// none when the byte is removed.
const char *msgSubstLookup(uint8_t byte, uint32_t *length);
// Bytes the substitution makes of one byte (0 when it is removed).
uint32_t msgSubstSize(uint8_t byte);
int32_t msgSubstitute(MessageFrame *frame, Mark *first);
int32_t msgInsertCommands(MessageFrame *frame, Mark *first);

#endif
