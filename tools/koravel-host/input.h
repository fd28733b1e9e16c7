// input.h - the host's input stream: a file or standard input, read in
// pieces as the module asks, converted to Windows-1252 on the way.
//
// Memory is fixed (one read buffer, the best fit's pending run, and for
// live input a bounded queue) whatever the input size. UTF-8 input is
// checked strictly: an invalid sequence stops the stream with an error that
// names its byte offset. Characters without a Windows-1252 form go through
// the best fit (bestfit.h). With escapes on, "\e" stands for ESC and "\\"
// for one backslash; every other backslash is kept.
//
// A file is read as the module asks, blocking. Live input (standard input)
// is read by a thread of its own as it arrives; readerRead then hands out
// what has come so far and says when it stopped for want of input
// (InputReader::waiting), and readerWait blocks until more has come. The
// module decides about a line end only when it sees the byte after it; in
// terminator mode a typed line is a message of its own, so with
// markLineEnds a line end that nothing follows yet is followed by the end
// command ESC E, which ends nothing more but lets the module deliver it.
#ifndef KORAVEL_HOST_INPUT_H
#define KORAVEL_HOST_INPUT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/koravel-host/bestfit.h"

namespace khost {

enum class InputEncoding { Utf8, Cp1252 };

struct LiveInput;  // the thread that reads live input, and what it has read

struct InputReader {
    std::FILE *file = nullptr;                 // the stream read from, when not live
    std::shared_ptr<LiveInput> live;           // the live source, when live
    InputEncoding encoding = InputEncoding::Utf8;
    bool escapes = false;                      // "\e" and "\\" are interpreted

    std::vector<uint8_t> raw;                  // bytes read from the file, not yet converted
    size_t rawPos = 0;                         // next byte of raw to convert
    size_t rawLen = 0;                         // bytes held in raw
    uint64_t rawBase = 0;                      // file offset of raw[0]
    bool fileEnd = false;                      // the file has nothing more
    bool started = false;                      // a first code point was decoded (byte order mark test)

    bool flushed = false;                      // the best fit's last run was ended at the end

    BestFit bestFit;                           // UTF-8 to Windows-1252
    std::string converted;                     // converted bytes not yet handed out
    size_t convertedPos = 0;                   // next of them to hand out
    uint64_t line = 1;                         // line of the next character (1-based)
    uint64_t column = 0;                       // characters already seen on that line

    bool markLineEnds = false;                 // live input stalled after a line end: hand out ESC E
    int lastByte = -1;                         // the last byte handed out
    bool waiting = false;                      // the last read stopped for want of live input
    bool failed = false;                       // the input is invalid or unreadable; see error
    std::string error;                         // the reason, one line
    uint64_t delivered = 0;                    // Windows-1252 bytes handed out
};

// Prepares reader for file (not owned) with the given settings; strict
// refuses every character the best fit would change.
void readerInit(InputReader &reader, std::FILE *file, InputEncoding encoding, bool escapes,
                bool strict = false);

// As readerInit, for live input from the file descriptor fd (not owned),
// which a thread starts reading at once.
void readerInitLive(InputReader &reader, int fd, InputEncoding encoding, bool escapes, bool strict = false);

// Ends the reader: joins the live thread when its input has ended, or lets
// it go (it holds nothing of the reader's) when the run stops earlier.
void readerClose(InputReader &reader);

// Live input: waits until the thread has read the end of its input (the
// writer must have closed it), taking nothing more. Returns at once for a
// file. After it, readerClose always joins the thread.
void readerAwaitEnd(InputReader &reader);

// Writes up to room converted bytes at dest and returns how many; 0 means
// the end of the input, a failure (reader.failed), or, for live input, that
// nothing has come yet (reader.waiting).
size_t readerRead(InputReader &reader, uint8_t *dest, size_t room);

// Live input: blocks until bytes beyond those already taken have come or
// the input has ended. Returns at once for a file.
void readerWait(InputReader &reader);

// Input bytes consumed so far.
uint64_t readerOffset(const InputReader &reader);

// Converts a whole string the way the input is converted, best fit
// included (for dictionary entries): 0 with the result in out, or -1 with a
// reason in error.
int convertText(const std::string &text, InputEncoding encoding, std::string &out,
                std::string &error);

}  // namespace khost

#endif
