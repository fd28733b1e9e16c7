// chunk_parts.h - what the chunker's three files share: weighing
// (segment/weigh.cc: the weight of a candidate and where the weight limit
// cuts it), fitting (segment/fit.cc: where the converted text would
// outgrow the host's message buffer) and cutting (segment/chunk.cc: the
// candidate by reading mode and boundary marks, the detached chain, the
// API). Internal to those files.
//
// Offsets are a mark's outPos minus the anchor's, in wrapping 32-bit
// arithmetic; lengths and weights are signed 32-bit and never wrap.
#ifndef KORAVEL_SEGMENT_CHUNK_PARTS_H
#define KORAVEL_SEGMENT_CHUNK_PARTS_H

#include <cstdint>

#include "base/mark.h"
#include "koravel.h"
#include "rules/byteclass.h"

// The converted message must stay below this, so that the substitution's
// and the insertion's own checks against the buffer never fail.
constexpr int32_t CONVERTED_LIMIT = MSG_BUFFER_SIZE - 1;

inline bool isWhite(char c) { return rulesByteIs(c, BC_WHITE); }

// Offset of m within the pending text (wrapping, like the positions).
inline uint32_t offsetOf(const Mark *anchor, const Mark *m) { return m->outPos - anchor->outPos; }

inline bool below(const Mark *anchor, const Mark *m, int32_t limit) {
    return limit > 0 && offsetOf(anchor, m) < static_cast<uint32_t>(limit);
}

inline int32_t clampOffset(uint32_t offset) {
    return offset > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(offset);
}

// What the later steps need to know of the marks below a candidate length,
// gathered by the one walk that finds the candidate's boundary: when the
// candidate is kept whole, they need not walk the marks again.
struct MarkSurvey {
    Mark *last;         // the last mark below the length (the anchor when none)
    Mark *firstMode;    // the first MK_SCAN_MODE mark below it, or none
    int32_t sequences;  // marks below it (after the anchor) that write an in-text sequence
    int32_t spell;      // value of the last MK_SPELL mark below it, the anchor included; else 0
    int32_t pron;       // the same for MK_PRON
};

// ---- weighing (segment/weigh.cc) ------------------------------------------

// Whether running text[0, length) weighs less than CHUNK_SOFT.
bool weighLight(const char *text, int32_t length);
// The cut the weight limit makes in a candidate of length bytes (length
// when it goes whole), section by section of the scanning modes: the
// MK_SCAN_MODE marks below length end the sections, found through survey
// (the marks below length) or, when survey is none, by a walk from the
// anchor. *scanMode is left the mode of the section in which the message
// ends; *why is set to the ChunkCut when the limit shortened the candidate.
int32_t weighCandidate(const char *text, int32_t length, Mark *anchor, const MarkSurvey *survey,
                       int32_t *scanMode, int32_t *why);

// ---- fitting (segment/fit.cc) ---------------------------------------------

// The first position whose byte, with the in-text sequences of the marks
// before it, would take the converted message to CONVERTED_LIMIT; length
// when the whole candidate fits. Marks are counted through survey (the
// marks below length) or, when it is none, by a walk from the anchor.
// Never below 1.
int32_t fitConverted(const char *text, int32_t length, Mark *anchor, const MarkSurvey *survey);
// Whether text[0, length), no mark writing a sequence in it, converts with
// the end switches to fewer than CONVERTED_LIMIT bytes.
bool fitWhole(const char *text, int32_t length);

#endif
