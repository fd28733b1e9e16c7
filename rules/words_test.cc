// words_test.cc - words, blanks, addresses, plain words and verbatim
// sections through the real scanner.
#include <gtest/gtest.h>

#include "testhost/scan_harness.h"
#include "testhost/stress_texts.h"

namespace {

#define ESC "\x1b"

using Case = ScanCase;

TEST_F(ScanTest, WordMarks) {
    const Case cases[] = {
        {"three words", "Bonjour le monde",
         {"0 [Bonjour le monde] ANCHOR(0,16;0,16)=3 WORD(0,7;0,7) WORD(8,2;8,2) WORD(11,5;11,5)"}},
        {"a control byte between tokens stretches one mark", "ab\x01" "cd ef",
         {"0 [abcd ef] ANCHOR(0,8;0,7)=3 WORD(0,5;0,4) WORD(6,2;5,2)"}},
        {"a lone CR is dropped", "a\rb", {"0 [ab] ANCHOR(0,3;0,2)=3 WORD(0,3;0,2)"}},
        {"a 300-byte token leaves no trace", std::string(300, 'x') + " ok",
         {"0 [ ok] ANCHOR(0,303;0,3)=3 WORD(301,2;1,2)"}},
    };
    expectScans(cases);
}

// The engine hands stretches of running text to the actions at once; with a
// dispatch of its own it takes every token one by one through the same
// actions. Both must give the same pieces, in every condition with a fast
// path, around the piece limits and with every kind of blank.
int32_t tokenByToken(void *user, int32_t action) { return rulesDispatch(user, action); }

TEST_F(ScanTest, RunningTextAtOnceIsTokenByToken) {
    services.fn[SVC_LOOKUP] = nullptr;  // words the host is asked about go one by one anyway
    std::string text = stress::frenchText(40000, 11) + " mot\tmot\xa0mot\nmot  mot \r\nfin " +
                       std::string(300, 'x') + " x\xa0\xa0y \x01z mot\n- liste\n* point\n2) deux\n" +
                       "ainsi\x85 alors\x85\xbb puis www.exemple.fr et\x85suite " +
                       // Letters in runs of every length around the sixteen a block looks at.
                       "anticonstitutionnellement abcdefghijklmnop abcdefghijklmnopq d\xe9j\xe0vu" +
                       "abcdefghijklmnopqrstuvwxyzabcdef, aujourd'hui Lettres \xe9t\xe9 ";
    std::string endless;  // no sentence end: the piece outgrows its limit
    for (int i = 0; i < 5000; ++i) endless += i % 7 ? "mot " : "mot\t";
    ScanOptions running, term, spelling, spellingTerm, broad, broadTerm;
    term.readMode = spellingTerm.readMode = broadTerm.readMode = 3;
    spelling.spell = spellingTerm.spell = 1;
    broad.sentences = broadTerm.sentences = SENT_BROAD;
    const struct {
        const char *what;
        const std::string &input;
        const ScanOptions &options;
    } cases[] = {
        {"running text", text, running},
        {"terminator mode", text, term},
        {"spelling on", text, spelling},
        {"spelling on, terminator mode", text, spellingTerm},
        {"broad sentence rule", text, broad},
        {"broad sentence rule, terminator mode", text, broadTerm},
        {"over the piece limit", endless, running},
        {"over the piece limit, terminator mode", endless, term},
        {"over the spelling limit", endless, spelling},
    };
    for (const auto &c : cases) {
        std::string renders[2];
        for (int byToken = 0; byToken < 2; ++byToken) {
            host.input.clear();
            host.readOffset = 0;
            host.feed(c.input);
            ScanHarness h(&services, c.options);
            if (byToken) h.ctx->engine->dispatch = tokenByToken;
            renders[byToken] = scanRender(h.run());
        }
        EXPECT_EQ(renders[1], renders[0]) << c.what;
    }
}

// The stretch takes its marks' cells from the pool's newest block in bulk:
// where the block runs out, where the host refuses a new one (the word then
// has no mark, the next word asks again) and from a refusal on, it must
// leave the same pieces as the token actions, and give every block back.
TEST_F(ScanTest, RefusedCellsInRunningTextAsTokenByToken) {
    services.fn[SVC_LOOKUP] = nullptr;
    // Sentences, so that the pieces after the first are scanned into a
    // buffer handed back with room to spare (the stretch's common case).
    std::string text;
    for (int i = 0; i < 600; ++i) text += i % 80 == 79 ? "fin. Le " : i % 5 ? "mot " : "grand\tmot ";
    for (uint32_t perBlock : {1u, 3u, 64u}) {
        services.cells.perBlock = perBlock;
        for (long k = 1; k <= 40; ++k) {
            for (bool from : {false, true}) {
                std::string renders[2];
                for (int byToken = 0; byToken < 2; ++byToken) {
                    host.input.clear();
                    host.readOffset = 0;
                    host.feed(text);
                    {
                        ScanHarness h(&services);
                        if (byToken) h.ctx->engine->dispatch = tokenByToken;
                        host.failAt = static_cast<long>(host.allocations()) + k;
                        host.failFrom = from;
                        renders[byToken] = scanRender(h.run());
                        host.failAt = 0;
                    }
                    EXPECT_EQ(0u, host.outstanding()) << perBlock << " " << k << " " << from;
                }
                EXPECT_EQ(renders[1], renders[0]) << "cells " << perBlock << ", refused " << k
                                                  << (from ? " on" : "");
            }
        }
    }
}

TEST_F(ScanTest, BlanksAndLineEnds) {
    EXPECT_EQ(scanLines({"0 [a b c] ANCHOR(0,6;0,5)=3"}), scan("a\tb\r\nc", noWords()));
}

// A page break or a vertical tab between two words used to be dropped as a
// control byte, gluing the words: a vertical tab is a line end, a form feed
// a paragraph break.
TEST_F(ScanTest, PageBreaksAndVerticalTabs) {
    const Case cases[] = {
        {"vertical tab", "fin\vDebut", {"0 [fin Debut] ANCHOR(0,9;0,9)=3"}},
        {"form feed", "fin de page\fDebut", {"2 [fin de page] ANCHOR(0,12;0,11)=0", "0 [Debut] ANCHOR(12,5;11,5)=3"}},
        {"form feed among line ends", "fin \n\f\nDebut", {"2 [fin] ANCHOR(0,7;0,3)=0", "0 [Debut] ANCHOR(7,5;3,5)=3"}},
        {"form feed after a sentence end", "Fin.\fDebut", {"1 [Fin.] ANCHOR(0,4;0,4)=0", "0 [Debut] ANCHOR(5,5;4,5)=3"}},
    };
    expectScans(cases, noWords());
    EXPECT_EQ(scanLines({"2 [un] ANCHOR(0,3;0,2)=2", "2 [deux] ANCHOR(3,5;2,4)=2", "0 [trois] ANCHOR(8,5;6,5)=3"}),
              scan("un\vdeux\ftrois", terminator(false)));
}

TEST_F(ScanTest, BlanksAndLineEndsInTerminatorMode) {
    EXPECT_EQ(scanLines({"2 [a\tb] ANCHOR(0,5;0,3)=2", "0 [c] ANCHOR(5,1;3,1)=3"}),
              scan("a\tb\r\nc", terminator(false)));
}

TEST_F(ScanTest, AddressMarks) {
    const Case cases[] = {
        {"web address of 80 positions", "http://" + std::string(73, 'a'),
         {"0 [http://" + std::string(73, 'a') + "] ANCHOR(0,80;0,80)=3 MODE(0,0;0,0)=18 MODE(80,0;80,0)=16"}},
        {"web address of 81 positions", "http://" + std::string(74, 'a'),
         {"0 [http://" + std::string(74, 'a') + "] ANCHOR(0,81;0,81)=3"}},
        {"long e-mail address", std::string(150, 'a') + "@b.fr",
         {"0 [" + std::string(150, 'a') + "@b.fr] ANCHOR(0,155;0,155)=3 MODE(0,0;0,0)=17 MODE(155,0;155,0)=16"}},
    };
    expectScans(cases, noWords());
}

// Web addresses over https were read as running text, unlike http ones;
// under the broad sentence rule "www." starts a web address too.
TEST_F(ScanTest, WebAddressForms) {
    const Case strict[] = {
        {"https", "https://ex.fr/page", {"0 [https://ex.fr/page] ANCHOR(0,18;0,18)=3 MODE(0,0;0,0)=18 MODE(18,0;18,0)=16"}},
        {"https at a sentence end", "Voir https://ex.fr. Fin",
         {"1 [Voir https://ex.fr.] ANCHOR(0,20;0,19)=0 MODE(5,0;5,0)=18 MODE(18,0;18,0)=16",
          "0 [Fin] ANCHOR(20,3;19,3)=3"}},
        {"capitals are no scheme", "HTTPS://ex.fr", {"0 [HTTPS://ex.fr] ANCHOR(0,13;0,13)=3"}},
        {"www stays a word", "www.ex.fr", {"0 [www.ex.fr] ANCHOR(0,9;0,9)=3"}},
    };
    expectScans(strict, noWords());
    ScanOptions broad = noWords();
    broad.sentences = SENT_BROAD;
    const Case wide[] = {
        {"www", "(www.ex.fr/a)", {"0 [(www.ex.fr/a)] ANCHOR(0,13;0,13)=3 MODE(1,0;1,0)=18 MODE(12,0;12,0)=16"}},
        {"www at a sentence end", "Voir www.ex.fr. Fin",
         {"1 [Voir www.ex.fr.] ANCHOR(0,16;0,15)=0 MODE(5,0;5,0)=18 MODE(14,0;14,0)=16",
          "0 [Fin] ANCHOR(16,3;15,3)=3"}},
        {"not ASCII: a word", "www.caf\xe9.fr", {"0 [www.caf\xe9.fr] ANCHOR(0,11;0,11)=3"}},
        {"two slashes: a word", "www.ex.fr//a", {"0 [www.ex.fr//a] ANCHOR(0,12;0,12)=3"}},
        {"nothing after www.: a word", "www. Fin", {"1 [www.] ANCHOR(0,5;0,4)=0", "0 [Fin] ANCHOR(5,3;4,3)=3"}},
    };
    expectScans(wide, broad);
}

TEST_F(ScanTest, BracketedAddressInTerminatorMode) {
    EXPECT_EQ(scanLines({"0 [<jean@ex.fr>, ok] ANCHOR(0,16;0,16)=3 WORD(0,13;0,13) MODE(1,0;1,0)=17 "
                         "MODE(11,0;11,0)=16 WORD(14,2;14,2)"}),
              scan("<jean@ex.fr>, ok", terminator()));
}

TEST_F(ScanTest, AddressEndingASentence) {
    EXPECT_EQ(scanLines({"1 [(a@b.fr).] ANCHOR(0,9;0,9)=0 MODE(1,0;1,0)=17 MODE(7,0;7,0)=16",
                         "0 [] ANCHOR(9,0;9,0)=3"}),
              scan("(a@b.fr).", noWords()));
}

TEST_F(ScanTest, PlainWordsDropOtherBytes) {
    ScanOptions o;
    o.scanMode = SCAN_MODE_WORDS;
    EXPECT_EQ(scanLines({"0 [\xe9t\xe9xyz] ANCHOR(0,9;0,6)=3 MODE(0,0;0,0)=32"}),
              scan("\xe9t\xe9\xa0x\x80y\nz", o));
}

TEST_F(ScanTest, VerbatimSections) {
    const Case cases[] = {
        {"the other closing sequence is copied", ESC "/~a" ESC "/+ b" ESC "/~ c",
         {"0 [a" ESC "/+ b c] ANCHOR(0,14;0,8)=3 MODE(0,3;0,0)=48 MODE(9,3;6,3)=16"}},
        {"end of input closes the section", ESC "/+ab",
         {"0 [ab] ANCHOR(0,5;0,2)=3 MODE(0,3;0,0)=33 MODE(5,3;2,3)=16"}},
    };
    expectScans(cases, noWords());
}

}  // namespace
