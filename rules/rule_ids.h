// rule_ids.h - start conditions and rule/action numbers of the scanner.
//
// ORDER RULES: rule n of rules/koravel.l is action n here; the rule file's
// start conditions are declared in the order of RulesCondition. Both are tied
// to the generated tables by static_asserts in rules/tables.cc.
#ifndef KORAVEL_RULES_RULE_IDS_H
#define KORAVEL_RULES_RULE_IDS_H

#include <cstdint>

#include "scanner/scan.h"

// ORDER START CONDITIONS: yy_start = 1 + 2 x condition.
enum RulesCondition : int32_t {
    SC_TEXT = 0,            // running text with sentence-end detection
    SC_WORDS = 1,           // plain-word scanning
    SC_TEXT_TERM = 2,       // running text, terminator reading mode
    SC_WORDS_TERM = 3,      // plain words, terminator reading mode
    SC_AFTER_END = 4,       // after a sentence-final token
    SC_NEXT_START = 5,      // after the blank that followed it
    SC_WORD_END = 6,        // after punctuation in plain words
    SC_WORD_END_BLANK = 7,  // the same after blanks
    SC_TAG_CODE = 8,        // after a lone ESC
    SC_TAG_KEYWORD = 9,     // after ESC backslash
    SC_TAG_SKIP = 10,       // rest of a keyword command
    SC_SKIP_PLUS = 11,      // verbatim section up to ESC /+
    SC_SKIP_TILDE = 12,     // verbatim section up to ESC /~
    SC_COUNT = 13,
};

// ORDER RULES: action numbers 0 to 127.
enum RulesActionId : int32_t {
    ACT_BACKUP = 0,  // engine: back up to the last accepting state
    ACT_ESC = 1,
    ACT_ESC_BSL = 2,
    ACT_PRN = 3,
    ACT_EMAIL_END = 4,
    ACT_URL_END = 5,
    ACT_TOKEN_END = 6,
    ACT_PUNCT = 7,
    ACT_CODE_E = 8,
    ACT_CODE_C = 9,
    ACT_CODE_SECTION = 10,
    ACT_CODE_WORDS = 11,
    ACT_CODE_QUOTE = 12,
    ACT_CODE_POS = 13,
    ACT_CODE_M = 14,
    ACT_CODE_R = 15,
    ACT_CODE_I = 16,
    ACT_CODE_V = 17,
    ACT_CODE_S = 18,
    ACT_CODE_SPK = 19,
    ACT_CODE_W = 20,
    ACT_CODE_F = 21,
    ACT_CODE_P = 22,
    ACT_CODE_B = 23,
    ACT_CODE_T = 24,
    ACT_CODE_T_LOWER = 25,
    ACT_CODE_T_UPPER = 26,
    ACT_CODE_A = 27,
    ACT_CODE_N = 28,
    ACT_CODE_H = 29,
    ACT_CODE_PP = 30,
    ACT_CODE_OTHER = 31,
    ACT_KW_QUOTE = 32,
    ACT_KW_POS = 33,
    ACT_KW_RATE = 34,
    ACT_KW_PIT = 35,
    ACT_KW_VOL = 36,
    ACT_KW_S = 37,
    ACT_KW_SPK = 38,
    ACT_KW_WAIT = 39,
    ACT_KW_RST = 40,
    ACT_KW_BEEP = 41,
    ACT_KW_TONE = 42,
    ACT_KW_TONE_LOWER = 43,
    ACT_KW_TONE_UPPER = 44,
    ACT_KW_ART = 45,
    ACT_KW_MRK = 46,
    ACT_KW_PAU = 47,
    ACT_KW_PP = 48,
    ACT_KW_SPELL_ON = 49,
    ACT_KW_SPELL_OFF = 50,
    ACT_KW_PRON_ADDR = 51,
    ACT_KW_PRON_STD = 52,
    ACT_KW_CHR_CALM = 53,
    ACT_KW_CHR_COMPUTER = 54,
    ACT_KW_CHR_EXCITED = 55,
    ACT_KW_CHR_LOUD = 56,
    ACT_KW_CHR_MONOTONE = 57,
    ACT_KW_CHR_NOPROSODY = 58,
    ACT_KW_CHR_NORMAL = 59,
    ACT_KW_CHR_SINGING = 60,
    ACT_KW_CHR_WHISPER = 61,
    ACT_KW_CLOSE = 62,
    ACT_KW_OTHER = 63,
    ACT_KW_LINE_END = 64,  // a line feed before no keyword: dropped, counted
    ACT_SKIP_BSL = 65,
    ACT_SKIP_REST = 66,
    ACT_WE_BLANKS = 67,
    ACT_WE_NL = 68,
    ACT_WE_ESC = 69,
    ACT_WE_ESC_BSL = 70,
    ACT_WE_PRN = 71,
    ACT_WE_OTHER = 72,
    ACT_WEB_BLANKS = 73,
    ACT_WEB_NL = 74,
    ACT_WEB_ESC = 75,
    ACT_WEB_ESC_BSL = 76,
    ACT_WEB_PRN = 77,
    ACT_WEB_OTHER = 78,
    ACT_AE_PARA = 79,
    ACT_AE_BLANK = 80,
    ACT_AE_CLOSER = 81,
    ACT_AE_ESC = 82,
    ACT_AE_ESC_BSL = 83,
    ACT_AE_PRN = 84,
    ACT_AE_OTHER = 85,
    ACT_NS_PARA = 86,
    ACT_NS_BLANK = 87,
    ACT_NS_ESC = 88,
    ACT_NS_ESC_BSL = 89,
    ACT_NS_PRN = 90,
    ACT_NS_CAPITAL = 91,
    ACT_NS_DIGIT = 92,
    ACT_NS_OTHER = 93,
    ACT_WORDS_NL = 94,
    ACT_WORDS_TERM_NL = 95,
    ACT_WORDS_RUN = 96,
    ACT_WORDS_BLANK = 97,
    ACT_WORDS_TERM_PUNCT = 98,
    ACT_WORDS_OTHER = 99,
    ACT_PLUS_END = 100,
    ACT_PLUS_BYTE = 101,
    ACT_TILDE_END = 102,
    ACT_TILDE_BYTE = 103,
    ACT_EMAIL = 104,
    ACT_URL = 105,
    ACT_TOKEN = 106,
    ACT_PARA = 107,
    ACT_BLANK = 108,
    ACT_TERM_BLANK = 109,
    ACT_TERM_NL = 110,
    ACT_TERM_PUNCT = 111,
    ACT_CONTROL = 112,
    ACT_UNMATCHED = 113,      // flex's default rule: never matched (nodefault)
    ACT_END_OF_BUFFER = 114,  // engine: refill or end of input
    ACT_EOF_FIRST = 115,      // end of input in condition c is ACT_EOF_FIRST + c
    ACT_EOF_LAST = 127,
    ACT_COUNT = 128,
};

static_assert(ACT_EOF_LAST == ACT_EOF_FIRST + SC_COUNT - 1, "one end-of-input action per condition");
static_assert(ACT_BACKUP == SCAN_ACT_BACKUP && SC_TEXT == SCAN_INITIAL,
              "the engine's back-up action and first condition");

// The tables generated from koravel.l, for the engine (rules/tables.cc).
ScanTables rulesTables();

#endif
