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
// marks (first an MK_ANCHOR mark, except for a stand-alone message). The
// list's anchor is moved past the message. A ChunkResult.
enum ChunkResult : int32_t {
    CHUNK_DONE = 700,    // the message is cut
    CHUNK_FAILED = 701,  // no anchor to cut from, or memory was refused
};
int32_t chunkNext(ReadSettings *settings, uint16_t *length, Mark **chain, const char *text,
                  MarkList *list);

// Why chunkNextWhy ended a message where it did.
enum ChunkCut : int32_t {
    CHUNK_CUT_NONE = 0,         // the candidate of the reading mode, whole
    CHUNK_CUT_UNIT = 1,         // one character or word (spell and word modes)
    CHUNK_CUT_BOUNDARY = 2,     // before a mark that begins a message (ChunkWhy.boundary)
    CHUNK_CUT_PAUSE = 3,        // weight limit: after a comma or colon and white space
    CHUNK_CUT_BLANK = 4,        // weight limit: after white space
    CHUNK_CUT_HARD = 5,         // weight limit: inside a word
    CHUNK_CUT_STAND_ALONE = 6,  // a message of its own without text
};

struct ChunkWhy {
    int32_t cut;       // ChunkCut
    int32_t boundary;  // the mark kind at a CHUNK_CUT_BOUNDARY, else 0
    int32_t sequences; // the chain's marks within the text that may write an in-text
                       // sequence, when counted on the way; -1 when not counted
};

// What the caller knows of a list headed by an MK_ANCHOR anchor without
// walking it again: its last mark, the largest offset of a mark from the
// anchor, and the kinds of the marks after the anchor (markKindBit of each).
struct ChunkListFacts {
    Mark *last;
    uint32_t span;
    uint32_t kinds;
};

// chunkNext, telling also why the message ends there. With facts (none is
// allowed) that hold for the list, a list of word marks alone is cut without
// walking its marks; textLength, when not -1, is the text's length (the
// bytes before its NUL), which then need not be counted.
int32_t chunkNextWhy(ReadSettings *settings, uint16_t *length, Mark **chain, const char *text,
                     MarkList *list, ChunkWhy *why, const ChunkListFacts *facts = nullptr,
                     int32_t textLength = -1);

Mark *chunkFindStandAlone(MarkList *list);
Mark *chunkFindBoundary(MarkList *list, uint32_t limit);
Mark *chunkFindReadMode(MarkList *list, uint32_t limit);
int32_t chunkSpellAt(MarkList *list, uint32_t limit);
Mark *chunkModeOpenAt(MarkList *list, uint32_t limit);
Mark *chunkNextModeMark(MarkList *list, uint32_t limit);

#endif
