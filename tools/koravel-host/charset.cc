// charset.cc - Windows-1252, UTF-8 and the host character set, as tables.
#include "tools/koravel-host/charset.h"

#include <iterator>

namespace khost {
namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F; 0 where the byte is unassigned.
constexpr uint16_t kHigh1252[32] = {
    // 0x80
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    // 0x90
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};
static_assert(std::size(kHigh1252) == 0x20, "one entry per byte 0x80-0x9F");

// What the module's substitution leaves in message text above 0x7F, read
// back: host byte and the code point shown for it. Bytes that two letters
// share (a capital folded onto the lower-case code) show the lower case.
struct HostGlyph {
    uint8_t byte;   // host byte
    uint16_t cp;    // code point shown
};
constexpr HostGlyph kHostGlyphs[] = {
    {0x80, 0x00C7}, // Ç
    {0x81, 0x00FC}, // ü (and Ü)
    {0x82, 0x00E9}, // é (and É)
    {0x83, 0x00E2}, // â (and Â)
    {0x85, 0x00E0}, // à (and À)
    {0x87, 0x00E7}, // ç
    {0x88, 0x00EA}, // ê (and Ê)
    {0x89, 0x00EB}, // ë (and Ë)
    {0x8A, 0x00E8}, // è (and È)
    {0x8B, 0x00EF}, // ï (and Ï)
    {0x8C, 0x00EE}, // î (and Î)
    {0x93, 0x00F4}, // ô (and Ô)
    {0x94, 0x00F6}, // ö
    {0x96, 0x00FB}, // û (and Û)
    {0x97, 0x00F9}, // ù (and Ù)
    {0x99, 0x00D6}, // Ö
    {0x9B, 0x00A2}, // ¢
    {0x9C, 0x00A3}, // £
    {0x9D, 0x00A5}, // ¥
    {0x9F, 0x0192}, // ƒ
    {0xA0, 0x00C1}, // Á
    {0xA6, 0x00AA}, // ª
    {0xA7, 0x00BA}, // º
    {0xA8, 0x00BF}, // ¿
    {0xAA, 0x00AC}, // ¬
    {0xAB, 0x00BD}, // ½
    {0xAC, 0x00BC}, // ¼
    {0xAD, 0x00A1}, // ¡
    {0xAE, 0x00AB}, // «
    {0xAF, 0x00BB}, // »
};

}  // namespace

int cp1252FromUnicode(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    if (cp < 0xA0) return -1;
    for (int i = 0; i < 0x20; ++i)
        if (kHigh1252[i] == cp) return 0x80 + i;
    return -1;
}

uint32_t cp1252ToUnicode(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHigh1252[byte - 0x80];
    return byte;
}

void utf8Append(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool hostSetLacks(uint8_t byte) {
    switch (byte) {
    case 0x86: case 0x87: case 0x89: case 0x8E: case 0x99: case 0x9E:  // † ‡ ‰ Ž ™ ž
    case 0xA7: case 0xA8: case 0xA9: case 0xAE: case 0xAF:              // § ¨ © ® ¯
    case 0xB1: case 0xB2: case 0xB3: case 0xB5: case 0xB7: case 0xB8:  // ± ² ³ µ · ¸
    case 0xB9: case 0xBE: case 0xDE: case 0xF7: case 0xFE:              // ¹ ¾ Þ ÷ þ
        return true;
    default:
        return false;
    }
}

uint32_t hostByteToUnicode(uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F) return byte;
    for (const HostGlyph &g : kHostGlyphs)
        if (g.byte == byte) return g.cp;
    return 0;
}

}  // namespace khost
