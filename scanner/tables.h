// tables.h - the scanner's transition tables, as flex generates them from a
// rule file (compressed layout, equivalence classes).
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
};

#endif
