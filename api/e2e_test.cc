// e2e_test.cc - texts driven from the first request to -5 through the
// exported interface, over the in-memory host.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testhost/session.h"
#include "lexicon/chclass.h"
#include "lexicon/lex.h"
#include "testhost/fixture.h"

namespace {

using E2eTest = HostTest;

const std::string ESC = "\x1b";
const std::string SPELL_ON = ESC + "\\SPELL=ON\\";
const std::string SPELL_OFF = ESC + "\\SPELL=OFF\\";
const std::string SPELL_SWITCH = " \x0FS ";

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

std::string without(std::string text, const std::string &what) {
    for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
    return text;
}

// The host form of the bytes a spelled name can hold: ASCII stays, the
// accented letters of French names take their host codes.
std::string hostForm(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
        case 0xE9: out += '\x82'; break;  // é
        case 0xE8: out += '\x8A'; break;  // è
        case 0xEA: out += '\x88'; break;  // ê
        case 0xE0: out += '\x85'; break;  // à
        case 0xE7: out += '\x87'; break;  // ç
        default:
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "unexpected byte in a name: " << int(c);
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string spelled(const std::string &s) { return e2eSpelled(s); }

TEST_F(E2eTest, TypicalRequest) {
    host.setLookupEnabled(false);
    host.feed("Il part. Elle reste.");
    E2eSession s(host);
    EXPECT_EQ("0 \"Il part.\" [0:1] M 0+9 0+8 00000101\n"
              "0 \"Elle reste.\" [0:1] M 9+11 8+11 00000101\n"
              "-5\n",
              e2eTable(s.run()));
}

// Between pieces the module keeps a block for its marks; at the text end it
// gives it back (what it keeps for the next text is far smaller).
TEST_F(E2eTest, TextEndGivesTheMarkBlockBack) {
    host.setLookupEnabled(false);
    host.feed(repeat("Il part, dit-elle. Elle reste. ", 40));
    E2eSession s(host);
    size_t before = host.liveBytes();
    std::vector<E2eMessage> got = s.run();
    ASSERT_EQ(KV_E_TEXT_END, got.back().result);
    EXPECT_GT(got.size(), 40u);
    host.freeAttached(&s.block);  // what the last message left with the host
    host.freeItems();
    EXPECT_LT(host.liveBytes() - before, size_t{HOST_CELLS_PER_BLOCK} * HOST_CELL_SIZE);
}

TEST_F(E2eTest, FirstRequestWithoutInputGivesBuffersBack) {
    host.feed("Il part.");
    host.notNow = 1;
    E2eSession s(host);
    OutputItem *items = reinterpret_cast<OutputItem *>(&s.block);
    EXPECT_EQ(KV_E_NOT_YET, stdGetMessage(s.handle(), &s.block, &items));
    EXPECT_EQ(nullptr, items);
    EXPECT_EQ(0, s.block.used);
    for (const MessageEntry &e : s.block.entries) {
        EXPECT_EQ(nullptr, e.data);
        EXPECT_EQ(0u, e.size);
    }
    EXPECT_EQ("0 \"Il part.\" [0:1] M 0+8 0+8 00000101\n-5\n", e2eTable(s.run()));
    EXPECT_EQ(2, s.block.used);
}

TEST_F(E2eTest, UnusableBlocksFailTheRequestOnly) {
    host.feed("Il part.");
    E2eSession s(host);
    s.block.slots = 1;
    OutputItem *items = nullptr;
    EXPECT_EQ(KV_E_FAILED, stdGetMessage(s.handle(), &s.block, &items));
    s.block.slots = 2;
    std::vector<uint8_t> text(MSG_BUFFER_SIZE - 1);
    s.block.entries[0].data = text.data();
    s.block.entries[0].size = MSG_BUFFER_SIZE - 1;
    EXPECT_EQ(KV_E_FAILED, stdGetMessage(s.handle(), &s.block, &items));
    EXPECT_EQ(0, s.block.used);
    // A host buffer of the full size is used, and only the other is attached.
    std::vector<uint8_t> full(MSG_BUFFER_SIZE);
    s.block.entries[0].data = full.data();
    EXPECT_EQ("0 \"Il part.\" [0:1] M 0+8 0+8 00000101\n-5\n", e2eTable(s.run()));
    EXPECT_EQ(1, s.block.used);
    EXPECT_EQ("Il part.", std::string(reinterpret_cast<char *>(full.data()), 8));
    s.block.entries[0].data = nullptr;
}

TEST_F(E2eTest, FinalItemsWithoutTextEndTheTextNext) {
    host.dict["zut"] = "";  // a word that the dictionary makes silent
    host.feed("zut");
    E2eSession s(host);
    ASSERT_EQ(0, s.command("Ms 65535"));
    std::vector<E2eMessage> got = s.run();
    ASSERT_EQ(2u, got.size()) << e2eTable(got);
    EXPECT_EQ(KV_OK, got[0].result);
    EXPECT_EQ("", got[0].text);
    ASSERT_FALSE(got[0].items.empty());
    EXPECT_EQ(IT_WORD, got[0].items[0].type);
    EXPECT_EQ(0, s.block.used) << "buffers attached for a message without text go back";
    EXPECT_EQ(KV_E_TEXT_END, got[1].result);
}

// An empty piece (an over-long token that writes nothing) ended the text
// and threw away the input after it.
TEST_F(E2eTest, EmptyPieceInsideTheTextKeepsWhatFollows) {
    host.feed("Il part. " + std::string(300, 'A') + ". Elle reste.");
    E2eSession s(host);
    std::vector<E2eMessage> got = s.run();
    ASSERT_GE(got.size(), 3u) << e2eTable(got);
    EXPECT_EQ("Il part.", got.front().text);
    EXPECT_EQ("Elle reste.", got[got.size() - 2].text);
    EXPECT_EQ(KV_E_TEXT_END, got.back().result);
}

// A refused allocation anywhere in the pipeline was reported as the end
// of the text, and the rest of the input was lost.
TEST_F(E2eTest, RefusedMemoryIsNeverTheEndOfTheText) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Voici la phrase " + std::to_string(i) + ", assez longue. ";
    host.readSize = 64;
    for (long k = 1; k < 400; k += 3) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        host.input = text;
        host.readOffset = 0;
        host.failAt = static_cast<long>(host.allocations()) + k;
        E2eSession s(host);
        if (s.handle() <= 0) continue;  // the open itself was refused
        bool failed = false;
        for (int i = 0; i < 2000; ++i) {
            E2eMessage m = s.request();
            if (m.result == KV_E_FAILED) failed = true;
            if (m.result == KV_E_TEXT_END) {
                EXPECT_EQ(text.size(), host.readOffset) << "the text ended before its input";
                break;
            }
            ASSERT_TRUE(m.result == KV_OK || m.result == KV_E_FAILED) << m.result;
        }
        s.close();
        EXPECT_EQ(0u, host.outstanding());
        if (!failed && host.failAt > static_cast<long>(host.allocations())) break;  // past the last allocation
    }
}

