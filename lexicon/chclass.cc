// chclass.cc - the letter classes, checked where they are compiled: every
// lower-cased letter is a lower-case letter, and lower-casing changes
// nothing else.
#include "lexicon/chclass.h"

namespace {

constexpr bool lowerCasingKeepsToLetters() {
    for (int b = 0; b < 256; ++b) {
        int l = chToLower(b);
        if (l != b && (!chIsUpper(b) || !chIsLower(l))) return false;
        if (chIsLower(b) && l != b) return false;
    }
    return true;
}

static_assert(lowerCasingKeepsToLetters(), "lower-casing maps upper-case letters to lower-case ones only");
static_assert(chToLower(0xD7) == 0xD7 && chToLower(0xDE) == 0xFE && chToLower(0x9F) == 0xFF,
              "the multiplication sign stays; thorn and Y-diaeresis have lower-case forms");

}  // namespace
