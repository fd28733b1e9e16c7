// wav.cc - the streaming WAV writer.
#include "tools/koravel-host/wav.h"

#include <cstring>

namespace khost {
namespace {

// 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header; samples start right
// after.
constexpr uint32_t kHeaderSize = 44;
constexpr uint32_t kOpenSize = 0xFFFFFFFFu;  // "to the end of the stream"

// Shifting out single bytes gives the little-endian order WAV requires, whatever the byte order of
// the host.
void put16(uint8_t *at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
}

void header(uint8_t *h, uint32_t rate, uint32_t dataSize) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4006 data bytes give 4042. The open size
    // passes unchanged, because adding 36 to it would wrap round to 35.
    put32(h + 4, dataSize == kOpenSize ? kOpenSize : dataSize + kHeaderSize - 8);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);        // format chunk size
    put16(h + 20, 1);         // PCM
    put16(h + 22, 1);         // mono
    put32(h + 24, rate);
    put32(h + 28, rate * 2);  // bytes per second
    put16(h + 32, 2);         // bytes per frame
    put16(h + 34, 16);        // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataSize);
}

}  // namespace

int wavOpen(WavWriter &wav, std::FILE *file, uint32_t rate) {
    wav.file = file;
    wav.rate = rate;
    wav.samples = 0;
    uint8_t h[kHeaderSize];
    header(h, rate, kOpenSize);
    wav.failed = std::fwrite(h, 1, sizeof h, file) != sizeof h;
    return wav.failed ? -1 : 0;
}

int wavWrite(WavWriter &wav, const int16_t *samples, size_t count) {
    if (wav.failed) return -1;
    uint8_t bytes[2048];
    while (count) {
        size_t n = count < sizeof bytes / 2 ? count : sizeof bytes / 2;
        for (size_t i = 0; i < n; ++i) put16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
        if (std::fwrite(bytes, 2, n, wav.file) != n) {
            wav.failed = true;
            return -1;
        }
        // Counted only once the whole block is accepted, since wavFinish derives the data size
        // from this total.
        wav.samples += n;
        samples += n;
        count -= n;
    }
    return 0;
}

int wavSilence(WavWriter &wav, uint64_t count) {
    static const int16_t kZeros[1024] = {};
    while (count) {
        // A count of 2000 goes out as 1024 zeros, then 976.
        size_t n = count < 1024 ? static_cast<size_t>(count) : 1024;
        if (wavWrite(wav, kZeros, n) != 0) return -1;
        count -= n;
    }
    return 0;
}

int wavFinish(WavWriter &wav) {
    if (wav.failed || std::fflush(wav.file) != 0) {
        wav.failed = true;
        return -1;
    }
    uint64_t dataSize = wav.samples * 2;
    // Tested in 64 bits before the cast below; the limit also keeps the RIFF sum in header() from
    // wrapping or matching the open marker.
    if (dataSize > kOpenSize - kHeaderSize) return 0;
    long end = std::ftell(wav.file);
    if (end < 0 || std::fseek(wav.file, 0, SEEK_SET) != 0) return 0;  // a pipe: sizes stay open
    uint8_t h[kHeaderSize];
    header(h, wav.rate, static_cast<uint32_t>(dataSize));
    // Rewrites the header in place at offset 0, then returns to the saved end so that the caller
    // finds the stream positioned after the last sample.
    bool ok = std::fwrite(h, 1, sizeof h, wav.file) == sizeof h && std::fseek(wav.file, end, SEEK_SET) == 0 &&
              std::fflush(wav.file) == 0;
    if (!ok) wav.failed = true;
    return ok ? 0 : -1;
}

}  // namespace khost
