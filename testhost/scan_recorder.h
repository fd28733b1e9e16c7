// scan_recorder.h - a ScanDispatch for tests that records every token.
//
// Installed as the engine's dispatch in place of the rule actions, it notes the
// start condition, the action number and the token's bytes of every match,
// consumes the token (inCount) and goes on; an end-of-input action ends the
// yylex call with SCAN_END_INPUT. A test may answer for an action itself
// (push back, change condition, end the call) through onToken. This is the
// way tests observe tokenisation through the real engine and tables.
#ifndef KORAVEL_TESTHOST_SCAN_RECORDER_H
#define KORAVEL_TESTHOST_SCAN_RECORDER_H

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "rules/context.h"

struct ScanToken {
    int32_t condition;  // start condition the token was matched in
    int32_t action;     // action number (rule number, or ACT_EOF_FIRST + condition)
    std::string text;   // the yyleng bytes at yytext
    bool terminated;    // yytext[yyleng] was the NUL the engine puts after a token

    bool operator==(const ScanToken &o) const {
        return condition == o.condition && action == o.action && text == o.text && terminated == o.terminated;
    }
};

inline std::ostream &operator<<(std::ostream &os, const ScanToken &t) {
    os << "{" << t.condition << ", " << t.action << ", \"";
    for (unsigned char c : t.text) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            os << c;
        } else {
            const char *hex = "0123456789ABCDEF";
            os << "\\x" << hex[c >> 4] << hex[c & 15];
        }
    }
    return os << "\"" << (t.terminated ? "" : " unterminated") << "}";
}

// A RulesOutput that records: pass it to yylex (the dispatch finds itself
// through the piece output of the context).
struct ScanRecorder : RulesOutput {
    explicit ScanRecorder(RulesContext *ctx) {
        text = nullptr;
        marks = nullptr;
        ctx->engine->dispatch = &ScanRecorder::record;
    }

    std::vector<ScanToken> tokens;
    // Answers for a token instead of the default (SCAN_CONTINUE, or
    // SCAN_END_INPUT at end of input); it sees the token in the context.
    std::function<int32_t(RulesContext *ctx, int32_t action)> onToken;

    static int32_t record(void *user, int32_t action) {
        auto *ctx = static_cast<RulesContext *>(user);
        auto *self = static_cast<ScanRecorder *>(ctx->piece);
        const char *text = rulesText(ctx);
        int32_t length = rulesLength(ctx);
        self->tokens.push_back({rulesCondition(ctx), action, std::string(text, static_cast<size_t>(length)),
                                text[length] == 0});
        if (self->onToken) return self->onToken(ctx, action);
        if (action >= ACT_EOF_FIRST) return SCAN_END_INPUT;
        ctx->inCount += static_cast<uint32_t>(length);
        return SCAN_CONTINUE;
    }
};

#endif
