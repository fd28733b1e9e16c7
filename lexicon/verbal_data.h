// verbal_data.h - access to the generated word tables of the expression
// finder (lexicon/data/verbal.txt, packed by lexicon/gen_verbal.py).
#pragma once

#include <cstdint>

#include "verbal_tables.h"

// The NUL-ended word at an offset of the pool.
inline const char *vbWord(uint16_t offset) { return VB_POOL + offset; }

// The entry of table[0, count) whose key is the n bytes at s, or none. The
// tables are sorted by key bytes (unsigned), shorter keys before longer ones
// that they begin.
const VbEntry *vbLookup(const VbEntry *table, uint32_t count, const char *s, uint32_t n);
