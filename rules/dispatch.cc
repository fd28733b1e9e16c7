// dispatch.cc - what every action number is, as a table, and the dispatch
// that runs it.
//
// One row per action number, in number order: its group, the shape of a
// command action, its flags, the mark it makes and how that mark's value is
// read. The table holds no function pointers (they would be relocated,
// writable data in the shared library); the dispatch switches on the group.
#include <cstdint>
#include <iterator>

#include "base/mark.h"
#include "rules/actions.h"
#include "rules/context.h"
#include "rules/rule_ids.h"

namespace {

// Both pause rows, the one-letter ACT_CODE_H and the keyword ACT_KW_PAU, take their upper bound
// from here and start at 1, so the two spellings keep the same range.
constexpr uint32_t PAUSE_LIMIT = 10000000;  // longest pause a command may ask for

// Each helper below ends here. The defaults describe an action with no command shape, no flags, no
// mark and the range 0 to 0, so a helper names only what differs.
constexpr RulesActionInfo row(int32_t id, uint8_t group, uint8_t shape = CMD_NONE, uint8_t flags = 0,
                             int32_t mark = 0, uint8_t value = VAL_CONST, uint32_t low = 0,
                             uint32_t high = 0, int8_t returnTo = 0) {
    // The initialiser is positional and its order is not that of the parameters: value and
    // returnTo come before mark. Reordering the fields of RulesActionInfo means reordering this
    // line too. The casts narrow silently: an id must fit 16 signed bits, and a mark must fit 8
    // bits, so a mark kind of 256 would be stored as 0.
    return RulesActionInfo{static_cast<int16_t>(id), group, shape, flags, value, returnTo,
                          static_cast<uint8_t>(mark), low, high};
}
// For numbers that run nothing: dispatchByRow falls through to its default case and scanning goes
// on.
constexpr RulesActionInfo none(int32_t id) { return row(id, GROUP_NONE); }
// A word action's function has no say in the result: dispatchByRow answers SCAN_CONTINUE after it.
// An action that has to end a piece itself belongs in the sentence group, whose result is passed
// on.
constexpr RulesActionInfo word(int32_t id, uint8_t flags = 0) { return row(id, GROUP_WORD, CMD_NONE, flags); }
constexpr RulesActionInfo sentence(int32_t id, uint8_t flags = 0) {
    return row(id, GROUP_SENTENCE, CMD_NONE, flags);
}
// An ESC (keyword: ESC backslash) that opens a command returning to returnTo.
constexpr RulesActionInfo opener(int32_t id, int8_t returnTo, uint8_t flags = 0) {
    // The zeros and VAL_CONST are the defaults spelled out, needed only to reach returnTo, the
    // last parameter. An opener's row names no mark.
    return row(id, GROUP_COMMAND, CMD_OPEN, flags, 0, VAL_CONST, 0, 0, returnTo);
}
constexpr RulesActionInfo pronounce(int32_t id) { return row(id, GROUP_COMMAND, CMD_PRONOUNCE); }
// The mark is optional here, as rowsConsistent asks for one only from CMD_MARK and CMD_SETTING
// rows: ACT_CODE_E has none, while ACT_CODE_SECTION names MK_SCAN_MODE.
constexpr RulesActionInfo own(int32_t id, int32_t mark = 0, uint8_t flags = 0) {
    return row(id, GROUP_COMMAND, CMD_OWN, flags, mark);
}
// A one-letter code, or a keyword, that makes its mark from its value (a
// constant value is its own range).
constexpr RulesActionInfo code(int32_t id, int32_t mark, uint8_t value, uint32_t low = 0, uint32_t high = 0,
                              uint8_t flags = 0) {
    // Copying low into high spares constant rows a second number. ACT_KW_CHR_LOUD passes 4 and
    // leaves high at 0; stored as given, that would be the range 4 to 0, which rowsConsistent
    // rejects, so the row holds 4 to 4.
    return row(id, GROUP_COMMAND, CMD_MARK, flags, mark, value, low, value == VAL_CONST ? low : high);
}
constexpr RulesActionInfo keyword(int32_t id, int32_t mark, uint8_t value, uint32_t low = 0,
                                 uint32_t high = 0, uint8_t flags = 0) {
    // The keyword flag is added to the caller's flags rather than replacing them, so ACT_KW_RST
    // keeps its ACTF_RESET. The cast is there because the OR of two bytes is an int.
    return code(id, mark, value, low, high, static_cast<uint8_t>(flags | ACTF_KEYWORD));
}
// Settings come as pairs of rows sharing a mark, told apart by the constant alone: MK_SPELL is 1
// for ACT_KW_SPELL_ON and 0 for ACT_KW_SPELL_OFF.
constexpr RulesActionInfo setting(int32_t id, int32_t mark, uint32_t value) {
    return row(id, GROUP_COMMAND, CMD_SETTING, ACTF_KEYWORD, mark, VAL_CONST, value, value);
}

// Used as returnTo by the two openers of running text, where the other openers name the scanner
// condition to go back to.
constexpr int8_t RUNNING = RULES_RETURN_RUNNING;
constexpr uint8_t KEYWORD = ACTF_KEYWORD;
constexpr uint8_t WRITES = ACTF_WRITES;

// ORDER RULES: row n is action n.
constexpr RulesActionInfo kActions[] = {
    none(ACT_BACKUP),
    opener(ACT_ESC, RUNNING),
    opener(ACT_ESC_BSL, RUNNING, ACTF_KEYWORD | ACTF_STRETCH),
    pronounce(ACT_PRN),
    sentence(ACT_EMAIL_END, WRITES),
    sentence(ACT_URL_END, WRITES),
    sentence(ACT_TOKEN_END, WRITES),
    sentence(ACT_PUNCT, WRITES),
    own(ACT_CODE_E),
    own(ACT_CODE_C),
    own(ACT_CODE_SECTION, MK_SCAN_MODE),
    own(ACT_CODE_WORDS, MK_SCAN_MODE),
    code(ACT_CODE_QUOTE, MK_QUOTE, VAL_CONST, 0),
    code(ACT_CODE_POS, MK_POS, VAL_BYTE),
    own(ACT_CODE_M, MK_READ_MODE),
    code(ACT_CODE_R, MK_RATE, VAL_NUMBER, 1, 9),
    code(ACT_CODE_I, MK_PIT, VAL_NUMBER, 1, 9),
    code(ACT_CODE_V, MK_VOL, VAL_NUMBER, 1, 9),
    code(ACT_CODE_S, MK_S, VAL_NUMBER, 1, 9),
    code(ACT_CODE_SPK, MK_SPK, VAL_SPEAKER, 1, 9),
    code(ACT_CODE_W, MK_WAIT, VAL_NUMBER, 0, 9),
    code(ACT_CODE_F, MK_RST, VAL_CONST, 0, 0, ACTF_RESET),
    code(ACT_CODE_P, MK_P, VAL_NUMBER, 1, 9),
    code(ACT_CODE_B, MK_BEEP, VAL_NUMBER, 0, 9),
    code(ACT_CODE_T, MK_TONE, VAL_NUMBER, 0, 9),
    code(ACT_CODE_T_LOWER, MK_TONE, VAL_HEX, 10, 15),
    code(ACT_CODE_T_UPPER, MK_TONE, VAL_HEX, 10, 15),
    code(ACT_CODE_A, MK_ART, VAL_BYTE),
    code(ACT_CODE_N, MK_MRK, VAL_NUMBER, 0, UINT32_MAX),
    code(ACT_CODE_H, MK_PAU, VAL_NUMBER, 1, PAUSE_LIMIT),
    own(ACT_CODE_PP, MK_PP),
    own(ACT_CODE_OTHER),
    keyword(ACT_KW_QUOTE, MK_QUOTE, VAL_CONST, 0),
    keyword(ACT_KW_POS, MK_POS, VAL_BYTE),
    keyword(ACT_KW_RATE, MK_RATE, VAL_NUMBER, 1, 9),
    keyword(ACT_KW_PIT, MK_PIT, VAL_NUMBER, 1, 9),
    keyword(ACT_KW_VOL, MK_VOL, VAL_NUMBER, 1, 9),
    keyword(ACT_KW_S, MK_S, VAL_NUMBER, 1, 9),
    keyword(ACT_KW_SPK, MK_SPK, VAL_SPEAKER, 1, 9),
    keyword(ACT_KW_WAIT, MK_WAIT, VAL_NUMBER, 0, 9),
    keyword(ACT_KW_RST, MK_RST, VAL_CONST, 0, 0, ACTF_RESET),
    keyword(ACT_KW_BEEP, MK_BEEP, VAL_NUMBER, 0, 9),
    keyword(ACT_KW_TONE, MK_TONE, VAL_NUMBER, 0, 9),
    keyword(ACT_KW_TONE_LOWER, MK_TONE, VAL_HEX, 10, 15),
    keyword(ACT_KW_TONE_UPPER, MK_TONE, VAL_HEX, 10, 15),
    keyword(ACT_KW_ART, MK_ART, VAL_BYTE),
    keyword(ACT_KW_MRK, MK_MRK, VAL_NUMBER, 0, UINT32_MAX),
    keyword(ACT_KW_PAU, MK_PAU, VAL_NUMBER, 1, PAUSE_LIMIT),
    own(ACT_KW_PP, MK_PP, KEYWORD),
    setting(ACT_KW_SPELL_ON, MK_SPELL, 1),
    setting(ACT_KW_SPELL_OFF, MK_SPELL, 0),
    setting(ACT_KW_PRON_ADDR, MK_PRON, 1),
    setting(ACT_KW_PRON_STD, MK_PRON, 0),
    keyword(ACT_KW_CHR_CALM, MK_CHR, VAL_CONST, 1),
    keyword(ACT_KW_CHR_COMPUTER, MK_CHR, VAL_CONST, 2),
    keyword(ACT_KW_CHR_EXCITED, MK_CHR, VAL_CONST, 3),
    keyword(ACT_KW_CHR_LOUD, MK_CHR, VAL_CONST, 4),
    keyword(ACT_KW_CHR_MONOTONE, MK_CHR, VAL_CONST, 5),
    keyword(ACT_KW_CHR_NOPROSODY, MK_CHR, VAL_CONST, 6),
    keyword(ACT_KW_CHR_NORMAL, MK_CHR, VAL_CONST, 0),
    keyword(ACT_KW_CHR_SINGING, MK_CHR, VAL_CONST, 7),
    keyword(ACT_KW_CHR_WHISPER, MK_CHR, VAL_CONST, 8),
    own(ACT_KW_CLOSE, 0, KEYWORD),
    own(ACT_KW_OTHER, 0, KEYWORD),
    own(ACT_KW_LINE_END, 0, KEYWORD),
    own(ACT_SKIP_BSL, 0, KEYWORD),
    own(ACT_SKIP_REST, 0, KEYWORD),
    sentence(ACT_WE_BLANKS),
    sentence(ACT_WE_NL),
    opener(ACT_WE_ESC, SC_WORD_END),
    opener(ACT_WE_ESC_BSL, SC_WORD_END, KEYWORD),
    pronounce(ACT_WE_PRN),
    sentence(ACT_WE_OTHER),
    sentence(ACT_WEB_BLANKS),
    sentence(ACT_WEB_NL),
    opener(ACT_WEB_ESC, SC_WORD_END_BLANK),
    opener(ACT_WEB_ESC_BSL, SC_WORD_END_BLANK, KEYWORD),
    pronounce(ACT_WEB_PRN),
    sentence(ACT_WEB_OTHER),
    sentence(ACT_AE_PARA),
    sentence(ACT_AE_BLANK),
    sentence(ACT_AE_CLOSER),
    opener(ACT_AE_ESC, SC_AFTER_END),
    opener(ACT_AE_ESC_BSL, SC_AFTER_END, KEYWORD),
    pronounce(ACT_AE_PRN),
    sentence(ACT_AE_OTHER),
    sentence(ACT_NS_PARA),
    sentence(ACT_NS_BLANK),
    opener(ACT_NS_ESC, SC_NEXT_START),
    opener(ACT_NS_ESC_BSL, SC_NEXT_START, KEYWORD),
    pronounce(ACT_NS_PRN),
    sentence(ACT_NS_CAPITAL),
    sentence(ACT_NS_DIGIT),
    sentence(ACT_NS_OTHER),
    word(ACT_WORDS_NL),
    sentence(ACT_WORDS_TERM_NL),
    word(ACT_WORDS_RUN, WRITES),
    word(ACT_WORDS_BLANK, WRITES),
    word(ACT_WORDS_TERM_PUNCT, WRITES),
    word(ACT_WORDS_OTHER),
    word(ACT_PLUS_END),
    word(ACT_PLUS_BYTE, WRITES),
    word(ACT_TILDE_END),
    word(ACT_TILDE_BYTE, WRITES),
    word(ACT_EMAIL, WRITES),
    word(ACT_URL, WRITES),
    word(ACT_TOKEN, WRITES),
    sentence(ACT_PARA),
    word(ACT_BLANK, WRITES),
    word(ACT_TERM_BLANK, WRITES),
    sentence(ACT_TERM_NL),
    word(ACT_TERM_PUNCT, WRITES),
    word(ACT_CONTROL),
    none(ACT_UNMATCHED),
    none(ACT_END_OF_BUFFER),
    sentence(ACT_EOF_FIRST + SC_TEXT),
    sentence(ACT_EOF_FIRST + SC_WORDS),
    sentence(ACT_EOF_FIRST + SC_TEXT_TERM),
    sentence(ACT_EOF_FIRST + SC_WORDS_TERM),
    sentence(ACT_EOF_FIRST + SC_AFTER_END),
    sentence(ACT_EOF_FIRST + SC_NEXT_START),
    sentence(ACT_EOF_FIRST + SC_WORD_END),
    sentence(ACT_EOF_FIRST + SC_WORD_END_BLANK),
    sentence(ACT_EOF_FIRST + SC_TAG_CODE),
    sentence(ACT_EOF_FIRST + SC_TAG_KEYWORD),
    sentence(ACT_EOF_FIRST + SC_TAG_SKIP),
    sentence(ACT_EOF_FIRST + SC_SKIP_PLUS),
    sentence(ACT_EOF_FIRST + SC_SKIP_TILDE),
};

// The loop in rowsInOrder stops at ACT_COUNT, so surplus rows at the end would go unseen by it;
// this check catches them.
static_assert(std::size(kActions) == ACT_COUNT, "one row per action number");

// dispatchByRow indexes the table by action number without comparing ids, so a misplaced row would
// lend its group and flags to another action. The end-of-input rows are numbered ACT_EOF_FIRST
// plus a condition, so renumbering the SC_ conditions also means reordering those rows, or the
// build stops here.
constexpr bool rowsInOrder() {
    for (int32_t i = 0; i < ACT_COUNT; ++i)
        if (kActions[i].id != i) return false;
    return true;
}
static_assert(rowsInOrder(), "row n of the action table must be action n");

constexpr bool rowsConsistent() {
    for (const RulesActionInfo &a : kActions) {
        bool command = a.group == GROUP_COMMAND;
        // The comparison works both ways: a command without a shape fails, and so does a word or
        // sentence row that has one.
        if (command != (a.shape != CMD_NONE)) return false;
        // Mark 0 stands for no mark, and a range with low above high would admit no value. A range
        // of one value, such as 1 to 1 for a setting, passes.
        if ((a.shape == CMD_MARK || a.shape == CMD_SETTING) && (a.mark == 0 || a.low > a.high)) return false;
        if ((a.flags & ACTF_KEYWORD) && !command) return false;
        // dispatchByRow acts on this flag before it looks at the group, so on a command row a full
        // piece could make it return before the command had run.
        if ((a.flags & ACTF_WRITES) && a.group != GROUP_WORD && a.group != GROUP_SENTENCE) return false;
    }
    return true;
}
static_assert(rowsConsistent(), "a command row has a shape, a mark row a mark and a range");
// rulesDispatch picks these two by number and never reads their rows. Changing a row's group would
// therefore not change what runs, and this check keeps table and switch in agreement.
static_assert(kActions[ACT_TOKEN].group == GROUP_WORD && kActions[ACT_BLANK].group == GROUP_WORD,
              "the fast path runs word actions");
// True for a sentence action that dispatchByRow would run without calling rulesPieceFull, so
// calling its function directly leaves out no step.
constexpr bool waitsWithoutWriting(int32_t id) {
    return kActions[id].group == GROUP_SENTENCE && !(kActions[id].flags & ACTF_WRITES);
}
static_assert(kActions[ACT_TOKEN_END].group == GROUP_SENTENCE && (kActions[ACT_TOKEN_END].flags & ACTF_WRITES),
              "a word ending a sentence writes: its function checks for a full piece");
static_assert(waitsWithoutWriting(ACT_AE_BLANK) && waitsWithoutWriting(ACT_NS_BLANK) &&
                  waitsWithoutWriting(ACT_NS_CAPITAL) && waitsWithoutWriting(ACT_NS_OTHER),
              "the tokens after a suspected end go to their functions with no piece check");

// The actions not taken straight to their functions: kept out of line, so
// that the common ones pass through the dispatch without saving registers.
[[gnu::noinline]] int32_t dispatchByRow(RulesContext *ctx, RulesOutput *out, int32_t action) {
    // The unsigned comparison covers both ends at once: -1 becomes 4294967295, which is above
    // ACT_COUNT, so a negative number is ignored like one that is too large and never indexes the
    // table.
    if (static_cast<uint32_t>(action) >= static_cast<uint32_t>(ACT_COUNT)) return SCAN_CONTINUE;
    const RulesActionInfo &info = kActions[action];
    // This comes before the action, while the token is still unwritten. Any result but
    // SCAN_CONTINUE goes straight back to the caller and the action does not run for this match.
    if (info.flags & ACTF_WRITES)
        if (int32_t r = rulesPieceFull(ctx, out); r != SCAN_CONTINUE) return r;
    switch (info.group) {
    case GROUP_WORD: rulesWordAction(ctx, action); return SCAN_CONTINUE;
    case GROUP_SENTENCE: return rulesSentenceAction(ctx, out, action);
    // Only commands are handed their row: the one function serves all the shapes and needs the
    // row's mark, range and returnTo to tell its actions apart.
    case GROUP_COMMAND: return rulesCommandAction(ctx, out, action, info);
    default: return SCAN_CONTINUE;  // the engine's own numbers, flex's default rule
    }
}

}  // namespace

