// chclass.h - Windows-1252 letter classes and lower-casing for matched text.
//
// Pure functions of the low 8 bits of their argument; truth values are 1 or 0.
// The scanner's own pattern classes are separate (they live in the rule set).
#ifndef KORAVEL_LEXICON_CHCLASS_H
#define KORAVEL_LEXICON_CHCLASS_H

#include <cstdint>

int chIsLower(int c);
int chIsUpper(int c);
int chIsWordChar(int c);  // a letter, a digit, '.' or '+'
int chToLower(int c);

#endif
