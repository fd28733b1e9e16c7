// piece_test.cc - the message functions through the real scanner: the
// segment head, pending marks, padding, the hand-over and its failures.
#include <gtest/gtest.h>

#include <regex>

#include "base/textbuf.h"
#include "rules/actions.h"
#include "testhost/scan_harness.h"

namespace {

#define ESC "\x1b"

TEST_F(ScanTest, SegmentHeadStatesTheModes) {
    ScanOptions o;
    o.spell = 1;
    o.pron = 1;
    o.scanMode = SCAN_MODE_WORDS;
    EXPECT_EQ(scanLines({"0 [ab] ANCHOR(0,2;0,2)=3 SPELL(0,0;0,0)=1 MODE(0,0;0,0)=32 PRON(0,0;0,0)=1"}),
              scan("ab", o));
}

TEST_F(ScanTest, CommandOnlyPieceGetsOneSpaceAndLosesItsModeMarks) {
    ScanOptions o;
    o.spell = 1;
    EXPECT_EQ(scanLines({"0 [ ] ANCHOR(0,3;0,1)=3 MRK(0,3;0,0)=5"}), scan(ESC "N5", o));
}

TEST_F(ScanTest, PendingMarksOpenTheNextPiece) {
    EXPECT_EQ(scanLines({"1 [Il part.] ANCHOR(0,9;0,8)=0 WORD(0,2;0,2) WORD(3,5;3,5)",
                         "1 [Elle.] ANCHOR(9,8;8,5)=0 MRK(9,3;8,0)=5 WORD(12,5;8,5)",
                         "0 [] ANCHOR(17,0;13,0)=3"}),
              scan("Il part. " ESC "N5Elle."));
}

TEST_F(ScanTest, PendingModesAreRestatedAtTheHead) {
    // Plain words switched on after a sentence end: the mode mark is pending,
    // ends the piece, and opens the next one without being stated twice.
    EXPECT_EQ(scanLines({"1 [Fin.] ANCHOR(0,5;0,4)=0",
                         "0 [mots] ANCHOR(5,6;4,4)=3 MODE(5,2;4,0)=32"}),
              scan("Fin. " ESC "/mots", noWords()));
}

// Reading: plain words are stated again before a pending mode mark that
// closes them, so the piece reads on its own.
TEST_F(ScanTest, PendingCloseOfPlainWordsIsPrecededByItsOpening) {
    ScanOptions o = noWords();
    o.scanMode = SCAN_MODE_WORDS;
    EXPECT_EQ(scanLines({"1 [x.] ANCHOR(0,3;0,2)=0 MODE(0,0;0,0)=32",
                         "0 [Y] ANCHOR(3,3;2,1)=3 MODE(3,0;2,0)=32 MODE(3,2;2,0)=16"}),
              scan("x. " ESC "/Y", o));
}

// Fault: the end-of-input action must tell the driver that input ended.
TEST_F(ScanTest, EndedAtInputTellsWhichActionEndedThePiece) {
    host.feed("Il part. Elle reste.");
    ScanHarness h(&services);
    EXPECT_EQ(SCAN_SENTENCE, h.next().result);
    EXPECT_EQ(0, h.ctx->endedAtInput);
    EXPECT_EQ(SCAN_SENTENCE, h.next().result);
    EXPECT_EQ(1, h.ctx->endedAtInput);
    EXPECT_EQ(SCAN_END_INPUT, h.next().result);
    EXPECT_EQ(1, h.ctx->endedAtInput);
}

// Fault: positions are 32-bit counters that wrap; marks must follow them.
TEST_F(ScanTest, CountersWrapAround) {
    host.feed("abc def");
    ScanOptions o;
    ScanHarness h(&services, o);
    h.ctx->inCount = h.ctx->outCount = 0xFFFFFFFEu;
    EXPECT_EQ(scanLines({"0 [abc def] ANCHOR(4294967294,7;4294967294,7)=3 "
                         "WORD(4294967294,3;4294967294,3) WORD(2,3;2,3)"}),
              scanRender(h.run()));
}

// Fault: a refused text append must not pass as a good piece.
TEST_F(ScanTest, RefusedTextFailsThePiece) {
    host.feed("Bonjour monde");
    services.fn[SVC_LOOKUP] = nullptr;
    ScanHarness h(&services);
    // The hand-over buffer, the segment mark, the word mark, then the text.
    host.failAt = static_cast<long>(host.allocations()) + 4;
    EXPECT_EQ(SCAN_FAILED, h.next().result);
}

// A piece without sentence ends outgrew the text buffer and
// lost everything past 65,279 bytes.
TEST_F(ScanTest, LongPieceIsHandedOverEarlyWithNothingLost) {
    std::string input, expected;
    for (int i = 0; input.size() < 200 * 1024; ++i) {
        std::string w = "mot" + std::to_string(i);
        input += w + "\n";
        expected += w + " ";
    }
    ScanOptions o = noWords();
    host.feed(input);
    ScanHarness h(&services, o);
    std::vector<ScanPiece> pieces = h.run();
    std::string joined;
    for (const ScanPiece &p : pieces) {
        EXPECT_LE(p.text.size(), RULES_PIECE_LIMIT + SCAN_TOKEN_LIMIT);
        joined += p.text;
    }
    EXPECT_GT(pieces.size(), 10u);
    EXPECT_EQ(SCAN_END_INPUT, pieces.back().result);
    EXPECT_TRUE(joined == expected) << "the words came out changed or out of order";
}

// A long verbatim section is cut too, at a blank where one
// comes, and each piece restates the section.
TEST_F(ScanTest, LongVerbatimSectionIsCutAndRestated) {
    std::string words;
    while (words.size() < 40000) words += "mot ";
    const std::string bodies[] = {words, std::string(50000, 'a')};
    for (const std::string &body : bodies) {
        host.feed(ESC "/+" + body);
        ScanHarness h(&services, noWords());
        std::vector<ScanPiece> pieces = h.run();
        ASSERT_GE(pieces.size(), 3u);
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const ScanPiece &p = pieces[i];
            joined += p.text;
            EXPECT_LE(p.text.size(), RULES_PIECE_LIMIT + RULES_PIECE_SLACK);
            if (i == 0 || p.text.empty()) continue;
            EXPECT_NE(std::string::npos, p.marks.find("=33")) << p.marks;
            if (body[0] == 'm') {
                EXPECT_EQ(' ', p.text[0]) << "cut inside a word";
            }
        }
        EXPECT_TRUE(joined == body);
    }
}

