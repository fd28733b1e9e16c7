// guard.cc - refusing outputs that name inputs, bounded reads, escaped values.
#include "tools/koravel-host/guard.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef _WIN32
#include <cctype>
#include <cstdlib>
#endif

namespace khost {

// Compares files by identity, reads a stream up to a byte limit and renders arbitrary bytes as
// printable text. The functions share no state; guardSameOutput settles the case of a name that
// does not exist yet and leaves the rest to guardSameFile, where a path that cannot be examined
// counts as a different file.
bool guardSameFile(const std::string &path, const std::string &other) {
    if (path.empty() || other.empty() || path == "-") return false;
#ifdef _WIN32
    // No inode numbers: the full paths, without regard to case (standard
    // input is not compared).
    struct _stat64 a, b;
    if (other == "-" || _stat64(path.c_str(), &a) != 0 || _stat64(other.c_str(), &b) != 0) return false;
    if (!(a.st_mode & _S_IFREG) || !(b.st_mode & _S_IFREG)) return false;
    char fullA[_MAX_PATH], fullB[_MAX_PATH];
    if (!_fullpath(fullA, path.c_str(), sizeof fullA) || !_fullpath(fullB, other.c_str(), sizeof fullB)) return false;
    for (char *p = fullA; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    for (char *p = fullB; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return std::strcmp(fullA, fullB) == 0;
#else
    // "-" as other is standard input, which may be a file redirected in.
    struct stat a, b;
    if (stat(path.c_str(), &a) != 0 || (other == "-" ? fstat(0, &b) : stat(other.c_str(), &b)) != 0) return false;
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

bool guardSameOutput(const std::string &path, const std::string &other) {
    if (path.empty() || path == "-" || other.empty() || other == "-") return false;  // "-" is standard output
    struct stat a;
    // Two equal names of a missing file would be told apart by guardSameFile, whose stat fails, so
    // they are caught here first.
    if (path == other && stat(path.c_str(), &a) != 0) return true;
    return guardSameFile(path, other);
}

GuardStatus guardReadAll(std::FILE *file, size_t limit, std::string &text, std::string &error) {
    char piece[64 * 1024];
    for (size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;) {
        // Checked before appending, so text never grows past limit; exactly limit bytes pass, and
        // bytes already in text count.
        if (text.size() + n > limit) return GUARD_TOO_BIG;
        text.append(piece, n);
    }
    if (std::ferror(file)) {
        error = std::strerror(errno);
        return GUARD_FAILED;
    }
    return GUARD_OK;
}

std::string guardShown(const std::string &value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    size_t characters = 0;
    for (size_t i = 0; i < value.size(); ++characters) {
        // An escape counts as one character, so the result is at most 40 * 4 + 3 = 163 bytes.
        if (characters == GUARD_SHOWN) {
            shown += "...";
            break;
        }
        uint8_t b = static_cast<uint8_t>(value[i]);
        size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        bool whole = n > 0 && i + n <= value.size();
        for (size_t k = 1; whole && k < n; ++k) whole = (static_cast<uint8_t>(value[i + k]) & 0xC0) == 0x80;
        // U+0085 is C2 85 in UTF-8 and comes out as \x85, not as two escapes.
        bool c1 = n == 2 && whole && b == 0xC2 && static_cast<uint8_t>(value[i + 1]) < 0xA0;
        if (!whole || b < 0x20 || b == 0x7F || c1) {
            // An invalid byte, a C0 control or DEL: that byte; a C1 control: its code.
            uint8_t shownByte = c1 ? static_cast<uint8_t>(value[i + 1]) : b;
            shown += "\\x";
            shown += kHex[shownByte >> 4];
            shown += kHex[shownByte & 15];
            // After a bad byte just that byte is skipped: C3 41 gives \xC3 and then A.
            i += c1 ? 2 : 1;
            continue;
        }
        // Doubled so that a typed \x41 cannot be mistaken for an escape made above.
        if (b == '\\') shown += '\\';
        shown.append(value, i, n);
        i += n;
    }
    return shown;
}

}  // namespace khost
