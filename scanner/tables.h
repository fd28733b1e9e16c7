// tables.h - the scanner's transition tables, as flex generates them from a
// rule file (compressed layout, equivalence classes), and the same expanded
// at build time to one entry per state and byte.
//
// The engine walks them; the rule set hands them over when it creates one. A transition from
// state s on class c follows the default chain while chk[base[s] + c] != s
// (s = def[s]; from firstTemplate up, c = meta[c]) and is nxt[base[s] + c].
// A state whose base is jamBase has no way out: the match ends there.
//
// The tables are handed out by value from a function rather than as a
// record of pointers in static storage: such a record would be relocated,
// writable data in the shared library, which keeps none but its instance
// table.
#ifndef KORAVEL_SCANNER_TABLES_H
#define KORAVEL_SCANNER_TABLES_H

#include <cstdint>

// An entry of the dense table: the next state and two flags of it.
constexpr uint16_t SCAN_DENSE_STATE = 0x3FFF;      // the state number
constexpr uint16_t SCAN_DENSE_ACCEPTING = 0x4000;  // it accepts a rule
constexpr uint16_t SCAN_DENSE_FINAL = 0x8000;      // no byte leaves it: the match ends

// What the fast path of one start condition may take from the bytes alone,
// derived at build time from the dense table (rules/dense_tables.py): runs
// of word bytes and single blanks in running text, and the one-byte tokens
// of every condition.
enum ScanFastByte : uint8_t {
    FAST_RUN = 1,          // a run of these from the start is a token of runAction
    FAST_RUN_END = 2,      // after such a run this byte ends the match (it is not taken)
    FAST_BLANK = 4,        // this byte alone is a token of blankAction ...
    FAST_AFTER_BLANK = 8,  // ... when the next byte is one of these
    FAST_PUNCT = 16,       // after such a run this byte ends a token of punctAction ...
    FAST_AFTER_PUNCT = 32, // ... when the next byte is one of these
};

// An entry of a condition's one-byte tokens: the rule number of the token
// the byte is alone (0: none known); in the byte above, the follow sets the
// next byte must be in (ScanOneByte::follow), none when no byte can follow
// the token; in the byte above that, the second sets the next byte may be in
// instead (ScanOneByte::second), when the byte after it is in their third
// sets (ScanOneByte::third).
constexpr uint32_t SCAN_SINGLE_ACTION = 0xFF;
constexpr uint32_t SCAN_SINGLE_FOLLOW_SHIFT = 8;
constexpr uint32_t SCAN_SINGLE_SECOND_SHIFT = 16;
constexpr uint32_t SCAN_SINGLE_SETS = 0xFF;

// The one-byte tokens of a condition, by byte.
struct ScanOneByte {
    uint32_t single[256];  // the entry of each byte
    uint8_t follow[256];   // follow sets each byte is in
    uint8_t second[256];   // second sets each byte is in
    uint8_t third[256];    // third sets of the second sets each byte is in
};

struct ScanFastPath {
    const uint8_t *bytes;         // ScanFastByte flags of each byte; none: no run or blank fast path here
    int32_t runAction;
    int32_t blankAction;
    int32_t punctAction;          // 0 when no FAST_PUNCT byte is set
    const ScanOneByte *oneByte;   // one-byte tokens (every condition has them), or none
};

// Start conditions a rule set may give fast paths to.
constexpr int32_t SCAN_FAST_CONDITIONS = 16;

struct ScanTables {
    const int16_t *accept;  // rule number accepted in each state, 0 for none
    const uint8_t *ec;      // class of each of the 256 bytes (0 is the end-of-buffer mark)
    const uint8_t *meta;    // class of a class in the template states
    const int16_t *base;    // row of each state in nxt/chk
    const int16_t *def;     // default state of each state
    const int16_t *nxt;     // next states
    const int16_t *chk;     // owner state of each nxt entry
    int32_t jamState;       // the state no rule leaves (accept 0: back up)
    int32_t jamBase;        // base of the jam state and of every final state
    int32_t firstTemplate;  // states from here on are templates
    int32_t nulClass;       // class of a NUL inside the data (that of 0x01)
    int32_t ruleCount;      // rules of the rule set, the default rule not counted
    int32_t endOfBuffer;    // action number of the end of the buffer (the default rule's + 1)
    int32_t conditionCount; // start conditions; end of input in c is endOfBuffer + 1 + c
    int32_t stateCount;     // entries of accept, base and def
    int32_t nextCount;      // entries of nxt and chk
    // The same transitions, one entry per state and byte: dense[s * 256 + b]
    // is the state after s on byte b with its flags (the NUL inside the data
    // reads as the byte 0x01). Rows of final states are never read.
    const uint16_t *dense;
    ScanFastPath fast[SCAN_FAST_CONDITIONS];  // per start condition (all none beyond conditionCount)
};

#endif
