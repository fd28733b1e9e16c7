// guard.h - what koravel-host does to stay safe with hostile input: outputs
// that would overwrite an input are refused, whole files are read within a
// limit, and values echoed in warnings are shown escaped and cut short.
#ifndef KORAVEL_HOST_GUARD_H
#define KORAVEL_HOST_GUARD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace khost {

constexpr size_t GUARD_SSML_LIMIT = 16u << 20;   // most bytes of an SSML document
constexpr size_t GUARD_DICT_LIMIT = 16u << 20;   // most bytes of a dictionary file
constexpr size_t GUARD_DICT_LINE = 4096;         // most bytes of one dictionary line
constexpr size_t GUARD_SHOWN = 40;               // most characters of a value shown in a warning
constexpr unsigned GUARD_REPEATS = 3;            // warnings of one kind shown before they are counted

enum GuardStatus {
    GUARD_OK = 0,
    GUARD_FAILED = -1,  // the file could not be read; see error
    GUARD_TOO_BIG = -2  // the file is over the limit
};

// Whether path names the same existing regular file as other (another
// name, a link, "./" ...); other "-" is standard input, a file redirected
// in included. Devices and pipes are never the same file: writing to them
// destroys no input.
bool guardSameFile(const std::string &path, const std::string &other);

// Whether two outputs would write one file: the same existing regular
// file, or the same name of a file that does not exist yet.
bool guardSameOutput(const std::string &path, const std::string &other);

// Reads the rest of file into text, at most limit bytes, in pieces.
GuardStatus guardReadAll(std::FILE *file, size_t limit, std::string &text, std::string &error);

// A value (UTF-8) as a warning shows it: control characters (C0, DEL, C1)
// and invalid bytes as \xNN, a backslash as "\\", at most GUARD_SHOWN
// characters, then "...".
std::string guardShown(const std::string &value);

}  // namespace khost

#endif
