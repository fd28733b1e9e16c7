// spell.h - expansion of spelled regions in a new piece of pending text.
#ifndef KORAVEL_SEGMENT_SPELL_H
#define KORAVEL_SEGMENT_SPELL_H

#include <cstdint>

struct HostServices;
struct MarkList;

// Replaces every byte of a spelled region of *pending (from readPos, the
// piece the marks describe) by its spoken name and a space, and moves the
// marks behind each replacement. *pending is reallocated through host; a
// refused reallocation leaves the rest of the region unexpanded.
void spellPrepass(char **pending, uint32_t readPos, MarkList *marks, HostServices *host);

#endif