TEST_F(E2eTest, SpelledRegionsReachTheHostSpelled) {
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> present;  // host text that must appear, in order
    };
    const Case cases[] = {
        {"plain region", "le " + SPELL_ON + "ab" + SPELL_OFF + " cd.",
         {"le", hostForm(spelled("ab")), "cd."}},
        {"upper case alike", SPELL_ON + "AB" + SPELL_OFF + " ab.", {hostForm(spelled("ab")), "ab."}},
        {"plain-word section inside", SPELL_ON + "ab " + ESC + "/cd " + ESC + "/ef" + SPELL_OFF + " gh.",
         {hostForm(spelled("ab")), "cd", hostForm(spelled("ef")), "gh."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.input = c.input;
        host.readOffset = 0;
        E2eSession s(host);
        std::vector<E2eMessage> got = s.run();
        std::string all = e2eAllText(got);
        size_t at = 0;
        for (const std::string &p : c.present) {
            size_t found = all.find(p, at);
            EXPECT_NE(std::string::npos, found) << e2eBytes(p) << " in " << e2eTable(got);
            if (found != std::string::npos) at = found + p.size();
        }
        EXPECT_EQ(occurrences(all, "\x0FS") % 2, 0u) << "spelling switches balanced";
        EXPECT_EQ(KV_E_TEXT_END, got.back().result);
    }
}

// Spelling a long region grew the pending text past 16-bit positions.
TEST_F(E2eTest, LongSpelledRegionArrivesWholeAndInOrder) {
    std::string words = repeat("abcd ", 1250);
    host.feed(SPELL_ON + words);
    E2eSession s(host);
    std::vector<E2eMessage> got = s.run(20000);
    ASSERT_EQ(KV_E_TEXT_END, got.back().result);
    std::string spoken;
    for (const E2eMessage &m : got) {
        EXPECT_LT(m.text.size(), static_cast<size_t>(MSG_BUFFER_SIZE));
        spoken += without(m.text, SPELL_SWITCH);
    }
    std::string expected = hostForm(spelled(words.substr(0, words.size() - 1)));
    ASSERT_GE(spoken.size(), expected.size());
    EXPECT_EQ(expected, spoken.substr(0, expected.size()));
    // the final blank, spelled or not, may follow
    std::string rest = without(spoken.substr(expected.size()), " ");
    EXPECT_TRUE(rest.empty() || rest == without(hostForm(spelled(" ")), " ")) << e2eBytes(rest);
}

// A message whose converted text outgrew the message buffer was cut
// short and its rest lost.
TEST_F(E2eTest, GrowingConversionsArriveWhole) {
    const std::string sz = "b\x8Ata";  // the host form of one sharp s
    struct Case {
        const char *name;
        std::string input;
        std::string unit;  // host bytes of one converted character
        size_t count;      // how many must arrive
    };
    const Case cases[] = {
        {"sharp s in words", repeat("\xDF\xDF\xDF ", 300), sz, 900},
        {"euro signs", repeat("\x80\x80\x80\x80\x80 ", 200), "EUR", 1000},
        {"verbatim section", ESC + "/~" + std::string(900, '\xDF') + ESC + "/~", sz, 900},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.input = c.input;
        host.readOffset = 0;
        E2eSession s(host);
        std::vector<E2eMessage> got = s.run();
        ASSERT_EQ(KV_E_TEXT_END, got.back().result);
        EXPECT_GT(got.size(), 2u) << "more than one message";
        for (const E2eMessage &m : got) EXPECT_LT(m.text.size(), static_cast<size_t>(MSG_BUFFER_SIZE));
        EXPECT_EQ(c.count, occurrences(e2eAllText(got), c.unit));
    }
}

}  // namespace

