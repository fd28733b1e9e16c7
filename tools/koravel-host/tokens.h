// tokens.h - tokens too long for the module, found on their way to it.
//
// The module reads a token (a run of bytes between blanks, line ends,
// control bytes and commands) of at most TOK_LIMIT bytes; a longer one is
// consumed and gives nothing, without a word. The guard sits between the
// host's input and the module's read service and watches the Windows-1252
// stream: every token over the limit is reported (where it began, how long
// it was), and a web address over the limit (scheme "://" domain, after
// any opening brackets) is handed on as its scheme and domain, followed by
// the punctuation that ended the token, so that the listener hears where
// it leads. Every other byte passes unchanged. Memory is fixed: only a
// token that may still be such an address is held back, up to the limit.
#ifndef KORAVEL_HOST_TOKENS_H
#define KORAVEL_HOST_TOKENS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/koravel-host/bestfit.h"

namespace khost {

constexpr size_t TOK_LIMIT = 256;  // the module's token limit, in bytes

// One token over the limit.
struct TokDropped {
    uint64_t offset = 0;           // where it began in the guard's input stream
    uint64_t line = 1, column = 1; // the same as line and column (1-based, counted in bytes)
    uint64_t length = 0;           // its bytes
    std::string readAs;            // a web address: what was handed on instead; empty otherwise
};

struct TokenGuard {
    std::string held;              // the current token's bytes held back (a possible address)
    bool inToken = false;          // the last byte was a token byte
    bool passing = false;          // the current token's bytes pass as they come
    bool cutting = false;          // the current token is an address cut short: its rest is dropped
    int command = 0;               // in a command: 1 after ESC, 2 in its digits, 3 in a keyword command, 4 after S
    uint64_t length = 0;           // bytes of the current token so far
    std::string tail;              // cutting: the punctuation at the end of what was dropped
    TokDropped current;            // where the current token began
    uint64_t offset = 0;           // input bytes seen
    uint64_t line = 1, column = 0; // the line of the next byte, bytes before it on that line
    std::vector<TokDropped> dropped;  // tokens over the limit, since the caller last took them
    uint64_t count = 0;            // tokens over the limit in all
    uint64_t bytes = 0;            // their bytes
};

// Passes n input bytes through the guard, appending what the module is to
// read to out; origins, when not null, gets for each byte appended the
// input offset it comes from.
void tokFeed(TokenGuard &guard, const uint8_t *bytes, size_t n, std::string &out,
             std::vector<uint64_t> *origins = nullptr);

// The end of the input: hands on what is held and ends the last token.
void tokEnd(TokenGuard &guard, std::string &out, std::vector<uint64_t> *origins = nullptr);

// Guards a whole text at once (an SSML document's): text becomes what the
// module is to read, and spans (one per byte, when not empty) stay in step.
void tokGuardText(TokenGuard &guard, std::string &text, std::vector<BfSpan> &spans);

// Line and column (1-based, columns in characters) of byte offset in UTF-8 text.
void tokLineColumn(const std::string &text, uint64_t offset, uint64_t &line, uint64_t &column);

// The warning for one dropped token, without the place:
// "a token of 300 bytes is longer than the module reads (256): dropped", or
// "... a web address of 300 bytes ...: read as https://www.example.com".
std::string tokDescribe(const TokDropped &dropped);

}  // namespace khost

#endif
