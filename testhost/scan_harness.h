// scan_harness.h - drives the scanner over the in-memory test host and
// renders each hand-over as its result, text and marks, so that expected
// scans read as small tables.
//
// A piece renders as one line: its result (0 end of input, 1 sentence, 2
// terminator, -1 not yet, -3 failed), its text in brackets, its marks.
// A mark renders as KIND(inPos,inLen;outPos,outLen)=value; word marks carry
// no value, and an MK_PP mark shows its name in quotes (or "none").
#ifndef KORAVEL_TESTHOST_SCAN_HARNESS_H
#define KORAVEL_TESTHOST_SCAN_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "rules/context.h"
#include "base/mark.h"
#include "testhost/fixture.h"

// One hand-over: what yylex answered, the piece's text and its marks.
struct ScanPiece {
    int32_t result;     // ScanResult
    std::string text;   // the piece's text
    std::string marks;  // rendered marks, separated by one space
};

struct ScanOptions {
    bool words = true;        // render MK_WORD marks
    uint32_t readMode = 2;    // reading mode after the full reset
    int32_t scanMode = SCAN_MODE_TEXT;  // scanning mode restored after the reset
    uint32_t spell = 0;       // spelling on from the start
    uint32_t pron = 0;        // address pronunciation on from the start
    uint8_t sentences = SENT_STRICT;  // the sentence rule
    size_t maxPieces = 200000;  // stop after this many hand-overs
};

std::string scanRenderMark(const Mark *m);
// Pieces one per line: result "text" marks.
std::string scanRender(const std::vector<ScanPiece> &pieces);

// A scanner context over the test host for one test; released at the end.
class ScanHarness {
public:
    ScanHarness(HostServices *services, const ScanOptions &options = ScanOptions());
    ~ScanHarness();
    ScanHarness(const ScanHarness &) = delete;
    ScanHarness &operator=(const ScanHarness &) = delete;

    // One yylex call.
    ScanPiece next();
    // Calls yylex until end of input ends a piece (SCAN_END_INPUT), or yylex
    // fails or has nothing now (that result is the last piece).
    std::vector<ScanPiece> run();

    RulesContext *ctx;  // the scanner under test
    ScanOptions options;
};

// Scans input over host from a fresh context and renders every piece.
std::string scanAll(TestHost &host, HostServices *services, const std::string &input,
                    const ScanOptions &options = ScanOptions());

// The expected rendering of a table of pieces, one line each.
std::string scanLines(const std::vector<std::string> &lines);

// One row of a scan table: an input and the pieces it must give.
struct ScanCase {
    const char *name;
    std::string input;
    std::vector<std::string> pieces;  // as scanLines takes them
};

// Tests that scan through the real scanner over the fixture's host.
class ScanTest : public HostTest {
protected:
    template <size_t N>
    void expectScans(const ScanCase (&cases)[N], const ScanOptions &options = ScanOptions()) {
        for (const ScanCase &c : cases) EXPECT_EQ(scanLines(c.pieces), scan(c.input, options)) << c.name;
    }
    std::string scan(const std::string &input, const ScanOptions &options = ScanOptions()) {
        return scanAll(host, &services, input, options);
    }
    static ScanOptions noWords() {
        ScanOptions o;
        o.words = false;
        return o;
    }
    static ScanOptions terminator(bool words = true) {
        ScanOptions o;
        o.readMode = 3;
        o.words = words;
        return o;
    }
};

#endif
