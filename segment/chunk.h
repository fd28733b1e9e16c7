// chunk.h - cutting the next message from the pending text by reading mode
// and weight.
#ifndef KORAVEL_SEGMENT_CHUNK_H
#define KORAVEL_SEGMENT_CHUNK_H

#include <cstdint>

#include "base/mark.h"

struct ReadSettings;

constexpr int32_t CHUNK_SOFT = 832;   // weight at which a break is looked for
constexpr int32_t CHUNK_PAUSE = 896;  // up to here a comma or colon and white space breaks
constexpr int32_t CHUNK_HARD = 960;   // up to here white space breaks; here the message is cut

// Cuts the next message: *length bytes of text and the detached chain of its
// marks (first an MK_SEGMENT mark, except for a stand-alone message). The
// list's anchor is moved past the message. 0, or -1 when memory was refused.
int32_t chunkNext(ReadSettings *settings, uint16_t *length, Mark **chain, const char *text,
                  MarkList *list);

Mark *chunkFindStandAlone(MarkList *list);
Mark *chunkFindBoundary(MarkList *list, uint32_t limit);
Mark *chunkFindReadMode(MarkList *list, uint32_t limit);
int32_t chunkSpellAt(MarkList *list, uint32_t limit);
Mark *chunkModeOpenAt(MarkList *list, uint32_t limit);
Mark *chunkNextModeMark(MarkList *list, uint32_t limit);

#endif
