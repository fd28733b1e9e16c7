// wav.h - a WAV writer for 16-bit mono PCM that writes as it goes.
//
// The header goes out first with the sizes left open; samples follow
// straight to the stream, so memory stays fixed whatever the length. At the
// end the sizes are written into the header when the stream can seek (a
// file); on a pipe they stay at the largest value, which players read as
// "until the end of the stream". A length beyond what the 32-bit sizes can
// hold keeps the open sizes too.
#ifndef KORAVEL_HOST_WAV_H
#define KORAVEL_HOST_WAV_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace khost {

struct WavWriter {
    std::FILE *file = nullptr;  // the stream written to; not owned
    uint32_t rate = 0;          // samples per second
    uint64_t samples = 0;       // samples written after the header
    bool failed = false;        // a write failed; nothing more is written
};

// Binds the writer to file and writes the header. 0, or -1 when the write failed.
int wavOpen(WavWriter &wav, std::FILE *file, uint32_t rate);

// Appends count samples. 0, or -1 when the write failed (then and after).
int wavWrite(WavWriter &wav, const int16_t *samples, size_t count);

// Appends count samples of silence. 0 or -1.
int wavSilence(WavWriter &wav, uint64_t count);

// Flushes the stream and, when it can seek, writes the final sizes into the
// header. 0 or -1. The stream stays open.
int wavFinish(WavWriter &wav);

// Milliseconds of audio in samples at rate, rounded down.
inline uint64_t wavMilliseconds(uint64_t samples, uint32_t rate) {
    return rate ? samples * 1000 / rate : 0;
}

}  // namespace khost

#endif