namespace {

// Text-name and ART messages carry their text and keep their buffers; a
// beep has no text and gives back the buffers attached for it.
TEST_F(E2eTest, StandAloneMessages) {
    struct Case {
        const char *name;
        std::string input;
        std::string table;
    };
    const Case cases[] = {
        {"text name", "Oui. " + ESC + "%voix Non.",
         "0 \"Oui.\" [0:1] M 0+5 0+4 00000101\n"
         "0 \"voix\" [0:1] M 5+6 4+0 00000002\n"
         "0 \"Non.\" [0:1] M 12+4 4+4 00000101\n-5\n"},
        {"art", "Oui. " + ESC + "AP Non.",
         "0 \"Oui.\" [0:1] M 0+5 0+4 00000101\n"
         "0 \"AP\" [0:1] M 5+3 4+0 00000040\n"
         "0 \"Non.\" [0:1] M 8+5 4+4 00000101\n-5\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.input = c.input;
        host.readOffset = 0;
        E2eSession s(host);
        EXPECT_EQ(c.table, e2eTable(s.run()));
        EXPECT_EQ(2, s.block.used);
    }
    host.input = ESC + "B3";
    host.readOffset = 0;
    E2eSession s(host);
    EXPECT_EQ("0 \"\" [] M 0+3 0+0 00003310", e2eRender(s.request()));
    EXPECT_EQ(0, s.block.used);
    EXPECT_EQ(nullptr, s.block.entries[0].data);
    // the scanner gave the beep's piece a space to sit on: it follows
    EXPECT_EQ("0 \" \" [0:1] M 3+0 0+1 00000101\n-5\n", e2eTable(s.run()));
}

}  // namespace

namespace {

// Texts that made the chunker answer length 0 stalled the host on the
// same text; each must reach -5, every message within the buffer.
TEST_F(E2eTest, EveryTextEnds) {
    const std::pair<const char *, std::string> cases[] = {
        {"long e-mail address", "Ecrire " + std::string(110, 'a') + "@example.com merci."},
        {"bracket after a section start", ESC + "/ a[" + std::string(1200, 'x') + ESC + "/ fin."},
        {"digits", std::string(50, '7') + "."},
        {"letters", std::string(600, 'b') + "."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        host.input = c.second;
        host.readOffset = 0;
        E2eSession s(host);
        std::vector<E2eMessage> got = s.run(5000);
        ASSERT_EQ(KV_E_TEXT_END, got.back().result);
        for (const E2eMessage &m : got) EXPECT_LT(m.text.size(), static_cast<size_t>(MSG_BUFFER_SIZE));
    }
}

}  // namespace

namespace {

// Each text message, as "text=reason" with the value of its end item (the
// host asked for them with the mask bit 0x10000); "text" alone when it has
// none. The end item must be the last item, at the end of the message's
// spans, with lengths 0.
std::string endReasons(TestHost &host, const std::string &input, const std::vector<std::string> &commands) {
    host.feed(input);
    E2eSession s(host);
    EXPECT_EQ(0, s.command("Ms 131065"));
    for (const std::string &c : commands) EXPECT_EQ(0, s.command(c));
    std::string out;
    for (const E2eMessage &m : s.run()) {
        if (m.result != KV_OK || m.items.empty()) continue;
        const OutputItem &first = m.items.front(), &last = m.items.back();
        std::string entry = m.text;
        for (const OutputItem &t : m.items) {
            if (t.type != IT_END) continue;
            EXPECT_EQ(&t, &last) << "the end item comes last: " << m.text;
            EXPECT_EQ(first.inPos + first.inLen, t.inPos) << m.text;
            EXPECT_EQ(first.outPos + static_cast<int32_t>(m.text.size()), t.outPos) << m.text;
            EXPECT_EQ(0, t.inLen + t.outLen);
            entry += "=" + std::to_string(t.value);
        }
        out += (out.empty() ? "" : "|") + entry;
    }
    return out;
}

// Why each text message ended, under the values of KvEndReason.
TEST_F(E2eTest, EndReasons) {
    host.setLookupEnabled(false);
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> commands;
        std::string want;
    } cases[] = {
        {"sentence punctuation", "Il part. Et toi ? Viens ! Bon... Attention: 3 points; 4 fin",
         {}, "Il part.=1|Et toi ?=2|Viens !=3|Bon...=4|Attention:=5|3 points;=6|4 fin=11"},
        {"the last sentence keeps its punctuation", "Elle reste ?\n", {}, "Elle reste ?=2"},
        {"also before a command left open at the end", "Fin. " + ESC, {}, "Fin.=1"},
        {"paragraph", "Titre\n\nTexte.", {}, "Titre=7|Texte.=1"},
        {"terminator lines", ESC + "M3un\ndeux\n", {}, "un=8|deux=8"},
        {"end command", "un " + ESC + "E deux", {}, "un =9| deux=11"},
        {"text name: its own message has no end item", "Bonjour " + ESC + "%voix suite.", {},
         "Bonjour =10|voix| =10| suite.=1"},
        {"a command that begins a message", "Il part " + ESC + "\\S=5\\vite.", {}, "Il part =9|vite.=1"},
        {"a beep has no end item", "un " + ESC + "B3deux.", {}, "un =9||deux.=1"},
        {"word mode", "un deux.", {"set readmode word"}, "un=15| deux.=1"},
        {"spell mode", "ab", {"set readmode spell"}, "a=15|b=11"},
        // Weight 2 a letter, 25 a digit: cuts are looked for from 832 on.
        {"cut at a comma", repeat("mot ", 105) + "mot, fin.", {},
         repeat("mot ", 105) + "mot, =12|fin.=1"},
        {"cut at a blank", repeat("mot ", 120) + "fin.", {}, repeat("mot ", 113) + "=13|" + repeat("mot ", 7) + "fin.=1"},
        {"hard cut", std::string(50, '7') + ".", {}, std::string(39, '7') + "=14|" + std::string(11, '7') + ".=1"},
        {"the broad rule", "Il a dit. 200 fois.", {"set sentences broad"}, "Il a dit.=1|200 fois.=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.input.clear();
        host.readOffset = 0;
        EXPECT_EQ(c.want, endReasons(host, c.input, c.commands));
    }
}

}  // namespace

// With verbalisation on, a number reaches the host as its words and its
// word item spans the digits' input and the words; off, and in the places
// the pass leaves alone (a spelled region, the dictionary's words, a
// verbatim section), the digits stay.
TEST_F(E2eTest, VerbalisedNumbersReachTheHostAsWords) {
    host.dict["14"] = "14";
    struct Case {
        const char *name;
        bool on;
        std::string input;
        std::string table;
    };
    const Case cases[] = {
        {"off", false, "Il a 12 ans.",
         "0 \"Il a 12 ans.\" [0:2 3:1 5:1 8:1] M 0+12 0+12 00000101 W 0+2 0+2 00000030 W 3+1 3+1 00000030 "
         "W 5+2 5+2 00000030 W 8+4 8+4 00000030\n-5\n"},
        {"on", true, "Il a 12 ans.",
         "0 \"Il a douze ans.\" [0:2 3:1 5:1 11:1] M 0+12 0+15 00000101 W 0+2 0+2 00000030 W 3+1 3+1 00000030 "
         "W 5+2 5+5 00000030 W 8+4 11+4 00000030\n-5\n"},
        {"dictionary's words", true, "Il a 14 ans.",
         "0 \"Il a 14 ans.\" [0:2 3:1 5:1 8:1] M 0+12 0+12 00000101 W 0+2 0+2 00000030 W 3+1 3+1 00000030 "
         "W 5+2 5+2 00000030 W 8+4 8+4 00000030\n-5\n"},
        {"verbatim section", true, "Il a " + ESC + "/~12" + ESC + "/~ ans.", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.input = c.input;
        host.readOffset = 0;
        E2eSession s(host);
        ASSERT_EQ(KV_OK, s.command(c.on ? "set verbalise on" : "set verbalise off"));
        ASSERT_EQ(KV_OK, s.command("Ms 2"));
        std::string table = e2eTable(s.run());
        if (!c.table.empty())
            EXPECT_EQ(c.table, table);
        else
            EXPECT_NE(std::string::npos, table.find("12")) << table;
    }
}
