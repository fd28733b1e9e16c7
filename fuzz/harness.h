// harness.h - one fuzz input run through the whole module, as a host would.
//
// The input is a 12-byte header followed by the text. The header chooses how
// the host behaves (reading mode, item mask, buffers, read sizes and "nothing
// now" answers, a dictionary answer pattern, allocation failures, a few
// control commands between requests); fuzzRun drives the text to its end
// through the exports, closes the instance and reports the first broken
// promise: a run that does not end, a message the host could not trust, a
// block left outstanding, or (for inputs whose output must not depend on the
// read pattern) a different output than the same text read all at once.
// The libFuzzer entry traps on a report; the test suite replays the committed
// inputs through the same function.
//
// Header bytes:
//   0  bits 0-1 reading mode set before the text; bit 2 the module attaches the
//      buffers; bits 3-4 item mask (0xFFF9, 0xFFFF, 0, byte 1 x 0x101)
//   1  item mask byte (with bits 3-4 = 3)
//   2  bits 0-1 largest read (1, 7, 64, as much as asked); bits 2-7 read seed
//   3  "nothing now" answers: bits 0-2 chance in eighths, bits 3-4 most in a
//      row, bit 5 some deliver bytes all the same; bit 6 bytes come with the
//      answer -5, bit 7 with -1 (a failure that still delivers)
//   4  dictionary: bits 0-1 none / all unknown / replacements / replacements
//      and stop answers; bits 2-7 pattern seed
//   5  allocation to fail (0 none); 6 bit 0 fail every one from there on,
//      bit 1 the broad sentence rule set before the text, bit 2 every
//      "set readmode" command below is followed by "set sentences" (broad
//      for an odd argument, else strict), bit 3 the end items added to the
//      item mask, bit 4 "set verbalise on" before the text, bit 5 every
//      "set readmode" command below is followed by "set verbalise" (on for
//      the argument 2 or 3, else off)
//   7  commands: two bits each for three commands (none, "set readmode",
//      "Ms", "reset")
//   8-10  for each command, low 2 bits the argument, the rest the number of
//      messages delivered before it is sent
//   11 the host closes the instance after this many messages (0: at the end)
#ifndef KORAVEL_FUZZ_HARNESS_H
#define KORAVEL_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t FUZZ_HEADER_SIZE = 12;

// Runs one input; empty when every check held, else what went wrong.
std::string fuzzRun(const uint8_t *data, size_t size);

// Builds an input from a header and a text (for seeds and tests).
std::string fuzzInput(const uint8_t (&header)[FUZZ_HEADER_SIZE], const std::string &text);

#endif
