// tokens_test.cc - tokens too long for the module, found on their way to it.
#include "tools/koravel-host/tokens.h"

#include "testhost/fixture.h"

namespace {

using namespace khost;

class HostTokens : public HostTest {};

// What the module gets for input fed in pieces of piece bytes, and the
// dropped tokens as "line:column+length=readAs".
std::string guard(const std::string &input, size_t piece, std::string &dropped) {
    TokenGuard g;
    std::string out;
    for (size_t i = 0; i < input.size(); i += piece)
        tokFeed(g, reinterpret_cast<const uint8_t *>(input.data() + i), std::min(piece, input.size() - i), out);
    tokEnd(g, out);
    dropped.clear();
    for (const TokDropped &d : g.dropped)
        dropped += std::to_string(d.line) + ":" + std::to_string(d.column) + "+" + std::to_string(d.length) + "=" +
                   d.readAs + " ";
    return out;
}

TEST_F(HostTokens, ReportsLongTokensAndCutsLongAddresses) {
    const std::string x300(300, 'x'), q(280, 'q');
    struct Case {
        std::string input;
        std::string out;      // what the module reads
        std::string dropped;  // line:column+length=readAs of each token over the limit
    } cases[] = {
        {"Lisez " + x300 + " lundi.", "Lisez " + x300 + " lundi.", "1:7+300= "},
        {"a\nb " + std::string(256, 'y') + " c", "a\nb " + std::string(256, 'y') + " c", ""},  // at the limit
        {"a\n" + std::string(257, 'y'), "a\n" + std::string(257, 'y'), "2:1+257= "},
        // Sentence punctuation is part of a token; commands, the no-break
        // space and control bytes end it.
        {x300 + ".", x300 + ".", "1:1+301= "},
        {std::string(150, 'x') + "\x1BN12" + std::string(150, 'y'), std::string(150, 'x') + "\x1BN12" + std::string(150, 'y'), ""},
        {std::string(150, 'x') + "\x1B\\PAU=20\\" + std::string(150, 'y'), std::string(150, 'x') + "\x1B\\PAU=20\\" + std::string(150, 'y'), ""},
        {std::string(150, 'x') + "\xA0" + std::string(150, 'y'), std::string(150, 'x') + "\xA0" + std::string(150, 'y'), ""},
        // A web address over the limit: its scheme and domain, and the
        // punctuation that ended it.
        {"Voir https://www.example.com/t?" + q + ". Fin", "Voir https://www.example.com. Fin",
         "1:6+307=https://www.example.com "},
        {"(http://a.fr/" + q + ") et", "(http://a.fr) et", "1:1+294=http://a.fr "},
        {"https://x.fr/" + q + "\x1BN1" + "z", "https://x.fr\x1BN1" "z", "1:1+293=https://x.fr "},
        {"https://x.fr/short.", "https://x.fr/short.", ""},
        {"httpx" + x300, "httpx" + x300, "1:1+305= "},  // no scheme
    };
    for (const Case &c : cases)
        for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
            std::string dropped;
            EXPECT_EQ(c.out, guard(c.input, piece, dropped)) << c.input.substr(0, 40) << " in pieces of " << piece;
            EXPECT_EQ(c.dropped, dropped) << c.input.substr(0, 40);
        }
}

TEST_F(HostTokens, GuardsAWholeTextWithItsSpans) {
    TokenGuard g;
    std::string text = "a https://b.fr/" + std::string(300, 'c') + " d";
    std::vector<BfSpan> spans;
    for (uint64_t i = 0; i < text.size(); ++i) spans.push_back({i * 2, i * 2 + 2});
    tokGuardText(g, text, spans);
    EXPECT_EQ("a https://b.fr d", text);
    ASSERT_EQ(text.size(), spans.size());
    EXPECT_EQ(4u, spans[2].start);              // "h" where it stood
    EXPECT_EQ(2u * 316, spans[15].start);        // "d" too
    uint64_t line, column;
    tokLineColumn("ab\nc\xC3\xA9" "d", 6, line, column);
    EXPECT_EQ(2u, line);
    EXPECT_EQ(3u, column);
}

}  // namespace
