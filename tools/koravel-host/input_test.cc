// input_test.cc - reading and converting the host's input stream.
#include "tools/koravel-host/input.h"

#include <cstdio>
#include <vector>

#include "testhost/fixture.h"

namespace {

using namespace khost;

class HostInput : public HostTest {
protected:
    ~HostInput() override {
        if (file) std::fclose(file);
    }
    // Reads all of bytes through the reader in pieces of room bytes.
    std::string readAll(const std::string &bytes, size_t room = 1024,
                        InputEncoding encoding = InputEncoding::Utf8, bool escapes = false) {
        if (file) std::fclose(file);
        file = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
        readerInit(reader, file, encoding, escapes);
        reader.warn = [this](const std::string &text) { warnings.push_back(text); };
        std::string out;
        std::vector<uint8_t> piece(room);
        for (size_t n; (n = readerRead(reader, piece.data(), room)) > 0;)
            out.append(reinterpret_cast<const char *>(piece.data()), n);
        return out;
    }
    std::FILE *file = nullptr;
    InputReader reader;
    std::vector<std::string> warnings;
};

TEST_F(HostInput, ConvertsUtf8) {
    EXPECT_EQ("\xE9t\xE9 \x80 \xAB oui \xBB \x9C", readAll("été € « oui » œ"));
    EXPECT_FALSE(reader.failed);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(HostInput, SkipsByteOrderMark) {
    EXPECT_EQ("abc", readAll("\xEF\xBB\xBF" "abc"));
}

TEST_F(HostInput, ReplacesAndReportsOncePerCharacter) {
    EXPECT_EQ("a?b\n?c?", readAll("a中b\n中c☃"));
    EXPECT_EQ(3u, reader.replaced);
    ASSERT_EQ(2u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("line 1, column 2: U+4E2D"));
    EXPECT_NE(std::string::npos, warnings[1].find("line 2, column 3: U+2603"));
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

TEST_F(HostInput, Cp1252PassesThrough) {
    std::string bytes = "\xE9\x80\x81\xFF\x1B";
    EXPECT_EQ(bytes, readAll(bytes, 2, InputEncoding::Cp1252));
    EXPECT_FALSE(reader.failed);
}

TEST_F(HostInput, ConvertText) {
    std::string out, error;
    EXPECT_EQ(0, convertText("félin", InputEncoding::Utf8, out, error));
    EXPECT_EQ("f\xE9lin", out);
    EXPECT_EQ(-1, convertText("chat 中", InputEncoding::Utf8, out, error));
    EXPECT_NE(std::string::npos, error.find("U+4E2D"));
    EXPECT_EQ(-1, convertText("\xC3", InputEncoding::Utf8, out, error));
}

}  // namespace
