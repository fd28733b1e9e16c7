// verbal_data.h - access to the generated word tables of the expression
// finder (lexicon/data/verbal.txt, packed by lexicon/gen_verbal.py).
#pragma once

#include <cstdint>

#include "verbal_tables.h"

// The NUL-ended word at an offset of the pool.
inline const char *vbWord(uint16_t offset) { return VB_POOL + offset; }

// The entry of a table whose key is the n bytes (n >= 1) at s, or none.
// slice is the table's NAME_SLICE: the entries of each first byte lie
// together, sorted by key bytes (unsigned), shorter keys before the longer
// ones that they begin.
const VbEntry *vbLookup(const VbEntry *table, const uint16_t *slice, const char *s, uint32_t n);
