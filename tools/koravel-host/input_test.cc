// input_test.cc - reading and converting the host's input stream.
#include "tools/koravel-host/input.h"

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define KH_PIPE(fds) _pipe(fds, 4096, _O_BINARY)
#define KH_WRITE _write
#define KH_CLOSE _close
#else
#include <unistd.h>
#define KH_PIPE(fds) pipe(fds)
#define KH_WRITE write
#define KH_CLOSE close
#endif

#include "testhost/fixture.h"

namespace {

using namespace khost;

class HostInput : public HostTest {
protected:
    ~HostInput() override {
        readerClose(reader);
        if (file) std::fclose(file);
    }
    // Reads all of bytes through the reader in pieces of room bytes.
    std::string readAll(const std::string &bytes, size_t room = 1024,
                        InputEncoding encoding = InputEncoding::Utf8, bool escapes = false,
                        bool strict = false) {
        if (file) std::fclose(file);
        file = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
        readerInit(reader, file, encoding, escapes, strict);
        std::string out;
        std::vector<uint8_t> piece(room);
        for (size_t n; (n = readerRead(reader, piece.data(), room)) > 0;)
            out.append(reinterpret_cast<const char *>(piece.data()), n);
        return out;
    }
    std::FILE *file = nullptr;
    InputReader reader;
};

TEST_F(HostInput, ConvertsUtf8) {
    EXPECT_EQ("\xE9t\xE9 \x80 \xAB oui \xBB \x9C", readAll("été € « oui » œ"));
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(0u, bfChanged(reader.bestFit));
}

TEST_F(HostInput, SkipsByteOrderMark) {
    EXPECT_EQ("abc", readAll("\xEF\xBB\xBF" "abc"));
}

TEST_F(HostInput, BestFitAcrossPieces) {
    // Runs and fixed-table characters give the same bytes in every piece size,
    // and their kinds are counted where they first stood.
    const std::string in = "«\u202Foui\u202F» A😀B\nErdős, Москва\u2026 de\u0301part A\u0300";
    std::string want = bfCanTransliterate() ? "\xAB\xA0oui\xA0\xBB A B\nErdos, Moskva..."
                                            : "\xAB\xA0oui\xA0\xBB A B\nErd s, ...";
    want += bfComposes() ? " d\xE9part \xC0" : " de part A";
    for (size_t room : {1u, 2u, 7u, 1024u}) EXPECT_EQ(want, readAll(in, room)) << room;
    EXPECT_EQ(2u, reader.bestFit.tally[BF_NO_BREAK].count);
    EXPECT_EQ(2u, reader.bestFit.tally[BF_NO_BREAK].column);
    EXPECT_EQ(10u, reader.bestFit.tally[BF_REMOVED].column);
}

TEST_F(HostInput, StrictEncodingStopsAtTheCharacter) {
    // What stands before the character is handed out first.
    EXPECT_EQ("bon\nvoil\xE0", readAll("bon\nvoilà\u202F!", 1024, InputEncoding::Utf8, false, true));
    EXPECT_TRUE(reader.failed);
    EXPECT_NE(std::string::npos, reader.error.find("line 2, column 6: U+202F")) << reader.error;
    if (!bfComposes()) return;
    // A composed letter passes; a mark that composes with nothing is refused
    // where it stood, also as the input's last character.
    EXPECT_EQ("voil\xE0 q", readAll("voila\u0300 q\u0303", 1024, InputEncoding::Utf8, false, true));
    EXPECT_TRUE(reader.failed);
    EXPECT_NE(std::string::npos, reader.error.find("line 1, column 9: U+0303")) << reader.error;
}

TEST_F(HostInput, LiveInputSplitAnywhere) {
    // Live input hands out what has come; a character, a run or an escape
    // cut between two writes waits for the rest.
    int fds[2];
    ASSERT_EQ(0, KH_PIPE(fds));
    readerInitLive(reader, fds[0], InputEncoding::Utf8, true);
    std::string got;
    uint8_t piece[64];
    auto take = [&](const std::string &bytes) {
        if (!bytes.empty()) {
            auto written = KH_WRITE(fds[1], bytes.data(), static_cast<unsigned>(bytes.size()));
            ASSERT_EQ(static_cast<long>(bytes.size()), static_cast<long>(written));
            readerWait(reader);  // until the reading thread has them
        }
        for (int tries = 0; tries < 200; ++tries) {
            size_t n = readerRead(reader, piece, sizeof piece);
            got.append(reinterpret_cast<const char *>(piece), n);
            if (n == 0 && reader.waiting) break;  // all that came is converted
            if (n == 0) return;                    // the end
        }
    };
    // A letter waits for the next character too: an accent may follow it.
    const bool held = bfComposes();
    take("Caf\xC3");            // "é" cut in two
    EXPECT_EQ(held ? "Ca" : "Caf", got);
    EXPECT_TRUE(reader.waiting);
    take("\xA9 Erd\xC5");      // then a run cut inside "ő"
    EXPECT_EQ(held ? "Caf\xE9 Er" : "Caf\xE9 Erd", got);
    take("\x91s A");           // a letter, then its combining accent in the next write
    take("\xCC\x80 \\");      // and an escape cut after its backslash
    take("e");                // and after its "e": what follows decides
    EXPECT_TRUE(reader.waiting);
    take("N1 x\\\n");         // a backslash before a line end is answered at once
    EXPECT_EQ('\n', got.back());
    take("\\eN1\n");
    KH_CLOSE(fds[1]);
    readerWait(reader);
    take("");
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(bfCanTransliterate() ? "Caf\xE9 Erdos \xC0 \x1BN1 x\\\n\x1BN1\n" : "Caf\xE9 Erd s A \x1BN1 x\\\n\x1BN1\n", got);
    readerClose(reader);
    KH_CLOSE(fds[0]);
}

TEST_F(HostInput, RejectsInvalidUtf8WithOffset) {
    struct Case {
        const char *bytes;
        const char *offset;
    } cases[] = {
        {"ab\xFF", "offset 2 "},             // not a start byte
        {"ab\xC3(", "offset 2 "},            // continuation missing
        {"abc\xE2\x82", "offset 3 "},        // input ends inside
        {"\xC0\xAF", "offset 0 "},           // overlong
        {"x\xED\xA0\x80", "offset 1 "},      // surrogate
        {"\xF4\x90\x80\x80", "offset 0 "},   // above U+10FFFF
        {"ok\nthen \x80", "offset 8 "},
    };
    for (const Case &c : cases) {
        readAll(c.bytes);
        EXPECT_TRUE(reader.failed) << c.bytes;
        EXPECT_NE(std::string::npos, reader.error.find(c.offset)) << reader.error;
    }
}

TEST_F(HostInput, CharacterAcrossBufferRefill) {
    // A two-byte character straddling the end of the 64 KiB read buffer.
    std::string text(64 * 1024 - 1, 'a');
    text += "é";
    std::string want(64 * 1024 - 1, 'a');
    want += '\xE9';
    EXPECT_EQ(want, readAll(text, 1000));
    EXPECT_FALSE(reader.failed);
}

TEST_F(HostInput, EscapesInAnyPieceSize) {
    const std::string in = "a\\eN12 \\e\\rate=5\\ b\\\\c\\x\\";
    const std::string want = "a\x1BN12 \x1B\\rate=5\\ b\\c\\x\\";
    for (size_t room : {1u, 2u, 3u, 1024u}) EXPECT_EQ(want, readAll(in, room, InputEncoding::Utf8, true)) << room;
    EXPECT_EQ(in, readAll(in));  // escapes off: the text as it stands
}

TEST_F(HostInput, LookalikesNeverMakeCommands) {
    // Escapes are read on the typed bytes: a character that the best fit
    // turns into a backslash or an "e" stays text, and so does "\e" before
    // a character outside ASCII.
    struct Case {
        const char *in, *want;
    } cases[] = {
        {"a \uFF3Ce\\rate=9\\ b", "a \\e\\rate=9\\ b"},     // fullwidth reverse solidus
        {"a \\\u0435\\rate=9\\ b", "a \\e\\rate=9\\ b"},  // Cyrillic ie
        {"a \\e\uFF2E12 b", "a \\eN12 b"},                   // fullwidth N after a typed escape
        {"a \\eN12 b", "a \x1BN12 b"},
    };
    for (const Case &c : cases) {
        std::string want = c.want;
        if (!bfCanTransliterate()) continue;
        for (size_t room : {1u, 3u, 1024u}) EXPECT_EQ(want, readAll(c.in, room, InputEncoding::Utf8, true)) << c.in;
    }
    EXPECT_EQ("a\x1BN1 \\\xE9", readAll("a\\eN1 \\\xE9", 1, InputEncoding::Cp1252, true));
}

TEST_F(HostInput, FaultsAfterWhatCameBefore) {
    // Invalid UTF-8 and a refused character: everything before them is handed
    // out, the same for every piece size, and then the error.
    struct Case {
        const char *in, *want, *where;
        bool strict;
    } cases[] = {
        {"Il part. Encore une e\xCC\x81 \xFF fin.", "Il part. Encore une \xE9 ", "byte offset 24 (line 1, column 24)", false},
        {"Il part. \xE2\x80\xA6\xC3", "Il part. ...", "byte offset 12 (line 1, column 11)", false},
        {"Oui\nun de\u0301\u2009x", "Oui\nun d\xE9", "line 2, column 7: U+2009", true},
    };
    for (const Case &c : cases) {
        if (!bfComposes()) continue;
        for (size_t room : {1u, 2u, 5u, 1024u}) {
            EXPECT_EQ(c.want, readAll(c.in, room, InputEncoding::Utf8, false, c.strict)) << c.in << " " << room;
            EXPECT_TRUE(reader.failed);
            EXPECT_NE(std::string::npos, reader.error.find(c.where)) << c.in << ": " << reader.error;
        }
    }
}

TEST_F(HostInput, Cp1252PassesThrough) {
    std::string bytes = "\xE9\x80\x81\xFF\x1B";
    EXPECT_EQ(bytes, readAll(bytes, 2, InputEncoding::Cp1252));
    EXPECT_FALSE(reader.failed);
}

TEST_F(HostInput, ConvertText) {
    std::string out, error;
    EXPECT_EQ(0, convertText("félin\u2011gris", InputEncoding::Utf8, out, error));
    EXPECT_EQ("f\xE9lin-gris", out);
    EXPECT_EQ(0, convertText("chat😀", InputEncoding::Utf8, out, error));
    EXPECT_EQ("chat", out);
    EXPECT_EQ(-1, convertText("\xC3", InputEncoding::Utf8, out, error));
    EXPECT_EQ(-1, convertText("a\xE2\x80", InputEncoding::Utf8, out, error));
}

}  // namespace
