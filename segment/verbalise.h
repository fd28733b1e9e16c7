// verbalise.h - the words a reader says for numbers, dates, amounts,
// symbols and abbreviations, written into a new piece of pending text.
#ifndef KORAVEL_SEGMENT_VERBALISE_H
#define KORAVEL_SEGMENT_VERBALISE_H

#include <cstdint>

#include "lexicon/verbal.h"

struct HostServices;
struct MarkList;

// Results of the pass.
enum VerbaliseResult : int32_t {
    VERBALISE_UNCHANGED = 520,  // nothing was replaced: text and marks are as they were
    VERBALISE_CHANGED = 521,    // expressions were replaced (the text may have moved)
};

// The finder the pass asks; vbFind in the library.
using VerbaliseFinder = int (*)(const char *text, uint32_t length, uint32_t from, uint32_t limit,
                                char *words, uint32_t capacity, VbMatch *match);

// Replaces every expression the finder reports in the readable stretches of
// *pending (from readPos, the piece the marks describe) by its words, and
// moves the marks behind each replacement; the word marks an expression
// covers become one, spanning its input and its words. A stretch runs
// between two marks that are not words (or words the host's dictionary
// replaced); it is read only where the reading mode is "sentence" or
// "terminator" (readMode is the one in force at the piece's start) and no
// spelling, section, address or address pronunciation is in force. The
// text never grows past TB_MAX_TEXT bytes, and a refused allocation ends
// the pass with the replacements made so far; nothing is lost either way.
// What the caller may know of the piece already: its length in bytes (-1
// when not known) and whether every mark after the head is a word (then the
// piece is one stretch, and a piece with nothing to say costs no walk of its
// marks); and the size of the block at *pending (0 when not known), which a
// new block is made no smaller than. When the pass answers VERBALISE_CHANGED
// it holds what became of them: the new length and block size, and how many
// word marks were merged away (the list's tail is kept).
struct VerbalisePiece {
    int32_t length;
    bool wordsOnly;
    uint32_t blockSize;
    uint32_t released;  // out only
};

// A VerbaliseResult.
int32_t verbalisePass(char **pending, uint32_t readPos, MarkList *marks, HostServices *host,
                      int32_t readMode, VerbalisePiece *piece = nullptr);
// The same with another finder (the tests').
int32_t verbalisePassWith(VerbaliseFinder find, char **pending, uint32_t readPos, MarkList *marks,
                          HostServices *host, int32_t readMode, VerbalisePiece *piece = nullptr);

#endif