// The user pointer must be the RulesContext of the running scan, with piece set to the output that
// a finished piece is to be handed over in; neither is checked here.
int32_t rulesDispatch(void *user, int32_t action) {
    RulesContext *ctx = static_cast<RulesContext *>(user);
    RulesOutput *out = ctx->piece;
    // The commonest tokens of running text, each with an action of its own
    // (which hands a full piece over itself, the words ending a sentence
    // too), and those that follow a suspected end (which write nothing) go
    // straight to their functions.
    switch (action) {
    // A case added to this switch bypasses the row's ACTF_WRITES check. Its function must then
    // check for a full piece itself or write nothing, and the static_asserts above should gain the
    // new number.
    case ACT_TOKEN: return rulesTokenAction(ctx, out);
    case ACT_BLANK: return rulesBlankAction(ctx, out);
    case ACT_TOKEN_END: return rulesTokenEndAction(ctx, out);
    case ACT_AE_BLANK: return rulesAfterEndBlank(ctx);
    case ACT_NS_BLANK: return rulesNextStartBlank(ctx);
    case ACT_NS_CAPITAL: return rulesNextStartCapital(ctx, out);
    case ACT_NS_OTHER: return rulesNextStartOther(ctx, out);
    default: return dispatchByRow(ctx, out, action);
    }
}
