// serve.h - koravel-host --serve: the module as an HTTP service on this
// machine, with a page to try it.
//
// The server keeps a pool of open module instances (at most the module's 64)
// and runs each request on one of them; requests that find every instance
// busy wait in a bounded queue, and a request that cannot get an instance
// within its time limit, or finds the queue full, is answered 503 with
// Retry-After. Each request's settings start from the command line's and
// are set on the instance before its text, so an instance carries nothing
// from one request to the next. SIGTERM and SIGINT stop the server: it takes
// no new connection, finishes the requests in progress, closes the instances
// and returns.
//
// The HTTP layer is here; the host (main.cc) supplies the instances and the
// run of one text through ServeBackend, the same run as the command line's.
// Without cpp-httplib (the Windows build) serveAvailable() is false.
#ifndef KORAVEL_HOST_SERVE_H
#define KORAVEL_HOST_SERVE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/koravel-host/ssml.h"

namespace khost {

// What a request asks for.
enum ServeKind {
    SERVE_MESSAGES,   // the messages as JSON Lines
    SERVE_SPEECH,     // the audio as a WAV file
    SERVE_EVENTS,     // the audio and the word and bookmark events
};

// The settings of one text; the command line's are every request's defaults.
struct ServeSettings {
    std::string readMode = "sentence";  // "set readmode"
    std::string sentences = "broad";    // "set sentences"
    uint32_t mask = 0xFFF9u;            // "Ms"
    bool escapes = false;               // "\e" and "\\" in plain text
    int verbalise = -1;                 // "set verbalise": 1 on, 0 off, -1 the command line's
    bool strict = false;                // characters the best fit would change are errors
};

// One text to run: plain UTF-8 text, or a converted document (SSML, or
// plain text converted here with its source spans).
struct ServeText {
    ServeKind kind = SERVE_MESSAGES;
    const std::string *plain = nullptr;   // the UTF-8 text, when not doc
    const SsmlDocument *doc = nullptr;    // the document, when not plain
    ServeSettings settings;
};

enum ServeStatus {
    SERVE_OK = 0,         // the whole text was run
    SERVE_BAD_INPUT = -1, // the input is invalid (error says why)
    SERVE_STOPPED = -2,   // the output was refused (client gone, time limit)
    SERVE_FAILED = -3,    // the module failed
};

// Takes output bytes; false stops the run.
using ServeWrite = std::function<bool(const char *bytes, size_t count)>;

struct ServeBackend {
    // Opens one instance with its host state: the slot, or null with error set.
    std::function<void *(std::string &error)> open;
    // Closes a slot's instance and frees the slot.
    std::function<void(void *slot)> close;
    // Runs text on the slot's instance: the messages (JSON Lines, as
    // --format json prints them) or the events (as --events prints them)
    // go to out, the audio of a speech kind into wav. broken is set when
    // the instance must be reopened before its next use.
    std::function<ServeStatus(void *slot, const ServeText &text, const ServeWrite &out, std::string *wav,
                              std::string &error, bool &broken)>
        run;
};

struct ServeConfig {
    std::string address = "127.0.0.1";  // the address listened on
    int port = -1;                      // the port; -1 when not serving
    unsigned pool = 4;                  // instances kept open (1 to 64)
    unsigned queue = 64;                // requests waiting for an instance at most
    unsigned timeLimitMs = 30000;       // per request, waiting included
    size_t maxBody = 1u << 20;          // bytes of a request body at most
    ServeSettings defaults;             // every request's settings unless it says otherwise
    std::string version;                // this program's --version first line
    std::string module;                 // the module's version banner
};

// Whether this build serves.
bool serveAvailable();

// Whether name is one of the server's options (all take a value).
bool serveIsOption(const std::string &name);

// Takes one server option: 0, or -1 with a reason in error.
int serveOption(ServeConfig &config, const std::string &name, const std::string &value, std::string &error);

// Serves until SIGTERM or SIGINT: 0, or 1 when the server could not start
// (reported on standard error).
int serveRun(const ServeConfig &config, const ServeBackend &backend);

// Converts plain UTF-8 text (already checked) as the input stream does,
// "\e" and "\\" included when escapes, into doc with the source bytes of
// every output byte. SSML_OK, or SSML_INVALID with error (strict).
SsmlStatus serveTextDocument(const std::string &text, bool escapes, bool strict, SsmlDocument &doc,
                             std::string &error);

}  // namespace khost

#endif
