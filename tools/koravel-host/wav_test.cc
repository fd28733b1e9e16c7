// wav_test.cc - the streaming WAV writer: header fields, final sizes on a
// file, open sizes where the stream cannot seek, write failures.
#include "tools/koravel-host/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace khost;

// The top byte is widened first: as a plain int, a value of 0x80 or more would be shifted into the
// sign bit.
uint32_t get32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Takes the current position as the file size, so the stream must stand at its end, where
// wavFinish leaves it.
std::vector<uint8_t> contents(std::FILE *f) {
    std::fflush(f);
    long size = std::ftell(f);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::rewind(f);
    EXPECT_EQ(bytes.size(), std::fread(bytes.data(), 1, bytes.size(), f));
    return bytes;
}

TEST(HostWav, HeaderAndSamplesOnAFile) {
    std::FILE *f = std::tmpfile();
    if (!f) GTEST_SKIP() << "no temporary file";
    WavWriter wav;
    ASSERT_EQ(0, wavOpen(wav, f, 22050));
    const int16_t samples[3] = {1, -2, 0x7FFF};
    EXPECT_EQ(0, wavWrite(wav, samples, 3));
    EXPECT_EQ(0, wavSilence(wav, 2000));  // more than one block of zeros
    EXPECT_EQ(0, wavFinish(wav));
    std::vector<uint8_t> b = contents(f);
    ASSERT_EQ(44u + 2 * 2003, b.size());
    EXPECT_EQ(0, std::memcmp(b.data(), "RIFF", 4));
    EXPECT_EQ(b.size() - 8, get32(b, 4));
    EXPECT_EQ(0, std::memcmp(b.data() + 8, "WAVEfmt ", 8));
    // Two 16-bit fields read as one number: the field at the lower offset lands in the low half.
    EXPECT_EQ(0x00010001u, get32(b, 20));  // PCM, mono
    EXPECT_EQ(22050u, get32(b, 24));
    EXPECT_EQ(44100u, get32(b, 28));
    EXPECT_EQ(0x00100002u, get32(b, 32));  // 2 bytes a frame, 16 bits
    EXPECT_EQ(0, std::memcmp(b.data() + 36, "data", 4));
    EXPECT_EQ(2u * 2003, get32(b, 40));
    // Little-endian samples, the silence after them.
    EXPECT_EQ(1, b[44]);
    // -2 is 0xFFFE, stored low byte first.
    EXPECT_EQ(0xFE, b[46]);
    EXPECT_EQ(0xFF, b[47]);
    EXPECT_EQ(0xFF, b[48]);
    EXPECT_EQ(0x7F, b[49]);
    EXPECT_EQ(0, b[50] | b[b.size() - 1]);
    EXPECT_EQ(2003u, wav.samples);
    // 2003 * 1000 / 22050 is 90.8, rounded down.
    EXPECT_EQ(90u, wavMilliseconds(2003, 22050));
    std::fclose(f);
}

#ifndef _WIN32
// The 48 bytes fit in the pipe's buffer, so one thread can write everything before it starts
// reading.
TEST(HostWav, SizesStayOpenWhereTheStreamCannotSeek) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    std::FILE *w = fdopen(fds[1], "wb");
    WavWriter wav;
    ASSERT_EQ(0, wavOpen(wav, w, 16000));
    const int16_t samples[2] = {5, 6};
    EXPECT_EQ(0, wavWrite(wav, samples, 2));
    EXPECT_EQ(0, wavFinish(wav));
    // Closing the write end lets the fread below meet the end of the stream; it asks for 64 bytes
    // and would otherwise wait for more.
    std::fclose(w);
    std::vector<uint8_t> b(64);
    std::FILE *r = fdopen(fds[0], "rb");
    b.resize(std::fread(b.data(), 1, b.size(), r));
    std::fclose(r);
    ASSERT_EQ(48u, b.size());
    EXPECT_EQ(0xFFFFFFFFu, get32(b, 4));
    EXPECT_EQ(0xFFFFFFFFu, get32(b, 40));
    EXPECT_EQ(5, b[44]);
}

// A full disk must be reported, not give a truncated file that claims success.
TEST(HostWav, WriteFailureIsReportedAndSticks) {
    std::FILE *full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // Without buffering the header reaches the device inside wavOpen. With it, fwrite would merely
    // fill memory and the error would surface only at the flush.
    std::setvbuf(full, nullptr, _IONBF, 0);
    WavWriter wav;
    EXPECT_EQ(-1, wavOpen(wav, full, 22050));
    const int16_t sample = 0;
    // Rejected by the failed flag alone, before any further write is tried.
    EXPECT_EQ(-1, wavWrite(wav, &sample, 1));
    EXPECT_EQ(-1, wavFinish(wav));
    std::fclose(full);
}
#endif

}  // namespace
