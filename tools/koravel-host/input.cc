// input.cc - reading and converting the host's input stream.
#include "tools/koravel-host/input.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <io.h>
// Turns a file or a live descriptor into Windows-1252 bytes, and converts single strings the same
// way. Bytes go from the file, or from the ring that liveRun fills on its own thread, through fill
// into raw; convertMore decodes them and passes them to the best fit, which appends to converted;
// readerRead hands those out and resolves escapes. The thread and the reader share only LiveInput,
// under its lock. A reader is set up by one of the init functions, read until it returns 0 without
// waiting, then closed.
#define KH_READ _read
#else
#include <unistd.h>
#define KH_READ read
#endif

namespace khost {

// What the live thread has read and the reader has not taken yet: a ring
// of fixed size, so a reader that falls behind holds the thread back
// instead of letting the queue grow.
struct LiveInput {
    // Guards the ring, its counters and the end state; the thread waits on changed for room, the
    // reader for bytes or the end.
    std::mutex lock;
    std::condition_variable changed;  // bytes came, room was made, or the input ended
    std::vector<uint8_t> ring = std::vector<uint8_t>(256 * 1024);
    size_t head = 0;                  // first byte not taken
    // The next free slot is (head + held) modulo the ring size; taking bytes moves head up and
    // held down equally, so that slot stays put.
    size_t held = 0;                  // bytes in the ring
    bool ended = false;               // the thread read the end of the input (or failed)
    int error = 0;                    // errno of a failed read, 0 for none
    std::thread thread;               // reads into the ring
};

namespace {

constexpr size_t kRawSize = 64 * 1024;  // bytes read from the file at once
constexpr uint8_t kEsc = 0x1B;

// The live thread: reads fd into the ring until the input ends.
void liveRun(std::shared_ptr<LiveInput> live, int fd) {
    std::vector<uint8_t> piece(64 * 1024);
    for (;;) {
        size_t room;
        {
            std::unique_lock<std::mutex> hold(live->lock);
            live->changed.wait(hold, [&] { return live->held < live->ring.size(); });
            // Stays valid after the lock is released: only this thread adds bytes, so the room can
            // only grow meanwhile.
            room = live->ring.size() - live->held;
        }
        if (room > piece.size()) room = piece.size();
        // Read without the lock, so the reader can go on taking bytes while this blocks.
        auto got = KH_READ(fd, piece.data(), static_cast<unsigned>(room));
        // A signal interrupted the read; nothing was lost and the input has not ended.
        if (got < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> hold(live->lock);
        if (got <= 0) {
            if (got < 0) live->error = errno;
            live->ended = true;
            live->changed.notify_all();
            return;
        }
        for (size_t i = 0; i < static_cast<size_t>(got); ++i)
            live->ring[(live->head + live->held + i) % live->ring.size()] = piece[i];
        live->held += static_cast<size_t>(got);
        live->changed.notify_all();
    }
}

// Moves what the live thread has read into the raw buffer, without waiting.
void takeLive(InputReader &r) {
    LiveInput &live = *r.live;
    std::lock_guard<std::mutex> hold(live.lock);
    // Limited by the free part of raw; what does not fit stays in the ring for the next call.
    size_t n = std::min(live.held, r.raw.size() - r.rawLen);
    for (size_t i = 0; i < n; ++i) r.raw[r.rawLen + i] = live.ring[(live.head + i) % live.ring.size()];
    r.rawLen += n;
    live.head = (live.head + n) % live.ring.size();
    live.held -= n;
    if (n) live.changed.notify_all();
    // The end counts only once the ring is empty, or the bytes still in it would be lost.
    if (live.held == 0 && live.ended) {
        r.fileEnd = true;
        if (live.error) {
            r.failed = true;
            r.error = std::string("cannot read the input: ") + std::strerror(live.error);
        }
    }
}

// Tries to make want bytes available at rawPos: a file is read until then
// or its end, live input gives what has come. Returns the bytes available.
size_t fill(InputReader &r, size_t want) {
    // After the end there is nothing to add, so callers must accept fewer bytes than they wanted.
    if (r.rawLen - r.rawPos >= want || r.fileEnd) return r.rawLen - r.rawPos;
    size_t keep = r.rawLen - r.rawPos;
    std::memmove(r.raw.data(), r.raw.data() + r.rawPos, keep);
    // rawBase grows by what the move drops, which keeps rawBase + rawPos the true input offset.
    r.rawBase += r.rawPos;
    r.rawPos = 0;
    r.rawLen = keep;
    if (r.live) {
        takeLive(r);
        return r.rawLen;
    }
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
    return r.rawLen;
}

void fail(InputReader &r, uint64_t offset, const char *what) {
    r.failed = true;
    // column counts the characters already passed, hence the + 1 for the faulty one.
    r.error = "invalid UTF-8 at byte offset " + std::to_string(offset) + " (line " +
              std::to_string(r.line) + ", column " + std::to_string(r.column + 1) + "): " + what +
              "; if the text is in Windows-1252, use --input-encoding cp1252";
}

// GOT_WAIT arises for live input only: nothing is wrong, but more bytes must come first.
enum Got { GOT_FAILED = -1, GOT_END = 0, GOT_ONE = 1, GOT_WAIT = 2 };

// Decodes one code point at rawPos.
Got decodeUtf8(InputReader &r, uint32_t &cp) {
    // Four bytes is the longest sequence; near the end, or with live input, fewer may be there.
    size_t avail = fill(r, 4);
    if (r.failed) return GOT_FAILED;
    if (avail == 0) return r.fileEnd ? GOT_END : GOT_WAIT;
    const uint8_t *p = r.raw.data() + r.rawPos;
    uint64_t offset = r.rawBase + r.rawPos;
    uint8_t b = p[0];
    size_t n;
    // The smallest code point that needs this length; anything below it is an overlong form.
    uint32_t min;
    if (b < 0x80) {
        cp = b;
        r.rawPos += 1;
        return GOT_ONE;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = b & 0x07;
    } else {
        fail(r, offset, "a byte that cannot start a character");
        return GOT_FAILED;
    }
    for (size_t i = 1; i < n; ++i) {
        if (i >= avail) {
            // rawPos has not moved, so the next call decodes the character again from its first
            // byte.
            if (!r.fileEnd) return GOT_WAIT;  // the rest is still on its way
            fail(r, offset, "the input ends inside a character");
            return GOT_FAILED;
        }
        if ((p[i] & 0xC0) != 0x80) {
            fail(r, offset, "a character cut short");
            return GOT_FAILED;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // C0 AF decodes to 0x2F, below its minimum of 0x80, and is refused; so are surrogates and
    // values above U+10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        fail(r, offset, cp < min ? "an overlong form" : "not a character");
        return GOT_FAILED;
    }
    r.rawPos += n;
    return GOT_ONE;
}

// With escapes on, reads "\e" (ESC) and "\\" (one backslash) as the user
// typed them, before the best fit, so that no character the best fit turns
// into a backslash or an "e" can make a command: GOT_ONE with cp, GOT_WAIT
// for the bytes after a backslash, or GOT_END when no escape stands here.
// "\e" before a character outside ASCII is text: the command it would open
// would be written by the best fit.
Got takeEscape(InputReader &r, uint32_t &cp) {
    size_t avail = fill(r, 2);
    if (r.failed || avail == 0 || r.raw[r.rawPos] != '\\') return GOT_END;
    if (avail < 2 && !r.fileEnd) return GOT_WAIT;
    uint8_t next = avail > 1 ? r.raw[r.rawPos + 1] : 0;
    if (next == 'e') {
        avail = fill(r, 3);  // "\e" is looked at with what follows it
        if (avail < 3 && !r.fileEnd) return GOT_WAIT;
    }
    if (next == '\\' || (next == 'e' && (avail == 2 || r.raw[r.rawPos + 2] < 0x80))) {
        cp = next == 'e' ? kEsc : '\\';
        r.rawPos += 2;
        return GOT_ONE;
    }
    return GOT_END;
}

// Converts input until converted grows, the input ends or has to be waited for.
Got convertMore(InputReader &r) {
    size_t before = r.converted.size();
    while (r.converted.size() == before) {
        if (r.encoding == InputEncoding::Cp1252) {
            uint32_t typed;
            Got escape = r.escapes ? takeEscape(r, typed) : GOT_END;
            if (escape == GOT_WAIT) return GOT_WAIT;
            if (escape == GOT_ONE) {
                r.converted += static_cast<char>(typed);
                continue;
            }
            if (fill(r, 1) == 0) return r.failed ? GOT_FAILED : r.fileEnd ? GOT_END : GOT_WAIT;
            uint8_t b = r.raw[r.rawPos];
            // The bytes pass as they are; those the host set lacks are counted (or refused).
            BfWhere where{r.line, ++r.column, readerOffset(r), readerOffset(r) + 1};
            if (b == '\n') ++r.line, r.column = 0;
            if (bfLacking(r.bestFit, b, where) != BF_OK) {
                r.failed = true;
                r.error = r.bestFit.error;
                return GOT_FAILED;
            }
            r.converted += static_cast<char>(r.raw[r.rawPos++]);
            continue;
        }
        uint64_t start = readerOffset(r);
        uint32_t cp;
        Got got = r.escapes ? takeEscape(r, cp) : GOT_END;
        if (got == GOT_END) got = decodeUtf8(r, cp);
        if (got == GOT_FAILED && !r.flushed) {
            // What came before the fault is delivered whole, whatever the reads.
            r.flushed = true;
            if (bfBreak(r.bestFit) != BF_OK) r.error = r.bestFit.error;  // a fault before this one
            return r.converted.size() == before ? GOT_FAILED : GOT_ONE;
        }
        if (got == GOT_END && !r.flushed) {
            r.flushed = true;
            if (bfBreak(r.bestFit) != BF_OK) {
                r.failed = true;
                r.error = r.bestFit.error;
                return GOT_FAILED;
            }
            continue;
        }
        if (got != GOT_ONE) return got;
        BfWhere where{r.line, r.column + 1, start, readerOffset(r)};
        if (cp == '\n') {
            ++r.line;
            r.column = 0;
        } else {
            r.column += readerOffset(r) - start == 2 && cp < 0x80 ? 2 : 1;  // a typed escape is two
        }
        if (start == 0 && cp == 0xFEFF) continue;  // a byte order mark is not text
        if (bfPut(r.bestFit, cp, where) != BF_OK) {
            r.failed = true;
            r.error = r.bestFit.error;
            return GOT_FAILED;
        }
    }
    return GOT_ONE;
}

void init(InputReader &reader, InputEncoding encoding, bool escapes, bool strict) {
    bfFree(reader.bestFit);
    reader = InputReader{};
    reader.encoding = encoding;
    reader.escapes = escapes;
    reader.raw.resize(kRawSize);
    // Must follow the assignment above, which replaces bestFit. The best fit writes through this
    // pointer, so an initialised reader must not be copied or moved elsewhere.
    bfInit(reader.bestFit, &reader.converted, nullptr, strict);
}

}  // namespace

void readerInit(InputReader &reader, std::FILE *file, InputEncoding encoding, bool escapes, bool strict) {
    init(reader, encoding, escapes, strict);
    reader.file = file;
}

void readerInitLive(InputReader &reader, int fd, InputEncoding encoding, bool escapes, bool strict) {
    init(reader, encoding, escapes, strict);
    reader.live = std::make_shared<LiveInput>();
    // The thread gets its own shared_ptr, so the ring outlives the reader if the thread is let go.
    reader.live->thread = std::thread(liveRun, reader.live, fd);
}

void readerClose(InputReader &reader) {
    // A std::thread destroyed while joinable terminates the process, so it is joined or detached
    // before live is dropped.
    if (reader.live && reader.live->thread.joinable()) {
        bool ended;
        {
            std::lock_guard<std::mutex> hold(reader.live->lock);
            ended = reader.live->ended;
        }
        if (ended)
            reader.live->thread.join();
        else
            reader.live->thread.detach();  // blocked in a read; the process ends it
    }
    reader.live.reset();
    bfFree(reader.bestFit);
}

size_t readerRead(InputReader &r, uint8_t *dest, size_t room) {
    r.waiting = false;
    size_t n = 0;
    while (n < room && !r.failed) {
        if (r.convertedPos == r.converted.size()) {
            r.converted.clear();
            r.convertedPos = 0;
        }
        Got got = GOT_ONE;
        while (r.convertedPos == r.converted.size() && !r.failed && (got = convertMore(r)) == GOT_ONE) {}
        if (r.convertedPos == r.converted.size() && r.failed) break;
        if (got == GOT_WAIT && r.markLineEnds && r.lastByte == '\n' && r.convertedPos == r.converted.size()) {
            r.converted += "\x1B" "E";
            continue;
        }
        if (got == GOT_WAIT) {
            r.waiting = true;
            break;
        }
        if (r.convertedPos == r.converted.size()) break;  // the end
        uint8_t byte = static_cast<uint8_t>(r.converted[r.convertedPos++]);
        dest[n++] = byte;
        r.lastByte = byte;
    }
    r.delivered += n;
    return n;
}

void readerWait(InputReader &r) {
    if (!r.live) return;
    std::unique_lock<std::mutex> hold(r.live->lock);
    // The condition is checked before sleeping, so bytes that came before this call are not
    // missed.
    r.live->changed.wait(hold, [&] { return r.live->held > 0 || r.live->ended; });
}

void readerAwaitEnd(InputReader &r) {
    if (!r.live) return;
    std::unique_lock<std::mutex> hold(r.live->lock);
    for (;;) {
        r.live->held = 0;  // dropped, so that the thread never waits for room
        r.live->changed.notify_all();
        if (r.live->ended) return;
        r.live->changed.wait(hold);
    }
}

// Counts decoded input, which can run ahead of what readerRead has handed out.
uint64_t readerOffset(const InputReader &reader) { return reader.rawBase + reader.rawPos; }

int convertText(const std::string &text, InputEncoding encoding, std::string &out,
                std::string &error) {
    out.clear();
    if (encoding == InputEncoding::Cp1252) {
        out = text;
        return 0;
    }
    BestFit bf;
    bfInit(bf, &out, nullptr, false);
    int status = 0;
    for (size_t i = 0; i < text.size() && status == 0;) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        // The mask strips the length marker: for n = 3, 0x7F >> 3 is 0x0F, the four payload bits.
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        // Stops at the end of text; a sequence cut there is caught below by i + n > text.size().
        for (size_t k = 1; k < n && i + k < text.size(); ++k) {
            uint8_t c = static_cast<uint8_t>(text[i + k]);
            // n = 0 both ends the loop and marks the sequence as invalid for the test below.
            if ((c & 0xC0) != 0x80) n = 0;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by sequence length: a three-byte form must reach 0x800.
        constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (n == 0 || i + n > text.size() || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            error = "invalid UTF-8";
            status = -1;
            break;
        }
        BfWhere where;
        where.column = i + 1;
        bfPut(bf, cp, where);
        i += n;
    }
    // Ends the pending run; without it the last characters could stay in the best fit and be
    // missing from out. After an error, out may hold the part converted so far.
    bfBreak(bf);
    bfFree(bf);
    return status;
}

}  // namespace khost
