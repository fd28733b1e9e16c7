// host_harness.h - fuzz inputs through koravel-host's input layer, as a new
// user's hostile files would reach it. Each function runs one input and
// returns what went wrong, empty when every check held; the libFuzzer
// entries (host_target.cc) trap on a report, and the test suite replays
// the committed inputs (fuzz/host-seeds/<target>/, fuzz/regressions/<target>/).
//
// Every input starts with one byte that chooses how it is fed; the rest is
// the target's text.
//   bestfit  UTF-8 through the reader (decoder, composition, best fit) in
//            pieces of random sizes (byte 0: bits 0-5 seed, bit 6 escapes,
//            bit 7 live input through a pipe, cut in pieces of 1 to 8 bytes):
//            the output is valid Windows-1252 without the ellipsis byte,
//            the same for every split and the same as the dictionary's
//            conversion, holds no '?' that the input does not account for,
//            and the best fit's counts say what changed (strict mode refuses
//            exactly when they are not zero, and passes the same bytes).
//   ssml     an SSML document, converted and then read by the module (the
//            library's harness with reads of random sizes, byte 0 bits 0-5;
//            bit 6 strict): no crash or leak, the same messages for every
//            read split, no file opened for any DOCTYPE or entity (the
//            canary FIFO, FUZZ_CANARY, would block whoever opened it),
//            bounded warnings shown without control bytes.
//   markup   a message and its items (byte 0: the item count) through the
//            speech markup builder: the markup is well-formed XML, every
//            <mark> is named by its cue's index in order, and every cue
//            names an item of the message of a type that makes one.
//   dict     a dictionary file (byte 0: bit 0 the cp1252 encoding): loaded,
//            or refused with one message that names a line of the file;
//            every entry loaded answers its lookup.
#ifndef KORAVEL_FUZZ_HOST_HARNESS_H
#define KORAVEL_FUZZ_HOST_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>

// A FIFO that an external entity or DTD of the seeds names: opening it
// for reading blocks, so a run that opened it would never end.
#define FUZZ_CANARY "/tmp/koravel-fuzz-canary"

enum FuzzHostTarget { FUZZ_BESTFIT, FUZZ_SSML, FUZZ_MARKUP, FUZZ_DICT, FUZZ_HOST_TARGETS };

// The target's directory name under fuzz/host-seeds and fuzz/regressions.
const char *fuzzHostName(FuzzHostTarget target);

// Makes the canary FIFO (once; where the system has FIFOs).
void fuzzHostCanary();

// Runs one input through a target; empty when every check held.
std::string fuzzHostRun(FuzzHostTarget target, const uint8_t *data, size_t size);

#endif
