// commands_test.cc - embedded commands in both forms through the real
// scanner: values and their limits, extents, and the commands that change
// modes or end the piece.
#include <gtest/gtest.h>

#include "testhost/scan_harness.h"

namespace {

#define ESC "\x1b"

using Case = ScanCase;

class ScanCommandTest : public ScanTest {
protected:
    template <size_t N>
    void expect(const Case (&cases)[N], const ScanOptions &o = noWords()) { expectScans(cases, o); }
};

// Each command is followed by "x", so that the piece has text of its own.
struct Value {
    std::string command;  // after the ESC
    std::string mark;     // its rendering, at input 0 and output 0
};

TEST_F(ScanCommandTest, ValuesAndLimits) {
    const Value values[] = {
        {"R0", "RATE(0,3;0,0)=1"},
        {"R42", "RATE(0,4;0,0)=9"},
        {"I5", "PIT(0,3;0,0)=5"},
        {"V0", "VOL(0,3;0,0)=1"},
        {"S12", "S(0,4;0,0)=9"},
        {"SF3", "SPK(0,4;0,0)=131075"},
        {"sm2", "SPK(0,4;0,0)=65538"},
        {"W0", "WAIT(0,3;0,0)=0"},
        {"W12", "WAIT(0,4;0,0)=9"},
        {"P0", "P(0,3;0,0)=1"},
        {"B12", "BEEP(0,4;0,0)=9"},
        {"T7", "TONE(0,3;0,0)=7"},
        {"T12", "TONE(0,4;0,0)=9"},
        {"Tb", "TONE(0,3;0,0)=11"},
        {"TB", "TONE(0,3;0,0)=11"},
        {"AF", "ART(0,3;0,0)=70"},
        {"ap", "ART(0,3;0,0)=112"},
        {"@N", "POS(0,3;0,0)=78"},
        {"\"", "QUOTE(0,2;0,0)=0"},
        {"H0", "PAU(0,3;0,0)=1"},
        {"H99999999", "PAU(0,10;0,0)=10000000"},
        {"N4294967295", "MRK(0,12;0,0)=4294967295"},
        {"\\rate = 5\\", "RATE(0,11;0,0)=5"},
        {"\\\r\nRATE=5\\", "RATE(0,11;0,0)=5"},
        {"\\rate=5x\\", "RATE(0,10;0,0)=5"},
        {"\\SPK=F3\\", "SPK(0,9;0,0)=131075"},
        {"\\TONE=B\\", "TONE(0,9;0,0)=11"},
        {"\\tone=b\\", "TONE(0,9;0,0)=11"},
        {"\\POS=V\\", "POS(0,8;0,0)=86"},
        {"\\ART=p\\", "ART(0,8;0,0)=112"},
        {"\\PAU=0\\", "PAU(0,8;0,0)=1"},
        {"\\WAIT=10\\", "WAIT(0,10;0,0)=9"},
        {"\\chr = normal\\", "CHR(0,15;0,0)=0"},
        {"\\CHR=WHISPER\\", "CHR(0,14;0,0)=8"},
        {"\\CHR=calm\\", "CHR(0,11;0,0)=1"},
        {"\\\"\\", "QUOTE(0,4;0,0)=0"},
    };
    for (const Value &v : values) {
        std::string input = ESC + v.command + "x";
        std::string n = std::to_string(input.size());
        EXPECT_EQ(scanLines({"0 [x] ANCHOR(0," + n + ";0,1)=3 " + v.mark}), scan(input, noWords()))
            << v.command;
    }
}

// A keyword command whose closing backslash was missing swallowed all text
// up to the next backslash, paragraphs included. It now ends after its
// value when text follows a line end before any backslash; closed forms,
// blanks and line ends before the backslash, and junk on the command's line
// are read as before.
TEST_F(ScanCommandTest, KeywordCommandsLeftOpen) {
    const Case cases[] = {
        {"closed", "a " ESC "\\rate=5\\b", {"0 [a b] ANCHOR(0,12;0,3)=3 RATE(2,9;2,0)=5"}},
        {"junk on its line", "a " ESC "\\rate=5 junk\\b", {"0 [a b] ANCHOR(0,17;0,3)=3 RATE(2,14;2,0)=5"}},
        {"line ends before the backslash", "a " ESC "\\rate=5 \n \\b",
         {"0 [a b] ANCHOR(0,15;0,3)=3 RATE(2,12;2,0)=5"}},
        {"left open", "Avant " ESC "\\rate=5 apr\xe8s la fin.\n\nNouveau paragraphe ici. Un " ESC
                      "\\pau=200\\ deux.",
         {"1 [Avant  apr\xe8s la fin.] ANCHOR(0,28;0,20)=0 RATE(6,8;6,0)=5",
          "1 [Nouveau paragraphe ici.] ANCHOR(30,24;20,23)=0", "1 [Un  deux.] ANCHOR(54,19;43,9)=0 PAU(57,10;46,0)=200",
          "0 [] ANCHOR(73,0;52,0)=3"}},
        {"an unknown keyword left open", "a " ESC "\\x\nsuite", {"0 [a  suite] ANCHOR(0,11;0,8)=3"}},
    };
    expect(cases);
}

// Numbers past 32 bits were converted with undefined,
// platform-dependent results; they saturate now.
TEST_F(ScanCommandTest, NumbersSaturate) {
    const Value values[] = {
        {"N99999999999999999999", "MRK(0,22;0,0)=4294967295"},
        {"\\MRK=4294967296\\", "MRK(0,17;0,0)=4294967295"},
        {"R99999999999999999999", "RATE(0,22;0,0)=9"},
    };
    for (const Value &v : values) {
        std::string input = ESC + v.command + "x";
        std::string n = std::to_string(input.size());
        EXPECT_EQ(scanLines({"0 [x] ANCHOR(0," + n + ";0,1)=3 " + v.mark}), scan(input, noWords()))
            << v.command;
    }
}

TEST_F(ScanCommandTest, NoMarkWithoutACommand) {
    const Case cases[] = {
        {"unknown keyword", ESC "\\FOO=1\\x", {"0 [x] ANCHOR(0,9;0,1)=3"}},
        {"blank inside a keyword", ESC "\\r ate=5\\x", {"0 [x] ANCHOR(0,11;0,1)=3"}},
        {"value that does not fit", ESC "\\tone=g\\x", {"0 [x] ANCHOR(0,10;0,1)=3"}},
        {"no code after ESC", ESC "Gx", {"0 [Gx] ANCHOR(0,3;0,2)=3"}},
        {"empty command", ESC "\\\\x", {"0 [x] ANCHOR(0,4;0,1)=3"}},
        {"end command with nothing waiting", ESC "Ex", {"0 [x] ANCHOR(0,3;0,1)=3"}},
    };
    expect(cases);
}

TEST_F(ScanCommandTest, SettingsMarkOnlyChanges) {
    ScanOptions spelling = noWords();
    spelling.spell = 1;
    const Case on[] = {
        // Also: the closing backslash stretches nothing when no mark was made.
        {"spelling already on", ESC "\\SPELL=ON\\x", {"0 [x] ANCHOR(0,12;0,1)=3 SPELL(0,0;0,0)=1"}},
        {"spelling off", ESC "\\spell = off\\x", {"0 [x] ANCHOR(0,15;0,1)=3 SPELL(0,0;0,0)=1 SPELL(0,14;0,0)=0"}},
    };
    expect(on, spelling);
    const Case off[] = {
        {"spelling on", ESC "\\SPELL=ON\\x", {"0 [x] ANCHOR(0,12;0,1)=3 SPELL(0,11;0,0)=1"}},
        {"address pronunciation", ESC "\\PRON=ADDR\\x", {"0 [x] ANCHOR(0,13;0,1)=3 PRON(0,12;0,0)=1"}},
        {"standard pronunciation already", ESC "\\PRON=STD\\x", {"0 [x] ANCHOR(0,12;0,1)=3"}},
    };
    expect(off);
}

TEST_F(ScanCommandTest, ResetTurnsModesOff) {
    ScanOptions o = noWords();
    o.spell = 1;
    o.pron = 1;
    const Case cases[] = {
        {"code form", ESC "Fx",
         {"0 [x] ANCHOR(0,3;0,1)=3 SPELL(0,0;0,0)=1 PRON(0,0;0,0)=1 SPELL(0,2;0,0)=0 PRON(0,2;0,0)=0 "
          "RST(0,2;0,0)=0"}},
    };
    expect(cases, o);
    const Case keyword[] = {
        {"keyword form leaves terminator scanning", ESC "\\RST\\a\nb", {"0 [a b] ANCHOR(0,9;0,3)=3 RST(0,6;0,0)=0"}},
    };
    expect(keyword, terminator(false));
}

TEST_F(ScanCommandTest, ScanningModes) {
    const Case cases[] = {
        {"plain words on and off", "a" ESC "/b c" ESC "/d",
         {"0 [ab cd] ANCHOR(0,9;0,5)=3 MODE(1,2;1,0)=32 MODE(6,2;4,0)=16"}},
        {"reading mode 3 ends pieces at lines", "a" ESC "M3b\nc",
         {"2 [ab] ANCHOR(0,6;0,2)=2 READ(1,3;1,0)=3", "0 [c] ANCHOR(6,1;2,1)=3"}},
        {"reading mode 7 acts as 3", ESC "M7a\nb",
         {"2 [a] ANCHOR(0,5;0,1)=2 READ(0,3;0,0)=3", "0 [b] ANCHOR(5,1;1,1)=3"}},
        {"reading mode 2 leaves terminator mode", ESC "M3a\n" ESC "M2b\nc",
         {"2 [a] ANCHOR(0,5;0,1)=2 READ(0,3;0,0)=3", "0 [b c] ANCHOR(5,6;1,3)=3 READ(5,3;1,0)=2"}},
    };
    expect(cases);
}

TEST_F(ScanCommandTest, TextNames) {
    const Case cases[] = {
        {"code form ends the piece", "Bonjour " ESC "%voix suite",
         {"0 [Bonjour ] ANCHOR(0,14;0,8)=3 PP(8,6;8,0)=\"voix\"", "0 [ suite] ANCHOR(14,6;8,6)=3"}},
        {"a piece without text gets a space", ESC "%voix",
         {"0 [ ] ANCHOR(0,6;0,1)=3 PP(0,6;0,0)=\"voix\"", "0 [] ANCHOR(6,0;1,0)=3"}},
        {"keyword form", ESC "\\PP = voix2\\x",
         {"0 [ ] ANCHOR(0,12;0,1)=3 PP(0,12;0,0)=\"voix2\"", "0 [x] ANCHOR(12,2;1,1)=3"}},
        // Reading: the code condition stays, so a quote right after the name
        // is a quote command of its own, whose extent starts in the next piece
        // (a mark before its segment would stall the chunker).
        {"a quote after the name", ESC "%voix\"x",
         {"0 [ ] ANCHOR(0,6;0,1)=3 PP(0,6;0,0)=\"voix\"", "0 [x] ANCHOR(6,2;1,1)=3 QUOTE(6,1;1,0)=0"}},
    };
    expect(cases);
}

// A refused copy of the name left a mark pointing at nothing
// that later stages read; the mark now has no name.
TEST_F(ScanCommandTest, RefusedNameCopyMakesANamelessMark) {
    host.feed(ESC "%voix");
    ScanHarness h(&services, noWords());
    // The hand-over buffer, the segment mark, then the copy of the name.
    host.failAt = static_cast<long>(host.allocations()) + 3;
    EXPECT_EQ(scanLines({"0 [ ] ANCHOR(0,6;0,1)=3 PP(0,6;0,0)=none"}), scanRender({h.next()}));
}

// When a command's or a word's mark was refused, the closing
// backslash or the next token stretched an unrelated mark.
TEST_F(ScanCommandTest, RefusedMarksStretchNothing) {
    services.fn[SVC_LOOKUP] = nullptr;
    services.cells.perBlock = 1;  // a block per mark: the refused allocation is the mark's
    {
        host.feed("a" ESC "\\rate=5\\");
        ScanHarness h(&services);
        // Buffer, segment, word mark, text, then the RATE mark.
        host.failAt = static_cast<long>(host.allocations()) + 5;
        EXPECT_EQ(scanLines({"0 [a] ANCHOR(0,10;0,1)=3 WORD(0,1;0,1)"}), scanRender({h.next()}));
    }
    {
        host.feed("a\x01" "b");
        ScanHarness h(&services);
        // Buffer, segment, then the word mark.
        host.failAt = static_cast<long>(host.allocations()) + 3;
        EXPECT_EQ(scanLines({"0 [ab] ANCHOR(0,3;0,2)=3"}), scanRender({h.next()}));
    }
}

// A stray line feed inside a keyword command is dropped, written nowhere,
// and counted in the input positions.
TEST_F(ScanCommandTest, StrayLineFeedIsDroppedAndCounted) {
    testing::internal::CaptureStdout();
    std::string result = scan(ESC "\\\nx\\y");
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(scanLines({"0 [y] ANCHOR(0,6;0,1)=3 WORD(5,1;0,1)"}), result);
}

}  // namespace
