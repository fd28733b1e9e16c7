// spell.h - expansion of spelled regions in a new piece of pending text.
#ifndef KORAVEL_HOST_SPELL_H
#define KORAVEL_HOST_SPELL_H

#include <cstdint>

struct TpInstance;

// Replaces every byte of a spelled region of pendingText (from readPos) by
// its spoken name and a space, and moves the marks behind each replacement.
// Always 0; a refused reallocation leaves the rest of the region unexpanded.
int32_t spellPrepass(TpInstance *instance);

#endif
