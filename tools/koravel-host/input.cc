// input.cc - reading and converting the host's input stream.
#include "tools/koravel-host/input.h"

#include <cerrno>
#include <cstring>

#include "tools/koravel-host/charset.h"

namespace khost {
namespace {

constexpr size_t kRawSize = 64 * 1024;  // bytes read from the file at once
constexpr uint8_t kEsc = 0x1B;

std::string hexCode(uint32_t cp) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

// Makes at least want bytes available at rawPos unless the file ends.
bool fill(InputReader &r, size_t want) {
    if (r.rawLen - r.rawPos >= want) return true;
    if (r.fileEnd) return r.rawLen > r.rawPos;
    size_t keep = r.rawLen - r.rawPos;
    std::memmove(r.raw.data(), r.raw.data() + r.rawPos, keep);
    r.rawBase += r.rawPos;
    r.rawPos = 0;
    r.rawLen = keep;
    while (r.rawLen < want && !r.fileEnd) {
        size_t got = std::fread(r.raw.data() + r.rawLen, 1, r.raw.size() - r.rawLen, r.file);
        r.rawLen += got;
        if (got == 0) {
            if (std::ferror(r.file)) {
                r.failed = true;
                r.error = std::string("cannot read the input: ") + std::strerror(errno);
            }
            r.fileEnd = true;
        }
    }
    return r.rawLen > r.rawPos;
}

void fail(InputReader &r, uint64_t offset, const char *what) {
    r.failed = true;
    r.error = "invalid UTF-8 at byte offset " + std::to_string(offset) + " (line " +
              std::to_string(r.line) + ", column " + std::to_string(r.column + 1) + "): " + what;
}

// Decodes one code point at rawPos: 1 with cp, 0 at the end, -1 on failure.
int decodeUtf8(InputReader &r, uint32_t &cp) {
    if (!fill(r, 4) && r.rawLen == r.rawPos) return 0;
    if (r.failed) return -1;
    const uint8_t *p = r.raw.data() + r.rawPos;
    size_t avail = r.rawLen - r.rawPos;
    uint64_t offset = r.rawBase + r.rawPos;
    uint8_t b = p[0];
    size_t n;
    uint32_t min;
    if (b < 0x80) {
        cp = b;
        r.rawPos += 1;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = b & 0x07;
    } else {
        fail(r, offset, "a byte that cannot start a character");
        return -1;
    }
    for (size_t i = 1; i < n; ++i) {
        if (i >= avail) {
            fail(r, offset, "the input ends inside a character");
            return -1;
        }
        if ((p[i] & 0xC0) != 0x80) {
            fail(r, offset, "a character cut short");
            return -1;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        fail(r, offset, cp < min ? "an overlong form" : "not a character");
        return -1;
    }
    r.rawPos += n;
    return 1;
}

// The next Windows-1252 byte of the text before escapes: 1 with byte, 0 at
// the end, -1 on failure.
int nextConverted(InputReader &r, uint8_t &byte) {
    for (;;) {
        uint32_t cp;
        if (r.encoding == InputEncoding::Cp1252) {
            if (!fill(r, 1)) return r.failed ? -1 : 0;
            cp = r.raw[r.rawPos++];
            byte = static_cast<uint8_t>(cp);
        } else {
            int got = decodeUtf8(r, cp);
            if (got <= 0) return got;
        }
        bool first = !r.started;
        r.started = true;
        if (cp == '\n') {
            ++r.line;
            r.column = 0;
        } else {
            ++r.column;
        }
        if (r.encoding == InputEncoding::Cp1252) return 1;
        if (first && cp == 0xFEFF) continue;  // a byte order mark is not text
        int mapped = cp1252FromUnicode(cp);
        if (mapped >= 0) {
            byte = static_cast<uint8_t>(mapped);
            return 1;
        }
        ++r.replaced;
        if (r.reported.empty()) r.reported.assign(0x110000 / 8, 0);
        uint8_t &bit = r.reported[cp / 8];
        if (!(bit & (1u << (cp % 8)))) {
            bit = static_cast<uint8_t>(bit | (1u << (cp % 8)));
            std::string shown;
            if (cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0)) {
                shown = " '";
                utf8Append(shown, cp);
                shown += "'";
            }
            if (r.warn)
                r.warn("line " + std::to_string(r.line) + ", column " + std::to_string(r.column) +
                       ": " + hexCode(cp) + shown +
                       " has no Windows-1252 form, replaced by '?' (reported once)");
        }
        byte = '?';
        return 1;
    }
}

}  // namespace

void readerInit(InputReader &reader, std::FILE *file, InputEncoding encoding, bool escapes) {
    reader = InputReader{};
    reader.file = file;
    reader.encoding = encoding;
    reader.escapes = escapes;
    reader.raw.resize(kRawSize);
}

size_t readerRead(InputReader &r, uint8_t *dest, size_t room) {
    size_t n = 0;
    while (n < room && !r.failed) {
        uint8_t byte;
        if (r.pendingByte >= 0) {
            byte = static_cast<uint8_t>(r.pendingByte);
            r.pendingByte = -1;
        } else {
            int got = nextConverted(r, byte);
            if (got <= 0) break;
            if (r.escapes && byte == '\\') {
                uint8_t following;
                got = nextConverted(r, following);
                if (got < 0) break;
                if (got > 0 && following == 'e') {
                    byte = kEsc;
                } else if (got > 0 && following != '\\') {
                    r.pendingByte = following;
                }
            }
        }
        dest[n++] = byte;
    }
    if (r.failed) return 0;
    r.delivered += n;
    return n;
}

uint64_t readerOffset(const InputReader &reader) { return reader.rawBase + reader.rawPos; }

int convertText(const std::string &text, InputEncoding encoding, std::string &out,
                std::string &error) {
    out.clear();
    if (encoding == InputEncoding::Cp1252) {
        out = text;
        return 0;
    }
    for (size_t i = 0; i < text.size();) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > text.size()) {
            error = "invalid UTF-8";
            return -1;
        }
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            uint8_t c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                error = "invalid UTF-8";
                return -1;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            error = "invalid UTF-8";
            return -1;
        }
        int mapped = cp1252FromUnicode(cp);
        if (mapped < 0) {
            error = hexCode(cp) + " has no Windows-1252 form";
            return -1;
        }
        out += static_cast<char>(mapped);
        i += n;
    }
    return 0;
}

}  // namespace khost
