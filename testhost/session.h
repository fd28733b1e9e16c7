// session.h - drives a text through the exported interface over the
// in-memory host and renders what the host receives.
//
// A session opens an instance and requests messages through a stress::TextRun
// (the one driver of stdGetMessage for tests: it sets the sizes of the
// buffers it keeps back to 1280 before each request and checks every
// answer), and keeps every answer: the result code, the text bytes, the
// count buffer and the items. Unlike a run, a session may go on asking after
// the end of the text. Rendered, one message is one line:
//   0 "Il part." [0:1] M 0+9 0+8 00000101
// that is the result, the text (bytes outside printable ASCII as \xHH), the
// non-zero counts as position:count, and each item as a type letter
// (M message, W word, B bookmark, P parameter, Z pause, T wait), inPos+inLen,
// outPos+outLen and the value in hex. Closing the session closes the
// instance and frees the buffers and items the host owns.
#ifndef KORAVEL_TESTHOST_SESSION_H
#define KORAVEL_TESTHOST_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "koravel.h"
#include "testhost/stress_run.h"
#include "testhost/testhost.h"

struct E2eMessage {
    int32_t result;                  // the stdGetMessage code
    std::string text;                // the text bytes (host character set)
    std::vector<uint8_t> counts;     // the count buffer, one byte per text position
    std::vector<OutputItem> items;   // copies of the items, next cleared
};

class E2eSession {
public:
    explicit E2eSession(TestHost &host);
    ~E2eSession();
    E2eSession(const E2eSession &) = delete;
    E2eSession &operator=(const E2eSession &) = delete;

    int32_t handle() const { return handle_; }
    // One request, the host's buffers reset to 1280 first.
    E2eMessage request();
    // Requests until -5 or -4 (included) or until limit requests were made.
    std::vector<E2eMessage> run(size_t limit = 2000);
    // stdCommand with the words of line separated by spaces.
    int32_t command(const std::string &line);
    // Closes the instance and frees what the host owns; also done at the end.
    void close();

private:
    TestHost &host_;
    int32_t handle_;
    stress::TextRun run_;

public:
    MessageBlock &block;  // the host's record, kept across requests
};

std::string e2eBytes(const std::string &bytes);
std::string e2eRender(const E2eMessage &message);
// One line per message.
std::string e2eTable(const std::vector<E2eMessage> &messages);
// The texts of the messages, concatenated.
std::string e2eAllText(const std::vector<E2eMessage> &messages);
// Each byte of s as the spelling list speaks it (its name and a space), or
// the byte itself when the list has no name for it.
std::string e2eSpelled(const std::string &s);

#endif
