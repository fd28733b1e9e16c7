// actions.h - the message functions shared by the rule actions.
//
// A piece (the text the scanner hands over in one yylex result) is opened by
// scanBeginMessage with its MK_SEGMENT mark, filled by the actions, and
// ended by closing the segment and handing the piece over.
#ifndef KORAVEL_RULES_ACTIONS_H
#define KORAVEL_RULES_ACTIONS_H

#include <cstdint>

struct ScanContext;
struct ScanOutput;

// Segment values: why a piece ended (value of its MK_SEGMENT mark).
enum SegmentEnd : int32_t {
    SEG_SENTENCE = 0,    // sentence or paragraph end, mode command after an end
    SEG_END_CMD = 1,     // ESC E
    SEG_LINE_END = 2,    // line end in terminator mode
    SEG_INPUT_END = 3,   // end of input, or a text-name command
};

// Unread text in the scanner's out buffer at which a piece is handed over
// early at the next token, so that no piece outgrows a text buffer.
constexpr uint32_t SCAN_PIECE_LIMIT = 16384;
// The same while spelling is on (spelled characters grow up to 41 times).
constexpr uint32_t SCAN_SPELL_PIECE_LIMIT = 512;

void scanBeginMessage(ScanContext *ctx);
void scanCommitPending(ScanContext *ctx);
void scanCloseSegment(ScanContext *ctx);
// Moves the piece into out. Returns false when memory was refused for the
// text (the piece is then lost and yylex reports SCAN_FAILED).
bool scanHandOver(ScanContext *ctx, ScanOutput *out);
void scanPadEmptyMessage(ScanContext *ctx);

// The host dictionary lookup of a token (rules/lookup.cc); 1 when a
// replacement was found and is in buffer (1024 bytes).
uint8_t scanHostLookup(ScanContext *ctx, const char *token, char *buffer);
void scanLowerCase(char *text);

#endif
