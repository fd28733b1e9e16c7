// charset_test.cc - the host's Windows-1252 and host character set tables.
#include "tools/koravel-host/charset.h"

#include "testhost/fixture.h"

namespace {

using namespace khost;

// Checks the byte tables in both directions, including the bytes and code points that have no
// counterpart, and the UTF-8 encoder at each sequence length.
class HostCharset : public HostTest {};

TEST_F(HostCharset, Cp1252RoundTrip) {
    // Every assigned byte maps to a code point that maps back to it.
    for (int b = 1; b < 256; ++b) {
        uint32_t cp = cp1252ToUnicode(static_cast<uint8_t>(b));
        if (cp == 0) {
            // Zero means no character here, so a zero result is accepted for these five unassigned
            // bytes only.
            EXPECT_TRUE(b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) << b;
            continue;
        }
        EXPECT_EQ(b, cp1252FromUnicode(cp)) << b;
    }
}

TEST_F(HostCharset, Cp1252Unmappable) {
    // The first three are control code points, not bytes: byte 0x80 is the euro sign, which is
    // U+20AC.
    for (uint32_t cp : {0x80u, 0x81u, 0x9Fu, 0x100u, 0x4E2Du, 0x2603u, 0x1F600u})
        EXPECT_EQ(-1, cp1252FromUnicode(cp)) << cp;
    EXPECT_EQ(0x80, cp1252FromUnicode(0x20AC));  // euro sign
    EXPECT_EQ(0x9C, cp1252FromUnicode(0x0153));  // oe ligature
}

TEST_F(HostCharset, HostBytesReadBack) {
    // An expected cp of 0 marks a byte without a character.
    struct Case {
        uint8_t byte;
        uint32_t cp;
    } cases[] = {
        {'a', 'a'},    {0x82, 0xE9}, {0x8A, 0xE8}, {0x85, 0xE0}, {0x87, 0xE7}, {0x80, 0xC7},
        {0xAE, 0xAB},  {0xAF, 0xBB}, {0x93, 0xF4}, {0x9F, 0x192}, {0xA0, 0xC1},
        {0x11, 0},     {0x7F, 0},    {0x84, 0},    {0xFF, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.cp, hostByteToUnicode(c.byte)) << int(c.byte);
}

TEST_F(HostCharset, Utf8Encoding) {
    std::string out;
    // These take one, two, three and four bytes.
    for (uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) utf8Append(out, cp);
    EXPECT_EQ("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", out);
}

}  // namespace
