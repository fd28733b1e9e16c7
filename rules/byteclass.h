// byteclass.h - the byte classes that the rule actions and the chunker test
// one byte at a time, in one table of flags indexed by the byte.
//
// The rule file (rules/koravel.l) is where the classes that decide a token
// are written; the actions then look at the bytes of the token they were
// given (what brackets wrap an address, which closers follow an ellipsis,
// whether a blank ended a line), and must see the same classes. Those
// classes are listed here once more, as flags, because the actions cannot
// read flex's definitions; the test RulesByteClass.AgreesWithTheRuleFile
// reads rules/koravel.l and holds every class marked "rule file" below
// equal to the definition it names. The other classes are not the rule
// file's: they are defined here alone, with their reason.
//
// One table of 256 flag words, built at compile time: a class test is one
// load and one AND, cheaper than the comparisons it replaces and the same
// for every byte.
#ifndef KORAVEL_RULES_BYTECLASS_H
#define KORAVEL_RULES_BYTECLASS_H

#include <cstdint>

enum ByteClass : uint16_t {
    BC_BLANK = 1 << 0,     // rule file BLANK: tab, space (between words)
    BC_HSPACE = 1 << 1,    // rule file HSPACE: BLANK and the no-break space 0xA0
    BC_LINE_END = 1 << 2,  // rule file NL, first bytes, but the form feed (a paragraph
                           // break on its own): LF, CR, VT begin a line end that starts a line
    BC_SENT = 1 << 3,      // rule file SENT: sentence punctuation
    BC_DIGIT = 1 << 4,     // rule file DIGIT
    BC_CLOSER = 1 << 5,    // rule file CLOSER: closing quotes and parentheses
    BC_BRACKET = 1 << 6,   // rule file BRACKET: quotes, brackets and the hyphen around an address
    BC_TRAILER = 1 << 7,   // rule file TRAILER: BRACKET or a comma, after an address
    BC_DASH = 1 << 8,      // hyphen-minus, en dash 0x96, em dash 0x97: open a list item or a
                           // new sentence under the broad rule
    BC_WHITE = 1 << 9,     // tab, space, LF, CR: the white space at which a message or a
                           // verbatim piece is cut (normalised text holds no other)
    BC_PAUSE = 1 << 10,    // comma, colon: a pause at which a heavy message is cut
    BC_HEAVY = 1 << 11,    // digits and ()[]<>$%~+-/\{}_: weigh heavy in running text
};

struct ByteClassTable {
    uint16_t flags[256];
};

constexpr void byteClassAdd(ByteClassTable &t, const char *bytes, uint16_t flag) {
    for (const char *p = bytes; *p; ++p) t.flags[static_cast<uint8_t>(*p)] |= flag;
}

constexpr void byteClassAddRange(ByteClassTable &t, unsigned lo, unsigned hi, uint16_t flag) {
    for (unsigned b = lo; b <= hi; ++b) t.flags[b] |= flag;
}

constexpr ByteClassTable byteClassTable() {
    ByteClassTable t{};
    byteClassAdd(t, "\t ", BC_BLANK);
    byteClassAdd(t, "\t \xA0", BC_HSPACE);
    byteClassAdd(t, "\n\r\x0B", BC_LINE_END);
    byteClassAdd(t, "!.:;?", BC_SENT);
    byteClassAddRange(t, '0', '9', BC_DIGIT);
    byteClassAdd(t, "\"')`\x82\x84\x92\x94\x9B\xBB", BC_CLOSER);
    byteClassAdd(t, "\"'()<>[]`{}-\x82\x84\x8B\x91\x92\x93\x94\x9B\xAB\xBB", BC_BRACKET);
    byteClassAdd(t, "\"'()<>[]`{}-\x82\x84\x8B\x91\x92\x93\x94\x9B\xAB\xBB,", BC_TRAILER);
    byteClassAdd(t, "-\x96\x97", BC_DASH);
    byteClassAdd(t, "\t \n\r", BC_WHITE);
    byteClassAdd(t, ",:", BC_PAUSE);
    byteClassAddRange(t, '0', '9', BC_HEAVY);
    byteClassAdd(t, "()[]<>$%~+-/\\{}_", BC_HEAVY);
    return t;
}

inline constexpr ByteClassTable kByteClasses = byteClassTable();

// Is byte c in one of the classes (ByteClass flags, or-ed)?
constexpr bool rulesByteIs(uint8_t c, uint16_t classes) { return (kByteClasses.flags[c] & classes) != 0; }
constexpr bool rulesByteIs(char c, uint16_t classes) { return rulesByteIs(static_cast<uint8_t>(c), classes); }

static_assert(rulesByteIs('(', BC_BRACKET) && rulesByteIs(',', BC_TRAILER) && !rulesByteIs(',', BC_BRACKET) &&
                  rulesByteIs('\xBB', BC_CLOSER) && !rulesByteIs('\x0C', BC_LINE_END),
              "the classes as the actions read them");

#endif