// A long run of commands without text was held whole until the end of input.
TEST_F(ScanTest, LongCommandRunIsHandedOverEarly) {
    std::string input;
    for (int i = 0; i < 3000; ++i) input += ESC "N" + std::to_string(i);
    host.feed(input);
    ScanHarness h(&services);
    std::vector<ScanPiece> pieces = h.run();
    ASSERT_GE(pieces.size(), 3u);
    const std::regex bookmark("MRK\\([^)]*\\)=([0-9]+)");
    int next = 0;
    for (const ScanPiece &p : pieces) {
        int here = 0;
        for (std::sregex_iterator m(p.marks.begin(), p.marks.end(), bookmark), end; m != end; ++m, ++here)
            ASSERT_EQ(std::to_string(next++), (*m)[1].str());
        EXPECT_LE(here, static_cast<int>(RULES_PIECE_MARK_LIMIT));
        if (here > 0) {
            EXPECT_EQ(" ", p.text);  // one byte for the marks to sit on
        }
    }
    EXPECT_EQ(3000, next);
}

// Spelled text grows many times in the pre-pass, so its pieces stay short.
TEST_F(ScanTest, SpelledPiecesAreHandedOverSooner) {
    std::string input;
    for (int i = 0; i < 400; ++i) input += "abc ";
    ScanOptions o = noWords();
    o.spell = 1;
    host.feed(input);
    ScanHarness h(&services, o);
    std::vector<ScanPiece> pieces = h.run();
    std::string joined;
    for (const ScanPiece &p : pieces) {
        EXPECT_LE(p.text.size(), RULES_SPELL_PIECE_LIMIT + SCAN_TOKEN_LIMIT);
        joined += p.text;
    }
    EXPECT_GE(pieces.size(), 3u);
    EXPECT_TRUE(joined == input);
}

}  // namespace

