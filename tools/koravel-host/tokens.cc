// tokens.cc - the guard against tokens the module drops for their length.
#include "tools/koravel-host/tokens.h"

#include <cstring>

namespace khost {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kTailLimit = 8;  // punctuation kept after a cut address

// Bytes that end a token for the module: blanks, line ends, control bytes
// (those it drops, the unassigned ones among them) and ESC.
constexpr bool isTokenEnd(unsigned b) {
    if (b == ' ' || b == '\t' || b == 0xA0 || b == '\n' || b == '\r' || b == 0x0B || b == 0x0C) return true;
    if (b <= 0x08 || (b >= 0x0E && b <= 0x1F) || b == 0x7F) return true;  // ESC 0x1B among them
    return b == 0x81 || (b >= 0x8D && b <= 0x90) || b == 0x9D || b == 0x9E;
}

struct TokenEnds {
    bool at[256];
    constexpr TokenEnds() : at() {
        for (unsigned b = 0; b < 256; ++b) at[b] = isTokenEnd(b);
    }
};
constexpr TokenEnds kTokenEnds;  // the same as a table: one look-up per byte

bool endsToken(uint8_t b) { return kTokenEnds.at[b]; }

// Opening brackets and quotes that may stand before an address.
bool isOpener(uint8_t b) {
    return b == '(' || b == '<' || b == '[' || b == '"' || b == '\'' || b == 0xAB || b == 0x93 || b == 0x91;
}

// Sentence punctuation and closers: what an address token may end with.
bool isEnding(uint8_t b) {
    return std::strchr("!.:;?,\"')]>`", b) || b == 0x82 || b == 0x84 || b == 0x92 || b == 0x94 || b == 0x9B ||
           b == 0xBB;
}

bool isDomainByte(uint8_t b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' || b == '-';
}

struct Scheme {
    const char *text;
    size_t length;
};
constexpr Scheme kSchemes[] = {{"file://", 7}, {"ftp://", 6},   {"gopher://", 9},
                               {"http://", 7}, {"https://", 8}, {"telnet://", 9}};

// Where the scheme of held begins (after its openers), and 1 when held is
// the start of "scheme://", 2 when it has one, 0 when it cannot be an address.
int addressState(const std::string &held, size_t &begin) {
    begin = 0;
    while (begin < held.size() && isOpener(static_cast<uint8_t>(held[begin]))) ++begin;
    const char *rest = held.data() + begin;
    size_t n = held.size() - begin;
    if (n == 0) return 1;
    for (const Scheme &scheme : kSchemes) {
        size_t k = scheme.length;
        if (std::memcmp(rest, scheme.text, n < k ? n : k) == 0) return n < k ? 1 : 2;
    }
    return 0;
}

// Appends bytes that stood at origin onwards.
void emit(std::string &out, std::vector<uint64_t> *origins, const std::string &bytes, uint64_t origin) {
    out += bytes;
    if (origins)
        for (size_t i = 0; i < bytes.size(); ++i) origins->push_back(origin + i);
}

void endToken(TokenGuard &g, std::string &out, std::vector<uint64_t> *origins) {
    if (!g.inToken) return;
    g.inToken = false;
    if (!g.held.empty()) emit(out, origins, g.held, g.current.offset);
    g.held.clear();
    if (g.cutting) emit(out, origins, g.tail, g.offset - g.tail.size());
    if (g.length > TOK_LIMIT) {
        g.current.length = g.length;
        g.dropped.push_back(g.current);
        ++g.count;
        g.bytes += g.length;
    }
}

void startToken(TokenGuard &g) {
    g.inToken = true;
    g.passing = g.cutting = false;
    g.length = 0;
    g.tail.clear();
    g.current = TokDropped();
    g.current.offset = g.offset;
    g.current.line = g.line;
    g.current.column = g.column + 1;
}

// A token byte that does not simply pass: held while the token may still
// be an address, dropped from an address cut short. What is held goes on
// once the token can be no address.
void holdByte(TokenGuard &g, uint8_t b, std::string &out, std::vector<uint64_t> *origins) {
    ++g.length;
    if (g.cutting) {
        if (!isEnding(b)) g.tail.clear();
        else if (g.tail.size() < kTailLimit) g.tail += static_cast<char>(b);
        return;
    }
    g.held += static_cast<char>(b);
    size_t begin = 0;
    int state = addressState(g.held, begin);
    if (state == 0 || (g.held.size() > TOK_LIMIT && state == 1)) {
        // No address: what is held and the rest of the token pass.
        emit(out, origins, g.held, g.current.offset);
        g.held.clear();
        g.passing = true;
    } else if (g.held.size() > TOK_LIMIT) {
        // An address too long: its openers, scheme and domain instead.
        size_t end = g.held.find("://", begin) + 3;
        while (end < g.held.size() && isDomainByte(static_cast<uint8_t>(g.held[end]))) ++end;
        while (end > begin && g.held[end - 1] == '.') --end;
        g.current.readAs = g.held.substr(begin, end - begin);
        emit(out, origins, g.held.substr(0, end), g.current.offset);
        g.held.clear();
        g.cutting = true;
    }
}

}  // namespace

