// sentence_test.cc - sentence ends, paragraph breaks, terminator line ends
// and plain-word punctuation through the real scanner.
#include <gtest/gtest.h>

#include "testhost/scan_harness.h"

namespace {

// A macro of its own because a hex escape takes in every hex digit that follows it: "\x1bE" or
// "\x1bC" would be read as one longer escape. Joined as ESC "E", the escape ends at its own
// literal.
#define ESC "\x1b"

using Case = ScanCase;

// Two ways to check a scan: expect compares each piece's result number, text and marks, while
// pieceTexts reduces a scan to its texts where only the places of the cuts matter. In an expected
// string, ANCHOR(9,11;8,11)=0 reads as input position 9 and length 11, output position 8 and
// length 11, then the kind of end: 0 sentence, 1 end command, 2 line end, 3 end of input.
class ScanSentenceTest : public ScanTest {
protected:
    template <size_t N>
    void expect(const Case (&cases)[N], const ScanOptions &o = noWords()) { expectScans(cases, o); }
    // The texts of the pieces with text, separated by " | ".
    std::string pieceTexts(const std::string &input, uint8_t rule) {
        ScanOptions o;
        o.sentences = rule;
        host.feed(input);
        ScanHarness h(&services, o);
        std::string got;
        for (const ScanPiece &p : h.run()) {
            // A sentence that ends with the input is followed by one more piece, empty, for the
            // end of input; without this test "Fin." would give "Fin. | ". Empty pieces therefore
            // go unnoticed in these comparisons.
            if (p.text.empty()) continue;
            got += (got.empty() ? "" : " | ") + p.text;
        }
        return got;
    }
};

TEST_F(ScanSentenceTest, RunningText) {
    // The blank that confirms an end counts as input but is not written: "Il part. " takes 9 bytes
    // and gives 8, so the next piece starts at 9 and 8. The strict rule treats digits and capitals
    // in opposite ways: after a colon (a weak end) a digit confirms and a capital cancels, after a
    // full stop the reverse. A token of 301 bytes is over the limit, so its text is dropped while
    // its bytes still count.
    const Case cases[] = {
        {"two sentences", "Il part. Elle reste.",
         {"1 [Il part.] ANCHOR(0,9;0,8)=0", "1 [Elle reste.] ANCHOR(9,11;8,11)=0", "0 [] ANCHOR(20,0;19,0)=3"}},
        {"a lower-case word continues", "fin. le chat", {"0 [fin. le chat] ANCHOR(0,12;0,12)=3"}},
        {"after a colon a capital continues", "Attention: Paul", {"0 [Attention: Paul] ANCHOR(0,15;0,15)=3"}},
        {"after a colon a digit ends", "Attention: 3 points",
         {"1 [Attention:] ANCHOR(0,11;0,10)=0", "0 [3 points] ANCHOR(11,8;10,8)=3"}},
        {"after a full stop a digit continues", "Page 3. 4 lignes", {"0 [Page 3. 4 lignes] ANCHOR(0,16;0,16)=3"}},
        {"an opening quote confirms", "Oui. \"Non\"",
         {"1 [Oui.] ANCHOR(0,5;0,4)=0", "0 [\"Non\"] ANCHOR(5,5;4,5)=3"}},
        {"a closer after a full stop stays", "Il part.) Elle",
         {"1 [Il part.)] ANCHOR(0,10;0,9)=0", "0 [Elle] ANCHOR(10,4;9,4)=3"}},
        {"a closer after a colon is text again", "Voici:) la", {"0 [Voici:) la] ANCHOR(0,10;0,10)=3"}},
        {"a semicolon is a weak end", "Oui; Non", {"0 [Oui; Non] ANCHOR(0,8;0,8)=3"}},
        {"a lone mark", "Quoi !Non", {"0 [Quoi !Non] ANCHOR(0,9;0,9)=3"}},
        {"a long final token still waits", std::string(300, 'x') + ". Fin",
         {"1 [] ANCHOR(0,302;0,0)=0", "0 [Fin] ANCHOR(302,3;0,3)=3"}},
        // Reading: only a colon makes the end of a long token weak.
        {"a long token's semicolon is no weak end", std::string(300, 'x') + "; Fin",
         {"1 [] ANCHOR(0,302;0,0)=0", "0 [Fin] ANCHOR(302,3;0,3)=3"}},
    };
    expect(cases);
}

TEST_F(ScanSentenceTest, Abbreviations) {
    // Each result depends on what the lexicon lists. "(Dr." is looked up from its second byte,
    // past the bracket. For "Q.Z." the whole token is tried first, then "Z." alone; that second
    // lookup needs a capital, so "Q.z." goes on to wait and the capital of "Dupont" ends it.
    const Case cases[] = {
        {"a title", "M. Dupont", {"0 [M. Dupont] ANCHOR(0,9;0,9)=3"}},
        {"looked up from the first word byte", "(Dr. Roux)", {"0 [(Dr. Roux)] ANCHOR(0,10;0,10)=3"}},
        {"a listed colon form before a digit", "T\xe9l: 01", {"0 [T\xe9l: 01] ANCHOR(0,7;0,7)=3"}},
        {"a final capital initial", "Q.Z. Dupont", {"0 [Q.Z. Dupont] ANCHOR(0,11;0,11)=3"}},
        {"a final lower-case initial ends", "Q.z. Dupont",
         {"1 [Q.z.] ANCHOR(0,5;0,4)=0", "0 [Dupont] ANCHOR(5,6;4,6)=3"}},
    };
    expect(cases);
}

TEST_F(ScanSentenceTest, ParagraphBreaks) {
    // Straight after the full stop the piece is closed before the break is consumed, so input
    // bytes 4 and 5 lie in no segment. After a blank the break is consumed first: 4 + 1 + 3 + 2
    // gives the length 10, and the waiting bookmark stays with the ended piece. A break in running
    // text reports 2, a terminator result, though its anchor is still 0.
    const Case cases[] = {
        {"right after the end: outside the segment", "Fin.\n\nSuite",
         {"1 [Fin.] ANCHOR(0,4;0,4)=0", "0 [Suite] ANCHOR(6,5;4,5)=3"}},
        {"after a blank: inside the segment", "Fin. " ESC "N1\n\nSuite",
         {"1 [Fin.] ANCHOR(0,10;0,4)=0 MRK(5,3;4,0)=1", "0 [Suite] ANCHOR(10,5;4,5)=3"}},
        {"in running text", "a\n \nb", {"2 [a] ANCHOR(0,4;0,1)=0", "0 [b] ANCHOR(4,1;1,1)=3"}},
        {"with nothing waiting", "\n\nb", {"0 [b] ANCHOR(0,3;0,1)=3"}},
    };
    expect(cases);
}

TEST_F(ScanSentenceTest, TerminatorLineEnds) {
    // Here the full stop of "deux." ends nothing; the line end does, hence anchor kind 2. The
    // three line ends after "un" all count in its segment, 2 + 3 = 5.
    const Case cases[] = {
        {"empty lines make no pieces", "un\n\n\ndeux.\n",
         {"2 [un] ANCHOR(0,5;0,2)=2", "2 [deux.] ANCHOR(5,6;2,5)=2", "0 [] ANCHOR(11,0;7,0)=3"}},
        {"end command", "un" ESC "Edeux", {"2 [un] ANCHOR(0,4;0,2)=1", "0 [deux] ANCHOR(4,4;2,4)=3"}},
    };
    expect(cases, terminator(false));
}

TEST_F(ScanSentenceTest, PlainWordPunctuation) {
    ScanOptions o = noWords();
    o.scanMode = SCAN_MODE_WORDS;
    // Plain words need no capital: whatever follows the mark and a blank ends the piece, and the
    // blank is not written. A line end alone is skipped without counting as that blank, so "x.\ny"
    // reads 4 bytes and writes 3. Each piece opens with its own mode mark, at its own start.
    const Case cases[] = {
        {"a blank after the mark ends", "x. y",
         {"1 [x.] ANCHOR(0,3;0,2)=0 MODE(0,0;0,0)=32", "0 [y] ANCHOR(3,1;2,1)=3 MODE(3,0;2,0)=32"}},
        {"a byte right after continues", "x.y", {"0 [x.y] ANCHOR(0,3;0,3)=3 MODE(0,0;0,0)=32"}},
        {"line ends after the mark are dropped", "x.\ny", {"0 [x.y] ANCHOR(0,4;0,3)=3 MODE(0,0;0,0)=32"}},
    };
    expect(cases, o);
    ScanOptions t = o;
    // The copy keeps the plain-word mode. With this read mode the mark no longer waits, so "a. b"
    // stays whole and only the line end cuts.
    t.readMode = 3;
    const Case term[] = {
        {"terminator plain words end at the line", "a. b\nc",
         {"2 [a. b] ANCHOR(0,5;0,4)=2 MODE(0,0;0,0)=32", "0 [c] ANCHOR(5,1;4,1)=3 MODE(5,0;4,0)=32"}},
    };
    expect(term, t);
}

TEST_F(ScanSentenceTest, CommandsBetweenEndAndCapital) {
    // Marks met while waiting belong to neither piece until the end is decided: confirmed, they
    // open the next piece (input 9, output 8); cancelled, they join the current one. The end
    // command's two bytes count in the piece it ends, 5 + 2 = 7, whereas the reading-mode
    // command's three count in the next, 3 + 5 = 8.
    const Case cases[] = {
        {"travel with the capital", "Il part. " ESC "N5Elle",
         {"1 [Il part.] ANCHOR(0,9;0,8)=0", "0 [Elle] ANCHOR(9,7;8,4)=3 MRK(9,3;8,0)=5"}},
        {"stay when the end is cancelled", "fin. " ESC "N1le",
         {"0 [fin. le] ANCHOR(0,10;0,7)=3 MRK(5,3;4,0)=1"}},
        {"continue command", "Fin. " ESC "CSuite", {"0 [Fin. Suite] ANCHOR(0,12;0,10)=3"}},
        {"end command while waiting", "Fin. " ESC "Esuite",
         {"1 [Fin.] ANCHOR(0,7;0,4)=1", "0 [suite] ANCHOR(7,5;4,5)=3"}},
        {"a reading-mode command ends the sentence", "Fin. " ESC "M1suite",
         {"1 [Fin.] ANCHOR(0,5;0,4)=0", "0 [suite] ANCHOR(5,8;4,5)=3 READ(5,3;4,0)=1"}},
    };
    expect(cases);
}

// A command before a closing quote after a sentence end left
// the closer outside its piece and shifted the next piece by one byte.
TEST_F(ScanSentenceTest, CloserAfterACommandStaysWithItsSentence) {
    // The bookmark is pending at output 8 when the closer is written there, so it must move to 9.
    // The first segment still ends at input 8, where the bookmark stands; the closer's input byte
    // thus counts in the second segment, 3 + 1 + 1 + 11 = 16, although its text is in the first
    // piece.
    const Case cases[] = {
        {"closer after a bookmark", "Il part." ESC "N5\xbb Elle reste.",
         {"1 [Il part.\xbb] ANCHOR(0,8;0,9)=0", "1 [Elle reste.] ANCHOR(8,16;9,11)=0 MRK(8,3;9,0)=5",
          "0 [] ANCHOR(24,0;20,0)=3"}},
    };
    expect(cases);
}

TEST_F(ScanSentenceTest, BroadRule) {
    // Each input is scanned under both rules, so a row shows what the broad rule changes or, where
    // the two texts agree, what it must leave alone. The literal "a\x85" "b" is split because b is
    // a hex digit.
    struct Row {
        const char *name;
        std::string input;
        std::string strict;  // piece texts under each rule
        std::string broad;
    } rows[] = {
        {"a dash after a question", "Avez-vous bu ? -- Je veux parler au maire.",
         "Avez-vous bu ? -- Je veux parler au maire.", "Avez-vous bu ? | -- Je veux parler au maire."},
        {"a digit after a full stop", "Il a pay\xe9 ses dettes. 200 vols ont \xe9t\xe9 annul\xe9s.",
         "Il a pay\xe9 ses dettes. 200 vols ont \xe9t\xe9 annul\xe9s.",
         "Il a pay\xe9 ses dettes. | 200 vols ont \xe9t\xe9 annul\xe9s."},
        {"an opening bracket", "Fin. (Voir plus bas.) Suite", "Fin. (Voir plus bas.) | Suite",
         "Fin. | (Voir plus bas.) | Suite"},
        {"an enumerated list", "Les courses :\n1. Acheter du pain.\n2. Payer.",
         "Les courses : | 1. | Acheter du pain. 2. | Payer.", "Les courses : | 1. Acheter du pain. | 2. Payer."},
        {"an enumerator at the text start", "1. Acheter du pain.", "1. | Acheter du pain.",
         "1. Acheter du pain."},
        {"an enumerator after an end ends nothing", "son pays. 1. \xc0 partir",
         "son pays. 1. | \xc0 partir", "son pays. | 1. \xc0 partir"},
        {"list dashes without final punctuation", "Voici\n- pain\n- lait",
         "Voici - pain - lait", "Voici | - pain | - lait"},
        {"letter enumerators and bullets", "Deux cas\na) un\n\x95 deux",
         "Deux cas a) un \x95 deux", "Deux cas | a) un | \x95 deux"},
        {"a list dash after a colon", "Il faut :\n- du pain", "Il faut : - du pain",
         "Il faut : | - du pain"},
        {"a closing guillemet after the blank", "\xab Viens ! \xbb Elle vint.",
         "\xab Viens ! \xbb Elle vint.", "\xab Viens ! \xbb | Elle vint."},
        {"a closing guillemet before lower case", "\xab Viens ! \xbb dit-elle.",
         "\xab Viens ! \xbb dit-elle.", "\xab Viens ! \xbb dit-elle."},
        {"the ellipsis byte", "Il h\xe9sita\x85 Puis il partit.", "Il h\xe9sita\x85 Puis il partit.",
         "Il h\xe9sita... | Puis il partit."},
        {"the ellipsis byte before a closer", "\xab Je ne sais\x85\xbb Il partit.",
         "\xab Je ne sais\x85\xbb Il partit.", "\xab Je ne sais...\xbb | Il partit."},
        {"the ellipsis byte inside a word", "a\x85" "b", "a\x85" "b", "a...b"},
        {"listed abbreviations still veto", "p. 12, M. Dupont, J.-C. La ville vers 10 h. Puis",
         "p. 12, M. Dupont, J.-C. La ville vers 10 h. Puis",
         "p. 12, M. Dupont, J.-C. La ville vers 10 h. Puis"},
        {"a dash after a colon continues", "Attention : -- non", "Attention : -- non",
         "Attention : -- non"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.strict, pieceTexts(r.input, SENT_STRICT)) << r.name;
        // Under this rule the space written for a line end is taken back before a list item, so
        // "Voici" has no blank at its end. A dash after a colon ends the sentence only at a line
        // start, and an ellipsis byte comes out as three full stops.
        EXPECT_EQ(r.broad, pieceTexts(r.input, SENT_BROAD)) << r.name;
    }
}

}  // namespace
