// capitals.h - the accented capitals of the input, given back in message
// text.
//
// The host character set writes À Â È É Ê Ë Î Ï Ô Ù Û Ü with the codes of
// their lower-case letters, so that "L'ÉCOLE" comes back as "L'éCOLE". The
// host still has the input: capFind lines the words of a message up with
// the words of the Windows-1252 input it came from, and where an output word
// is exactly what the module's substitution makes of an input word, each of
// its folded letters that was a capital in the input is marked. Words the
// module rewrote (spelled characters, dictionary replacements, addresses)
// match no input word and keep the module's letters. The module's own text
// is not touched: the marks go beside it, and the decoders (decodeText,
// utterBuild) read them.
//
// InputHistory keeps the last input bytes the host handed the module, so
// that a message's input span can be read back; its memory is bounded.
#ifndef KORAVEL_HOST_CAPITALS_H
#define KORAVEL_HOST_CAPITALS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace khost {

// Marks in capitals (resized to length) each byte of text (host character
// set) that stands for an accented capital of input (Windows-1252, the
// bytes the module read for that text, commands included): 1 there, 0
// elsewhere. input may be shorter than the text's whole span (its tail).
void capFind(const uint8_t *text, size_t length, const uint8_t *input, size_t inputLength,
             std::vector<uint8_t> &capitals);

// The capital of a code point that a host byte stands for (é gives É), or
// cp itself when it has none in Latin-1.
uint32_t capUpper(uint32_t cp);

// The code point of host byte b as decodeText and the speech show it:
// hostByteToUnicode, made a capital when capital is set.
uint32_t capHostChar(uint8_t b, bool capital);

constexpr size_t CAP_HISTORY_KEEP = 256 * 1024;  // input bytes always held back

// The last input bytes handed to the module, by their offset in the stream
// of bytes it read (the offset its input positions count).
struct InputHistory {
    std::string bytes;  // bytes [base, base + bytes.size())
    uint64_t base = 0;  // stream offset of bytes[0]
};

// Appends n bytes handed to the module; drops the oldest beyond twice
// CAP_HISTORY_KEEP.
void capHistoryAppend(InputHistory &history, const uint8_t *bytes, size_t n);

// The held bytes of the span that starts at input position inPos (the
// module's 32-bit count, which wraps) and is inLen long: its tail when its
// beginning is no longer held. False when none of it is held.
bool capHistorySpan(const InputHistory &history, uint32_t inPos, uint32_t inLen, const uint8_t *&start,
                    size_t &n);

}  // namespace khost

#endif