void tokFeed(TokenGuard &g, const uint8_t *bytes, size_t n, std::string &out, std::vector<uint64_t> *origins) {
    // Bytes that pass unchanged are appended a run at a time: [pass, i).
    size_t pass = 0;
    uint64_t passOffset = g.offset;
    auto flush = [&](size_t upto) {
        out.append(reinterpret_cast<const char *>(bytes + pass), upto - pass);
        if (origins)
            for (size_t k = pass; k < upto; ++k) origins->push_back(passOffset + (k - pass));
    };
    for (size_t i = 0; i < n; ++i, ++g.offset) {
        if (g.command == 0 && !g.inToken) {
            // Between tokens: every byte up to the last token end before an
            // ESC or a run of bytes over the limit passes as it is, with no
            // token of it over the limit. Only the place is kept up to date.
            // (Written without branches on the bytes, which alternate.)
            size_t last = n, run = 0, lines = 0, lastLine = n;
            for (size_t j = i; j < n; ++j) {
                uint8_t c = bytes[j];
                if (c == kEsc) break;
                bool end = endsToken(c), line = c == '\n';
                run = end ? 0 : run + 1;
                if (run > TOK_LIMIT) break;
                last = end ? j : last;
                lines += line;
                lastLine = line ? j : lastLine;
            }
            if (last != n) {
                g.line += lines;
                g.column = lines ? last - lastLine : g.column + (last + 1 - i);
                g.offset += last - i;
                i = last;
                continue;
            }
        }
        uint8_t b = bytes[i];
        if (g.command == 0 && g.inToken && g.passing && !endsToken(b)) {
            // The rest of a token that passes, at once: the common case.
            size_t j = i + 1;
            while (j < n && !endsToken(bytes[j])) ++j;
            g.length += j - i;
            g.column += j - i;
            g.offset += j - i - 1;
            i = j - 1;
            continue;
        }
        // Commands pass and end the token before them: ESC and its code (a
        // speaker's letter, digits), or a keyword command to its backslash.
        if (g.command == 3) {
            if (b == '\\') g.command = 0;
        } else if (g.command == 1) {
            g.command = b == '\\' ? 3 : b == 'S' ? 4 : 2;
        } else if (g.command == 4 && (b == 'F' || b == 'M')) {
            g.command = 2;
        } else if (g.command >= 2 && b >= '0' && b <= '9') {
            g.command = 2;
        } else {
            g.command = 0;
            if (b == kEsc || endsToken(b)) {
                if (g.inToken && (!g.held.empty() || g.cutting)) {
                    flush(i);
                    pass = i;
                    passOffset = g.offset;
                }
                endToken(g, out, origins);
                if (b == kEsc) g.command = 1;
            } else {
                if (!g.inToken) startToken(g);
                if (g.held.empty() && !g.cutting && b != 'f' && b != 'g' && b != 'h' && b != 't' && !isOpener(b)) {
                    // A token that no address begins like passes.
                    ++g.length;
                    g.passing = true;
                } else {
                    flush(i);
                    holdByte(g, b, out, origins);
                    pass = i + 1;
                    passOffset = g.offset + 1;
                }
            }
        }
        if (b == '\n') {
            ++g.line;
            g.column = 0;
        } else {
            ++g.column;
        }
    }
    flush(n);
}

void tokEnd(TokenGuard &g, std::string &out, std::vector<uint64_t> *origins) { endToken(g, out, origins); }

void tokGuardText(TokenGuard &g, std::string &text, std::vector<BfSpan> &spans) {
    std::string out;
    std::vector<uint64_t> origins;
    tokFeed(g, reinterpret_cast<const uint8_t *>(text.data()), text.size(), out, &origins);
    tokEnd(g, out, &origins);
    if (out == text) return;
    if (!spans.empty()) {
        std::vector<BfSpan> moved;
        moved.reserve(out.size());
        for (uint64_t origin : origins) moved.push_back(spans[origin < spans.size() ? origin : spans.size() - 1]);
        spans.swap(moved);
    }
    text.swap(out);
}

void tokLineColumn(const std::string &text, uint64_t offset, uint64_t &line, uint64_t &column) {
    line = 1;
    column = 1;
    for (uint64_t i = 0; i < offset && i < text.size(); ++i) {
        auto b = static_cast<uint8_t>(text[i]);
        if (b == '\n') {
            ++line;
            column = 1;
        } else if ((b & 0xC0) != 0x80) {
            ++column;
        }
    }
}

std::string tokDescribe(const TokDropped &d) {
    std::string what = d.readAs.empty() ? "a token" : "a web address";
    std::string text = what + " of " + std::to_string(d.length) + " bytes is longer than the module reads (" +
                       std::to_string(TOK_LIMIT) + "): ";
    return text + (d.readAs.empty() ? "dropped" : "read as " + d.readAs);
}

}  // namespace khost