namespace {

MarkTally walkTally(const MarkList &list) {
    MarkTally t{};
    for (const Mark *m = list.head; m; m = m->next) {
        ++t.count;
        t.others += m->kind != MK_WORD;
    }
    return t;
}

// Scans text to its end (or a failure) and checks after every call that the
// tallies of the piece under way, of the pending marks and of the piece
// handed over equal a walk of those lists. Returns how many pieces came.
int tallyRun(HostServices *services, const std::string &label, const ScanOptions &options) {
    ScanHarness h(services, options);
    if (!h.ctx) return 0;
    int pieces = 0;
    for (int calls = 0; calls < 10000; ++calls) {
        TextBuffer *text = tbCreate(h.ctx->host);
        MarkList marks{nullptr, nullptr};
        RulesOutput out{text, &marks};
        int32_t r = yylex(h.ctx, &out);
        const MarkTally done = walkTally(h.ctx->doneMarks), pending = walkTally(h.ctx->pendingMarks);
        EXPECT_EQ(done.count, h.ctx->doneTally.count) << label << " call " << calls;
        EXPECT_EQ(done.others, h.ctx->doneTally.others) << label << " call " << calls;
        EXPECT_EQ(pending.count, h.ctx->pendingTally.count) << label << " call " << calls;
        EXPECT_EQ(pending.others, h.ctx->pendingTally.others) << label << " call " << calls;
        if (marks.head) {
            ++pieces;
            const MarkTally handed = walkTally(marks);
            EXPECT_EQ(handed.count, h.ctx->handedTally.count) << label << " piece " << pieces;
            EXPECT_EQ(handed.others, h.ctx->handedTally.others) << label << " piece " << pieces;
        }
        markListClear(&marks, h.ctx->host);
        tbDestroy(&text);
        if (r == SCAN_END_INPUT || r == SCAN_FAILED || r == SCAN_NOT_YET) break;
    }
    return pieces;
}

// The tallies the host reads in place of walking a piece's marks: on every
// path that changes a list (words taken in bulk and one by one, commands,
// marks held after a suspected end and moved or dropped at the next head,
// padding of a piece of commands alone, crowded pieces, a refused hand-over).
TEST_F(ScanTest, MarkTalliesEqualAWalkOfTheLists) {
    std::string crowded;
    for (int i = 0; i < 1100; ++i) crowded += ESC "N1";
    std::string prose;
    for (int i = 0; i < 300; ++i) prose += i % 40 == 39 ? "fin. Le " : i % 7 ? "mot " : "grand\tmot ";
    const std::pair<const char *, std::string> texts[] = {
        {"prose", prose},
        {"pending marks", "Il part. " ESC "N5Elle. Fin. " ESC "\\SPELL=ON\\Suite " ESC "\\SPELL=OFF\\x."},
        {"pending modes", "Fin. " ESC "/mots et " ESC "/+ verbatim " ESC "/+ Fin. " ESC "\\PRON=ADDR\\a. "
                          ESC "\\PRON=STD\\B. " ESC "/~ z " ESC "/~"},
        {"commands alone", ESC "N5 " ESC "\\rate=5\\ " ESC "\\SPELL=ON\\. " ESC "N2"},
        {"a command alone", ESC "N5"},
        {"spelling dropped after an end", "Un. " ESC "\\SPELL=OFF\\x. " ESC "/mots " ESC "N3"},
        {"crowded", "Avant " + crowded + " apr\xe8s."},
        {"names and words", ESC "\\PRN=abc\\mot. M. Dupont part " ESC "\\PRN=x\\ " ESC "M1suite. Il."},
    };
    for (const auto &t : texts) {
        for (uint32_t spell : {0u, 1u}) {
            ScanOptions options;
            options.spell = spell;
            for (uint32_t perBlock : {1u, 64u}) {
                services.cells.perBlock = perBlock;
                host.input.clear();
                host.readOffset = 0;
                host.feed(t.second);
                EXPECT_LT(0, tallyRun(&services, t.first, options));
                for (long k = 1; k <= 60; k += k < 20 ? 1 : 7) {
                    for (bool from : {false, true}) {
                        host.input.clear();
                        host.readOffset = 0;
                        host.feed(t.second);
                        host.failAt = static_cast<long>(host.allocations()) + k;
                        host.failFrom = from;
                        tallyRun(&services, std::string(t.first) + " refused " + std::to_string(k), options);
                        host.failAt = 0;
                        host.failFrom = false;
                    }
                }
                EXPECT_EQ(0u, host.outstanding()) << t.first;
            }
        }
    }
}

}  // namespace
