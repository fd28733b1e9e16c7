// input.h - the host's input stream: a file or standard input, read in
// pieces as the module asks, converted to Windows-1252 on the way.
//
// Memory is fixed (one read buffer) whatever the input size. UTF-8 input is
// checked strictly: an invalid sequence stops the stream with an error that
// names its byte offset. A character without a Windows-1252 form becomes '?'
// and is reported once per distinct character. With escapes on, "\e" stands
// for ESC and "\\" for one backslash; every other backslash is kept.
#ifndef KORAVEL_HOST_INPUT_H
#define KORAVEL_HOST_INPUT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace khost {

enum class InputEncoding { Utf8, Cp1252 };

struct InputReader {
    std::FILE *file = nullptr;                 // the stream read from
    InputEncoding encoding = InputEncoding::Utf8;
    bool escapes = false;                      // "\e" and "\\" are interpreted
    std::function<void(const std::string &)> warn;  // receives one warning line

    std::vector<uint8_t> raw;                  // bytes read from the file, not yet converted
    size_t rawPos = 0;                         // next byte of raw to convert
    size_t rawLen = 0;                         // bytes held in raw
    uint64_t rawBase = 0;                      // file offset of raw[0]
    bool fileEnd = false;                      // the file has nothing more
    bool started = false;                      // a first code point was decoded (byte order mark test)

    int pendingByte = -1;                      // converted byte held back by the escape test
    uint64_t line = 1;                         // line of the next character (1-based)
    uint64_t column = 0;                       // characters already seen on that line

    bool failed = false;                       // the input is invalid or unreadable; see error
    std::string error;                         // the reason, one line
    uint64_t replaced = 0;                     // characters replaced by '?'
    uint64_t delivered = 0;                    // Windows-1252 bytes handed out
    std::vector<uint8_t> reported;             // bit per code point already reported
};

// Prepares reader for file (not owned) with the given settings.
void readerInit(InputReader &reader, std::FILE *file, InputEncoding encoding, bool escapes);

// Writes up to room converted bytes at dest and returns how many; 0 means
// the end of the input or a failure (reader.failed).
size_t readerRead(InputReader &reader, uint8_t *dest, size_t room);

// Input bytes consumed so far.
uint64_t readerOffset(const InputReader &reader);

// Converts a whole string the way the input is converted (for dictionary
// entries): 0 with the result in out, or -1 with a reason in error.
int convertText(const std::string &text, InputEncoding encoding, std::string &out,
                std::string &error);

}  // namespace khost

#endif
