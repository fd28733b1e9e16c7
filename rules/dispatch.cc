// dispatch.cc - runs the action of every rule number, end-of-input
// condition and the default rule.
//
// A switch rather than a table of handlers: a table of function pointers
// would be relocated, writable data in the shared library.
#include "rules/actions.h"
#include "rules/context.h"

int32_t scanRuleDispatch(void *user, int32_t action) {
    ScanContext *ctx = static_cast<ScanContext *>(user);
    ScanOutput *out = ctx->piece;
    // The commonest tokens of running text, each with an action of its own,
    // are tested first: the switch below becomes a tree of comparisons.
    if (action == ACT_TOKEN) return scanTokenAction(ctx, out);
    if (action == ACT_BLANK) return scanBlankAction(ctx, out);
    switch (action) {
    // Commands, and the pronunciation command in every condition.
    case ACT_ESC:
    case ACT_ESC_BSL:
    case ACT_PRN:
    case ACT_CODE_E:
    case ACT_CODE_C:
    case ACT_CODE_SECTION:
    case ACT_CODE_WORDS:
    case ACT_CODE_QUOTE:
    case ACT_CODE_POS:
    case ACT_CODE_M:
    case ACT_CODE_R:
    case ACT_CODE_I:
    case ACT_CODE_V:
    case ACT_CODE_S:
    case ACT_CODE_SPK:
    case ACT_CODE_W:
    case ACT_CODE_F:
    case ACT_CODE_P:
    case ACT_CODE_B:
    case ACT_CODE_T:
    case ACT_CODE_T_LOWER:
    case ACT_CODE_T_UPPER:
    case ACT_CODE_A:
    case ACT_CODE_N:
    case ACT_CODE_H:
    case ACT_CODE_PP:
    case ACT_CODE_OTHER:
    case ACT_KW_QUOTE:
    case ACT_KW_POS:
    case ACT_KW_RATE:
    case ACT_KW_PIT:
    case ACT_KW_VOL:
    case ACT_KW_S:
    case ACT_KW_SPK:
    case ACT_KW_WAIT:
    case ACT_KW_RST:
    case ACT_KW_BEEP:
    case ACT_KW_TONE:
    case ACT_KW_TONE_LOWER:
    case ACT_KW_TONE_UPPER:
    case ACT_KW_ART:
    case ACT_KW_MRK:
    case ACT_KW_PAU:
    case ACT_KW_PP:
    case ACT_KW_SPELL_ON:
    case ACT_KW_SPELL_OFF:
    case ACT_KW_PRON_ADDR:
    case ACT_KW_PRON_STD:
    case ACT_KW_CHR_CALM:
    case ACT_KW_CHR_COMPUTER:
    case ACT_KW_CHR_EXCITED:
    case ACT_KW_CHR_LOUD:
    case ACT_KW_CHR_MONOTONE:
    case ACT_KW_CHR_NOPROSODY:
    case ACT_KW_CHR_NORMAL:
    case ACT_KW_CHR_SINGING:
    case ACT_KW_CHR_WHISPER:
    case ACT_KW_CLOSE:
    case ACT_KW_OTHER:
    case ACT_SKIP_BSL:
    case ACT_SKIP_REST:
    case ACT_WE_ESC:
    case ACT_WE_ESC_BSL:
    case ACT_WE_PRN:
    case ACT_WEB_ESC:
    case ACT_WEB_ESC_BSL:
    case ACT_WEB_PRN:
    case ACT_AE_ESC:
    case ACT_AE_ESC_BSL:
    case ACT_AE_PRN:
    case ACT_NS_ESC:
    case ACT_NS_ESC_BSL:
    case ACT_NS_PRN:
    case ACT_DEFAULT:
        return scanCommandAction(ctx, out, action);
    // Sentence ends, line ends, paragraph breaks and end of input.
    case ACT_EMAIL_END:
    case ACT_URL_END:
    case ACT_TOKEN_END:
    case ACT_PUNCT:
    case ACT_WE_BLANKS:
    case ACT_WE_NL:
    case ACT_WE_OTHER:
    case ACT_WEB_BLANKS:
    case ACT_WEB_NL:
    case ACT_WEB_OTHER:
    case ACT_AE_PARA:
    case ACT_AE_BLANK:
    case ACT_AE_CLOSER:
    case ACT_AE_OTHER:
    case ACT_NS_PARA:
    case ACT_NS_BLANK:
    case ACT_NS_CAPITAL:
    case ACT_NS_DIGIT:
    case ACT_NS_OTHER:
    case ACT_WORDS_TERM_NL:
    case ACT_PARA:
    case ACT_TERM_NL:
    case ACT_EOF_FIRST:
    case ACT_EOF_FIRST + SC_WORDS:
    case ACT_EOF_FIRST + SC_TEXT_TERM:
    case ACT_EOF_FIRST + SC_WORDS_TERM:
    case ACT_EOF_FIRST + SC_AFTER_END:
    case ACT_EOF_FIRST + SC_NEXT_START:
    case ACT_EOF_FIRST + SC_WORD_END:
    case ACT_EOF_FIRST + SC_WORD_END_BLANK:
    case ACT_EOF_FIRST + SC_TAG_CODE:
    case ACT_EOF_FIRST + SC_TAG_KEYWORD:
    case ACT_EOF_FIRST + SC_TAG_SKIP:
    case ACT_EOF_FIRST + SC_SKIP_PLUS:
    case ACT_EOF_LAST:
        return scanSentenceAction(ctx, out, action);
    // Words, addresses, blanks, plain words and verbatim sections.
    case ACT_WORDS_NL:
    case ACT_WORDS_RUN:
    case ACT_WORDS_BLANK:
    case ACT_WORDS_TERM_PUNCT:
    case ACT_WORDS_OTHER:
    case ACT_PLUS_END:
    case ACT_PLUS_BYTE:
    case ACT_TILDE_END:
    case ACT_TILDE_BYTE:
    case ACT_EMAIL:
    case ACT_URL:
    case ACT_TERM_BLANK:
    case ACT_TERM_PUNCT:
    case ACT_CONTROL:
        return scanWordAction(ctx, out, action);
    default:  // the engine's own numbers (back-up, end of buffer), or none
        return SCAN_CONTINUE;
    }
}
