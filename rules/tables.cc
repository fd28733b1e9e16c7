// tables.cc - exposes the tables of the flex-generated scanner, and only them.
//
// The generated file is compiled here inside an anonymous namespace, so that
// none of its functions has external linkage; none is called, and the
// compiler drops them with everything they use. Its tables are tied to our
// numbering by the static_asserts below, against the literals of flex's own
// match loop that the build extracts into koravel_lex_check.h.
//
// This is the one file built without warnings (the generated code is not
// ours): keep it to the include and the checks.
#include "scanner/tables.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <iterator>
#include <type_traits>

#include "rules/rule_ids.h"

// The generated buffer code asks whether its FILE is a terminal; it never
// runs, and the library has no terminal to ask about.
#define isatty(fd) 0

namespace {
#include "koravel_lex.inc"
#include "koravel_dense.inc"
}  // namespace

#define KV_RULE_CHECK(n, action) static_assert((n) == (action), "rule " #n " must return " #action);
#include "koravel_lex_check.h"

// ORDER START CONDITIONS: flex's numbers are ours.
static_assert(INITIAL == SC_TEXT && S_WORDS == SC_WORDS && S_TEXT_TERM == SC_TEXT_TERM &&
                  S_WORDS_TERM == SC_WORDS_TERM && S_AFTER_END == SC_AFTER_END &&
                  S_NEXT_START == SC_NEXT_START && S_WORD_END == SC_WORD_END &&
                  S_WORD_END_BLANK == SC_WORD_END_BLANK && S_TAG_CODE == SC_TAG_CODE &&
                  S_TAG_KEYWORD == SC_TAG_KEYWORD && S_TAG_SKIP == SC_TAG_SKIP &&
                  S_SKIP_PLUS == SC_SKIP_PLUS && S_SKIP_TILDE == SC_SKIP_TILDE,
              "start conditions of koravel.l out of the order of RulesCondition");

// ORDER RULES: 112 rules, then flex's default rule, end of buffer and one end
// of input per condition.
constexpr int32_t kRuleCount = ACT_UNMATCHED - 1;
static_assert(KV_GEN_RULE_ACTIONS == kRuleCount, "koravel.l must have 112 rules");
static_assert(YY_NUM_RULES == ACT_UNMATCHED, "the default rule must be number 113");
static_assert(YY_END_OF_BUFFER == ACT_END_OF_BUFFER, "end of buffer must be action 114");
static_assert(YY_STATE_EOF(INITIAL) == ACT_EOF_FIRST && YY_STATE_EOF(S_SKIP_TILDE) == ACT_EOF_LAST,
              "end of input must be actions 115 to 127");

// The jam state and the template threshold follow from the table sizes: the
// accept table has one entry per state and the jam state is its last. (The
// jam base and the class of a NUL are table entries, not constants: a test
// compares them with the literals of flex's match loop.)
constexpr int32_t kStates = static_cast<int32_t>(std::size(yy_accept));
constexpr int32_t kNext = static_cast<int32_t>(std::size(yy_nxt));
static_assert(kStates - 1 == KV_GEN_JAM_STATE, "jam state is not the last state");
static_assert(kStates == KV_GEN_FIRST_TEMPLATE, "templates do not follow the states");
static_assert(std::size(yy_base) == std::size(yy_def) && std::size(yy_nxt) == std::size(yy_chk),
              "parallel tables differ in size");
static_assert(std::size(yy_ec) == 256, "eight-bit scanner expected");
static_assert(std::is_same<std::remove_cv_t<std::remove_reference_t<decltype(yy_nxt[0])>>, int16_t>::value &&
                  std::is_same<std::remove_cv_t<std::remove_reference_t<decltype(yy_accept[0])>>, int16_t>::value,
              "flex chose 32-bit tables: widen ScanTables");

// The dense table is the expansion of these tables (a test compares every
// entry with the walk over them); its flags are ours.
static_assert(KV_DENSE_STATES == kStates, "the dense table has a row per state");
static_assert(KV_DENSE_STATE == SCAN_DENSE_STATE && KV_DENSE_ACCEPTING == SCAN_DENSE_ACCEPTING &&
                  KV_DENSE_FINAL == SCAN_DENSE_FINAL,
              "dense entry layout differs");
static_assert(KV_FAST_RUN == FAST_RUN && KV_FAST_RUN_END == FAST_RUN_END && KV_FAST_BLANK == FAST_BLANK &&
                  KV_FAST_AFTER_BLANK == FAST_AFTER_BLANK && KV_FAST_PUNCT == FAST_PUNCT &&
                  KV_FAST_AFTER_PUNCT == FAST_AFTER_PUNCT,
              "fast path flags differ");
static_assert(KV_SINGLE_CONDITIONS == SC_COUNT && std::size(kvFastOneByte) == SC_COUNT &&
                  SC_COUNT <= SCAN_FAST_CONDITIONS &&
                  KV_SINGLE_ACTION == SCAN_SINGLE_ACTION && ACT_COUNT <= SCAN_SINGLE_ACTION,
              "one-byte tokens: a row per condition, rule numbers in the low byte");
#define KV_FAST_CHECK(i, condition, run, runRule, blank, blankRule, end, endRule)                   \
    static_assert((run) == (runRule) && (blank) == (blankRule) && (end) == (endRule), "fast path " #i \
                  ": rule numbers of " #run ", " #blank " and " #end " differ");
#include "koravel_dense.inc"
#undef KV_FAST_CHECK

ScanTables rulesTables() {
    ScanTables t;
    t.accept = yy_accept;
    t.ec = yy_ec;
    t.meta = yy_meta;
    t.base = yy_base;
    t.def = yy_def;
    t.nxt = yy_nxt;
    t.chk = yy_chk;
    t.jamState = kStates - 1;
    t.jamBase = yy_base[kStates - 1];
    t.firstTemplate = kStates;
    t.nulClass = yy_ec[1];
    t.ruleCount = kRuleCount;
    t.endOfBuffer = ACT_END_OF_BUFFER;
    t.conditionCount = SC_COUNT;
    t.stateCount = kStates;
    t.nextCount = kNext;
    t.dense = kvDenseNext;
    for (ScanFastPath &f : t.fast) f = ScanFastPath{nullptr, 0, 0, 0, nullptr};
    for (int32_t c = 0; c < SC_COUNT; ++c) t.fast[c].oneByte = &kvFastOneByte[c];
#define KV_FAST_CHECK(i, condition, run, runRule, blank, blankRule, end, endRule) \
    t.fast[condition].bytes = kvFastBytes[i];                                     \
    t.fast[condition].runAction = run;                                            \
    t.fast[condition].blankAction = blank;                                        \
    t.fast[condition].punctAction = end;
#include "koravel_dense.inc"
#undef KV_FAST_CHECK
    return t;
}
