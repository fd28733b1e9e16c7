// modes.h - the reading modes, shared by the rule actions (ESC M sets one),
// the chunker (which cuts by them) and the control commands.
#ifndef KORAVEL_BASE_MODES_H
#define KORAVEL_BASE_MODES_H

#include <cstdint>

enum ReadMode : int32_t {
    RM_SPELL = 0,
    RM_WORD = 1,
    RM_SENTENCE = 2,
    RM_TERMINATOR = 3,
};

#endif
