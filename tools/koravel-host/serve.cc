// serve.cc - koravel-host --serve: the HTTP service and its page.
#include "tools/koravel-host/serve.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace khost {

namespace {

// Decodes one UTF-8 sequence at text[i]: its length, or 0 when invalid.
size_t utf8Next(const std::string &text, size_t i, uint32_t &cp) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t c = b(i);
    // The lead byte fixes the length. A continuation byte (0x80 to 0xBF) or one from 0xF8 up
    // matches no pattern and gives 0.
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (!n || i + n > text.size()) return 0;
    // Keeps the payload bits of the lead byte, and the loop adds six bits per following byte: E2
    // 82 AC goes from 0x02 to 0x82 to 0x20AC.
    cp = n == 1 ? c : n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i + k) & 0x3Fu);
    }
    // The smallest code point each length may carry. C0 80 decodes to 0, which is below 0x80 for
    // two bytes, so this overlong form is refused along with surrogates and values above 0x10FFFF.
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

SsmlStatus serveTextDocument(const std::string &text, bool escapes, bool strict, SsmlDocument &doc,
                             std::string &error) {
    // Starts from an empty document, so a reused doc keeps nothing of its former text or spans.
    doc = SsmlDocument{};
    doc.sourceSize = text.size();
    BestFit &bf = doc.bestFit;
    // bf writes into doc.text and doc.spans from here on, so both must outlive it.
    bfInit(bf, &doc.text, &doc.spans, strict);
    BfWhere where;
    size_t i = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // a byte order mark is not text
    bool ok = true;
    while (ok && i < text.size()) {
        // The pair is consumed as a unit, so two backslashes followed by e give a backslash and
        // the letter e, not an escape. A backslash before another character, or at the very end,
        // is ordinary text.
        if (escapes && text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'e' || text[i + 1] == '\\')) {
            if (text[i + 1] == 'e') {
                // The escape byte is appended directly and does not pass through bfPut, so bfBreak
                // has to come before it to keep the output in order.
                ok = bfBreak(bf) == BF_OK;
                doc.text += '\x1B';
                // One span goes with the one byte added, covering the two source bytes it came
                // from. Text and spans have to grow together.
                doc.spans.push_back({i, i + 2});
                // Set by hand, because bfPut did not see this byte.
                bf.last = 0x1B;
            } else {
                where.start = i, where.end = i + 2;
                ok = bfPut(bf, '\\', where) == BF_OK;
            }
            where.column += 2;
            i += 2;
            continue;
        }
        uint32_t cp = 0;
        size_t n = utf8Next(text, i, cp);
        if (!n) {
            // This early return skips the release after the loop, so bf is released here.
            bfFree(bf);
            error = "invalid UTF-8 at byte " + std::to_string(i);
            return SSML_INVALID;
        }
        where.start = i, where.end = i + n;
        ok = bfPut(bf, cp, where) == BF_OK;
        // Lines are counted at line feeds, and columns in code points, not bytes.
        if (cp == '\n') ++where.line, where.column = 1;
        else ++where.column;
        i += n;
    }
    // Ends the text; a failure here counts like one inside the loop.
    if (ok) ok = bfBreak(bf) == BF_OK;
    bfFree(bf);
    if (!ok) {
        error = bf.error;
        return SSML_INVALID;
    }
    return SSML_OK;
}

namespace {

bool parseCount(const std::string &text, uint64_t low, uint64_t high, uint64_t &value) {
    // Twelve digits at most keep the sum below 10 to the power of 12, so the 64-bit multiplication
    // cannot overflow. Signs and blanks fail the digit test below.
    if (text.empty() || text.size() > 12) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v < low || v > high) return false;
    // Written after the last check, so a refused text leaves the caller's value as it was.
    value = v;
    return true;
}

// "[ADDRESS:]PORT", "[::1]:PORT": 0, or -1.
int parseListen(const std::string &text, std::string &address, int &port) {
    // A bare port keeps this loopback address.
    std::string host = "127.0.0.1", number = text;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find("]:");
        if (close == std::string::npos) return -1;
        // For "[::1]:8080" the closing bracket is at index 4, so three characters from index 1
        // give "::1" and the port starts at index 6.
        host = text.substr(1, close - 1);
        number = text.substr(close + 2);
    } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
        // The last colon splits host and port, so "::1:8080" leaves "::1" as the host, and the
        // colon test below refuses it.
        host = text.substr(0, colon);
        number = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) return -1;  // an IPv6 address goes in brackets
    }
    uint64_t value = 0;
    // An empty host, as in ":8080", is refused. Port 0 is accepted and lets serveRun listen on a
    // port the system picks.
    if (host.empty() || !parseCount(number, 0, 65535, value)) return -1;
    address = host;
    port = static_cast<int>(value);
    return 0;
}

}  // namespace

bool serveIsOption(const std::string &name) {
    return name == "--serve" || name == "--serve-pool" || name == "--serve-queue" || name == "--serve-time-limit" ||
           name == "--serve-max-body";
}

int serveOption(ServeConfig &config, const std::string &name, const std::string &value, std::string &error) {
    // Tested first, so a build without the server refuses the options while they are read.
    if (!serveAvailable()) {
        error = name + ": this build of koravel-host has no HTTP server (it needs cpp-httplib: apt-get install "
                       "libcpp-httplib-dev, then rebuild)";
        return -1;
    }
    uint64_t n = 0;
    if (name == "--serve") {
        // parseListen writes address and port after the whole value has been accepted, so a bad
        // value leaves the former ones in place.
        if (parseListen(value, config.address, config.port) == 0) return 0;
        error = "bad --serve '" + value + "': expected [ADDRESS:]PORT, such as 8080 or 127.0.0.1:8080";
    } else if (name == "--serve-pool") {
        if (parseCount(value, 1, 64, n)) return config.pool = static_cast<unsigned>(n), 0;
        error = "bad --serve-pool '" + value + "': expected a number of instances from 1 to 64";
    } else if (name == "--serve-queue") {
        if (parseCount(value, 0, 4096, n)) return config.queue = static_cast<unsigned>(n), 0;
        error = "bad --serve-queue '" + value + "': expected a number of requests from 0 to 4096";
    } else if (name == "--serve-time-limit") {
        // Given in seconds and stored in milliseconds; the largest, 3600, becomes 3600000 and fits
        // an unsigned int.
        if (parseCount(value, 1, 3600, n)) return config.timeLimitMs = static_cast<unsigned>(n * 1000), 0;
        error = "bad --serve-time-limit '" + value + "': expected seconds from 1 to 3600";
    } else if (name == "--serve-max-body") {
        if (parseCount(value, 1, 1u << 30, n)) return config.maxBody = static_cast<size_t>(n), 0;
        error = "bad --serve-max-body '" + value + "': expected bytes from 1 to 1073741824";
    }
    // Reached with error filled in for a refused value. A name that serveIsOption does not know
    // also ends here, but with error untouched.
    return -1;
}

}  // namespace khost

#ifndef KORAVEL_HOST_SERVE

namespace khost {
// Makes serveOption turn down the options in this build, with a message saying what is needed.
bool serveAvailable() { return false; }
int serveRun(const ServeConfig &, const ServeBackend &) {
    std::fputs("koravel-host: this build has no HTTP server\n", stderr);
    return 1;
}
}  // namespace khost

#else

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "tools/koravel-host/charset.h"
#include "tools/koravel-host/render.h"

// The page, embedded at build time from page.html.
extern const char kServePage[];
// The size travels with the page, so the page handler does not have to look for a terminating
// zero.
extern const size_t kServePageSize;

namespace khost {

bool serveAvailable() { return true; }

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char *kProgram = "koravel-host";

// The open instances and the requests waiting for one.
struct Pool {
    // Guards free, size and waiting. Code that holds module may take this mutex, so code holding
    // this mutex must not wait for module.
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<void *> free;      // slots not in use
    unsigned size = 0;             // slots in all
    unsigned waiting = 0;          // requests waiting for a slot
    unsigned queue = 0;            // most requests waiting
    std::shared_mutex module;      // shared while a slot is used; unique to reopen one
};

// What the request handlers share, living on the stack of serveRun. config and backend point at
// that function's arguments, which have to last until it returns.
struct Server {
    const ServeConfig *config = nullptr;
    const ServeBackend *backend = nullptr;
    Pool pool;
    std::timed_mutex speech;       // the synthesiser is process-wide: one speech at a time
    // Atomic because handlers on several threads count without a lock. served counts backend runs,
    // failed ones included; busy counts requests turned away before they got a slot or the
    // synthesiser.
    std::atomic<uint64_t> served{0}, busy{0};
};

// One slot taken for a request; given back when the lease ends.
struct Lease {
    Server *server = nullptr;
    void *slot = nullptr;
    bool broken = false;           // reopen the instance before it serves again
    std::shared_lock<std::shared_mutex> use;

    // Taking the shared lock waits here while another lease is reopening its instance.
    Lease(Server &s, void *taken) : server(&s), slot(taken), use(s.pool.module) {}
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    ~Lease() {
        // The lease's own shared lock must go first: the exclusive lock below waits for all shared
        // holders, and would wait for this one without end.
        use.unlock();
        Pool &pool = server->pool;
        if (broken) {
            // Waits until no slot is in use, and holds new leases back in their constructor until
            // the instance has been closed and opened again.
            std::unique_lock<std::shared_mutex> alone(pool.module);
            server->backend->close(slot);
            std::string error;
            slot = server->backend->open(error);
            // Without a new instance the slot is not put back. The pool goes on with one fewer,
            // and the size shown by /healthz drops to match.
            if (!slot) {
                std::fprintf(stderr, "%s: an instance could not be reopened: %s\n", kProgram, error.c_str());
                std::lock_guard<std::mutex> lock(pool.mutex);
                --pool.size;
                return;
            }
        }
        // The slot becomes visible to other requests here, after the reopening, so none can take a
        // broken instance. One slot came back, so one waiter is woken.
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.free.push_back(slot);
        pool.freed.notify_one();
    }
};

enum TakeResult { TAKE_OK, TAKE_FULL, TAKE_TIMEOUT };

// Takes a free slot, waiting in the queue until deadline.
TakeResult poolTake(Server &server, Clock::time_point deadline, std::unique_ptr<Lease> &lease) {
    Pool &pool = server.pool;
    std::unique_lock<std::mutex> lock(pool.mutex);
    if (pool.free.empty()) {
        // With a queue of 0 a request is refused at once when no slot is free.
        if (pool.waiting >= pool.queue) return TAKE_FULL;
        ++pool.waiting;
        // wait_until releases the mutex while it sleeps, and holds it again when the predicate is
        // tested and waiting is lowered. The predicate covers wakeups after which another request
        // has already taken the slot.
        bool got = pool.freed.wait_until(lock, deadline, [&] { return !pool.free.empty(); });
        --pool.waiting;
        if (!got) return TAKE_TIMEOUT;
    }
    // Takes the slot that came back last; under light load the same few instances do the work.
    void *slot = pool.free.back();
    pool.free.pop_back();
    // Released before the Lease is built, since its constructor may wait for module while a
    // reopening lease, which holds module, needs this mutex to finish.
    lock.unlock();
    lease = std::make_unique<Lease>(server, slot);
    return TAKE_OK;
}

// Takes the synthesiser, waiting in the same queue as for an instance.
TakeResult speechTake(Server &server, Clock::time_point deadline, std::unique_lock<std::timed_mutex> &voice) {
    // An idle synthesiser costs no place in the queue, so speech also works with a queue of 0.
    if (voice.try_lock()) return TAKE_OK;
    Pool &pool = server.pool;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.waiting >= pool.queue) return TAKE_FULL;
        ++pool.waiting;
    }
    // Waits without pool.mutex; holding it would keep leases from giving their slots back.
    bool got = voice.try_lock_until(deadline);
    std::lock_guard<std::mutex> lock(pool.mutex);
    --pool.waiting;
    return got ? TAKE_OK : TAKE_TIMEOUT;
}

void sendError(httplib::Response &res, int status, const std::string &message, const Json &extra = Json::object()) {
    // Starts from the extra fields and then sets error and status, so these two win over equal
    // names in extra.
    Json body = extra;
    body["error"] = message;
    body["status"] = status;
    res.status = status;
    res.set_content(body.dump() + "\n", "application/json");
}

void sendBusy(Server &server, httplib::Response &res, TakeResult why) {
    // Counts refusals for a full queue as well as waits that ran out.
    ++server.busy;
    res.set_header("Retry-After", "1");
    sendError(res, 503, why == TAKE_FULL ? "every instance is busy and the queue is full; retry later"
                                         : "no instance became free within the time limit; retry later");
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold from 0x80 up.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A yes-or-no setting: "on", "off", "true", "false", "1", "0".
bool parseSwitch(const Json &value, bool &on) {
    // The comma expression sets on and returns true. on is left alone when the value is refused.
    if (value.is_boolean()) return on = value.get<bool>(), true;
    if (value.is_number_integer() && (value == 0 || value == 1)) return on = value == 1, true;
    if (!value.is_string()) return false;
    std::string text = lower(value.get<std::string>());
    if (text == "on" || text == "true" || text == "1" || text == "yes") return on = true, true;
    if (text == "off" || text == "false" || text == "0" || text == "no") return on = false, true;
    return false;
}

bool parseMask(const Json &value, uint32_t &mask) {
    if (value.is_number_unsigned() || value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        // Keeps the mask within 31 bits. An unsigned JSON number beyond the int64_t range turns
        // negative in the conversion above and is refused here too.
        if (v < 0 || v > 0x7FFFFFFF) return false;
        mask = static_cast<uint32_t>(v);
        return true;
    }
    if (!value.is_string()) return false;
    std::string text = value.get<std::string>();
    // "0x1F" is read in base 16 after its prefix and gives 31; "31" is read in base 10. The prefix
    // alone is too short for base 16, and then fails at the letter x.
    int base = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10;
    const char *digits = text.c_str() + (base == 16 ? 2 : 0);
    if (!*digits || std::strlen(digits) > 10) return false;
    char *end = nullptr;
    unsigned long long v = std::strtoull(digits, &end, base);
    // strtoull would accept leading blanks and a sign, so the first character must be a digit. A
    // remainder at end, such as a letter in a decimal number, also refuses the text.
    if (*end || !std::isxdigit(static_cast<unsigned char>(*digits)) || v > 0x7FFFFFFF) return false;
    mask = static_cast<uint32_t>(v);
    return true;
}

// One setting of a request: "" when taken, else why not.
std::string takeSetting(ServeSettings &s, const std::string &key, const Json &value, bool speech, bool &events) {
    // Gives an empty string for a value that is not a string, which then fails the comparisons
    // below instead of throwing.
    auto text = [&]() { return value.is_string() ? value.get<std::string>() : std::string(); };
    bool on = false;
    if (key == "readmode") {
        std::string v = text();
        if (v != "spell" && v != "word" && v != "sentence" && v != "terminator")
            return "readmode: expected spell, word, sentence or terminator";
        s.readMode = v;
    } else if (key == "sentences") {
        std::string v = text();
        if (v != "broad" && v != "strict") return "sentences: expected broad or strict";
        s.sentences = v;
    } else if (key == "mask") {
        if (!parseMask(value, s.mask)) return "mask: expected a number from 0 to 0x7fffffff (decimal or 0x hex)";
    } else if (key == "verbalise") {
        if (!parseSwitch(value, on)) return "verbalise: expected on or off";
        s.verbalise = on;
    } else if (key == "escapes") {
        if (!parseSwitch(value, on)) return "escapes: expected on or off";
        s.escapes = on;
    } else if (key == "events" && speech) {
        if (!parseSwitch(value, on)) return "events: expected on or off";
        events = on;
    } else {
        return "unknown setting '" + key + "'";
    }
    return "";
}

int hexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string urlDecode(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "a%20b+c" becomes "a b c". A percent sign without two hex digits after it stays as it
        // is.
        if (text[i] == '+') out += ' ';
        else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0)
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])), i += 2;
        else out += text[i];
    }
    return out;
}

// The query's settings, from the target: a form-encoded body is text, not settings.
std::vector<std::pair<std::string, std::string>> queryOf(const httplib::Request &req) {
    std::vector<std::pair<std::string, std::string>> params;
    size_t mark = req.target.find('?');
    if (mark == std::string::npos) return params;
    std::string query = req.target.substr(mark + 1);
    // The last part ends at query.size(), and the step past it ends the loop. "a&b=1" gives a with
    // an empty value and b with "1"; empty parts, as between two ampersands, are skipped.
    for (size_t from = 0; from <= query.size();) {
        size_t to = query.find('&', from);
        if (to == std::string::npos) to = query.size();
        std::string pair = query.substr(from, to - from);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            params.emplace_back(urlDecode(pair.substr(0, eq)), eq == std::string::npos ? "" : urlDecode(pair.substr(eq + 1)));
        }
        from = to + 1;
    }
    return params;
}

// What a POST carries: its text, whether it is SSML, and its settings.
struct Input {
    std::string text;
    bool ssml = false;
    ServeSettings settings;
    bool events = false;
};

// Reads the request: 0, or the HTTP status of the error sent.
int readInput(const Server &server, const httplib::Request &req, httplib::Response &res, bool speech, Input &in) {
    // Settings are layered: the server's defaults, then the query, then the keys of a JSON body,
    // where a later one replaces an earlier one.
    in.settings = server.config->defaults;
    for (const auto &param : queryOf(req)) {
        // Query values arrive as JSON strings, so takeSetting handles both sources; this is why
        // parseSwitch and parseMask accept numbers written as text.
        std::string why = takeSetting(in.settings, param.first, Json(param.second), speech, in.events);
        if (!why.empty()) return sendError(res, 400, why), 400;
    }
    std::string type = lower(req.get_header_value("Content-Type"));
    std::string params;
    // Splits "text/plain; charset=utf-8" into the bare type and its parameters; the loop below
    // drops a blank left before the semicolon.
    if (size_t semi = type.find(';'); semi != std::string::npos) params = type.substr(semi + 1), type.resize(semi);
    while (!type.empty() && type.back() == ' ') type.pop_back();
    // A missing charset is accepted. One that is named must be utf-8, quoted or not; letter case
    // was levelled above.
    if (params.find("charset=") != std::string::npos && params.find("charset=utf-8") == std::string::npos &&
        params.find("charset=\"utf-8\"") == std::string::npos)
        return sendError(res, 415, "the text must be UTF-8"), 415;
    // curl's --data sends text as a form unless told otherwise: it is the text.
    if (type.empty() || type == "text/plain" || type == "application/x-www-form-urlencoded") {
        in.text = req.body;
    } else if (type == "application/ssml+xml") {
        in.text = req.body;
        in.ssml = true;
    } else if (type == "application/json") {
        // Called without exceptions: broken JSON comes back as a discarded value and is answered
        // with 400.
        Json body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return sendError(res, 400, "the body is not a JSON object"), 400;
        bool haveText = body.contains("text"), haveSsml = body.contains("ssml");
        // Equal flags mean that both keys or neither are there, and both cases are refused.
        if (haveText == haveSsml || !body[haveText ? "text" : "ssml"].is_string())
            return sendError(res, 400, "the JSON body needs one of \"text\" or \"ssml\", a string"), 400;
        for (auto &item : body.items()) {
            // These two keys are the input itself and would otherwise be refused as unknown
            // settings.
            if (item.key() == "text" || item.key() == "ssml") continue;
            std::string why = takeSetting(in.settings, item.key(), item.value(), speech, in.events);
            if (!why.empty()) return sendError(res, 400, why), 400;
        }
        in.text = body[haveText ? "text" : "ssml"].get<std::string>();
        in.ssml = haveSsml;
    } else {
        return sendError(res, 415, "expected text/plain, application/ssml+xml or application/json"), 415;
    }
    return 0;
}

// Converts the input into doc (always: it checks plain text too): 0, or 400 sent.
int convertInput(const Input &in, httplib::Response &res, SsmlDocument &doc) {
    // A nonzero result means that the answer has been sent, and the caller must return without
    // touching res.
    std::string error;
    // What the host set lacks is refused by strict mode only where the module drops it.
    bfSetSymbolsRead(in.settings.verbalise > 0);
    if (in.ssml) {
        if (!ssmlAvailable()) return sendError(res, 415, "this build reads no SSML (no XML parser)"), 415;
        if (ssmlConvert(in.text, in.settings.strict, doc, error) == SSML_OK) return 0;
        Json where = Json::object();
        unsigned long line = 0, column = 0;
        if (std::sscanf(error.c_str(), "line %lu, column %lu", &line, &column) == 2)
            where["line"] = line, where["column"] = column;
        sendError(res, 400, "malformed SSML: " + error, where);
        return 400;
    }
    if (serveTextDocument(in.text, in.settings.escapes, in.settings.strict, doc, error) == SSML_OK) return 0;
    sendError(res, 400, error);
    return 400;
}

Clock::time_point deadlineOf(const Server &server) {
    // Taken after the input has been read and converted, and then used for the whole rest of the
    // request: waiting in the queue and running share one limit.
    return Clock::now() + std::chrono::milliseconds(server.config->timeLimitMs);
}

void postMessages(Server &server, const httplib::Request &req, httplib::Response &res) {
    // Shared, not local, because the content provider below runs after this function has returned
    // and still needs the input and the document.
    auto in = std::make_shared<Input>();
    if (readInput(server, req, res, false, *in)) return;
    auto doc = std::make_shared<SsmlDocument>();
    if (convertInput(*in, res, *doc)) return;
    auto deadline = deadlineOf(server);
    std::unique_ptr<Lease> taken;
    if (TakeResult why = poolTake(server, deadline, taken); why != TAKE_OK) return sendBusy(server, res, why);
    // The provider is stored in a copyable std::function, which cannot capture a unique_ptr. The
    // slot goes back when the last copy of the provider is destroyed.
    std::shared_ptr<Lease> lease(std::move(taken));
    // The messages go out as the module delivers them.
    res.set_chunked_content_provider(
        "application/x-ndjson", [&server, lease, in, doc, deadline](size_t, httplib::DataSink &sink) {
            // The whole run happens in one call of the provider, which then ends the stream with
            // sink.done().
            ServeText text;
            text.kind = SERVE_MESSAGES;
            if (in->ssml) text.doc = doc.get();
            else text.plain = &in->text;
            text.settings = in->settings;
            bool late = false;
            ServeWrite out = [&](const char *bytes, size_t count) {
                // Returning false refuses the output, and late records that time was the reason,
                // not a client that has gone.
                if (Clock::now() > deadline) return late = true, false;
                return sink.write(bytes, count);
            };
            std::string error;
            ServeStatus status = server.backend->run(lease->slot, text, out, nullptr, error, lease->broken);
            if (status != SERVE_OK) {
                // The status line is gone: the last line says why the stream stops.
                Json last = {{"error", late ? "the request took longer than the time limit" : error}};
                std::string line = last.dump() + "\n";
                sink.write(line.data(), line.size());
            }
            ++server.served;
            sink.done();
            return true;
        });
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string &bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes reserve 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Packs up to three bytes into 24 bits and cuts them into four 6-bit indexes. The single
        // byte 0x41 gives 0x410000, indexes 16 and 16, and so "QQ==".
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += i + 1 < bytes.size() ? kBase64[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[v & 63] : '=';
    }
    return out;
}

// Runs a whole request on a slot, collecting its output: 0, or the status sent.
int runCollected(Server &server, Lease &lease, const ServeText &text, Clock::time_point deadline,
                 httplib::Response &res, std::string &output, std::string *wav) {
    bool late = false;
    ServeWrite out = [&](const char *bytes, size_t count) {
        // The deadline is looked at when output arrives, so a run that writes nothing is not
        // stopped from here.
        if (Clock::now() > deadline) return late = true, false;
        output.append(bytes, count);
        return true;
    };
    std::string error;
    ServeStatus status = server.backend->run(lease.slot, text, out, wav, error, lease.broken);
    ++server.served;
    // Audio comes back through wav and not through out, so a run with audio can end late without
    // being noticed above; its time is tested once more.
    if (status == SERVE_OK && !(wav && Clock::now() > deadline)) return 0;
    // Lateness is answered with 503 before the status is looked at, because refusing output may
    // itself have made the run fail.
    if (late || status == SERVE_OK) return sendError(res, 503, "the request took longer than the time limit"), 503;
    int code = status == SERVE_BAD_INPUT ? 400 : 500;
    sendError(res, code, error);
    return code;
}

void postSpeech(Server &server, const httplib::Request &req, httplib::Response &res) {
    Input in;
    if (readInput(server, req, res, true, in)) return;
    SsmlDocument doc;
    if (convertInput(in, res, doc)) return;
    auto deadline = deadlineOf(server);
    // The synthesiser first, so that a request waiting for it holds no instance.
    std::unique_lock<std::timed_mutex> voice(server.speech, std::defer_lock);
    if (TakeResult why = speechTake(server, deadline, voice); why != TAKE_OK) return sendBusy(server, res, why);
    std::unique_ptr<Lease> lease;
    if (TakeResult why = poolTake(server, deadline, lease); why != TAKE_OK) return sendBusy(server, res, why);
    ServeText text;
    text.kind = in.events ? SERVE_EVENTS : SERVE_SPEECH;
    if (in.ssml) text.doc = &doc;
    else text.plain = &in.text;
    text.settings = in.settings;
    std::string events, wav;
    // The answer has been sent when this is nonzero; partly collected output is dropped.
    if (runCollected(server, *lease, text, deadline, res, events, &wav)) return;
    if (!in.events) return res.set_content(wav, "audio/wav");
    // The events first, then the audio they time.
    nlohmann::ordered_json answer = {{"events", Json::array()}, {"audio", base64(wav)}};
    size_t start = 0;
    for (size_t end; (end = events.find('\n', start)) != std::string::npos; start = end + 1)
        answer["events"].push_back(nlohmann::ordered_json::parse(events.substr(start, end - start), nullptr, false));
    res.set_content(answer.dump() + "\n", "application/json");
}

bool sentenceEnd(uint32_t reason) {
    // A cut is a break inside a sentence, so the next message continues it. The other reasons
    // close the sentence.
    return reason != KV_END_CUT_COMMA && reason != KV_END_CUT_BLANK && reason != KV_END_CUT_HARD;
}

void postSentences(Server &server, const httplib::Request &req, httplib::Response &res) {
    Input in;
    if (readInput(server, req, res, false, in)) return;
    // Whole sentences, each text message with its source bytes and its end.
    in.settings.readMode = "sentence";
    // Replaces whatever mask the request set, since the loop below needs the message lines and
    // their end items.
    in.settings.mask = IT_MESSAGE | IT_END;
    SsmlDocument doc;
    if (convertInput(in, res, doc)) return;
    auto deadline = deadlineOf(server);
    std::unique_ptr<Lease> lease;
    if (TakeResult why = poolTake(server, deadline, lease); why != TAKE_OK) return sendBusy(server, res, why);
    ServeText text;
    // Plain text is handed over as a document too, because the loop below relies on source
    // positions.
    text.doc = &doc;
    text.settings = in.settings;
    std::string lines;
    if (runCollected(server, *lease, text, deadline, res, lines, nullptr)) return;
    // Gives the instance back before the result is worked out, so another request can use it
    // meanwhile.
    lease.reset();

    // Character offsets: code points before each byte of the text.
    const std::string &source = in.text;
    // One more entry than there are bytes, so an exclusive end at the end of the text can be
    // looked up. For the bytes C3 A9 2E the entries are 0, 1, 1, 2.
    std::vector<uint32_t> chars(source.size() + 1, 0);
    for (size_t i = 0; i < source.size(); ++i)
        chars[i + 1] = chars[i] + ((static_cast<uint8_t>(source[i]) & 0xC0) != 0x80 ? 1 : 0);
    Json sentences = Json::array();
    bool open = false;
    uint64_t start = 0, end = 0;
    auto close = [&](const std::string &reason) {
        // Without the blanks and, in a document, the tags at either end.
        for (bool trimmed = true; trimmed;) {
            trimmed = false;
            while (start < end && std::isspace(static_cast<unsigned char>(source[start]))) ++start, trimmed = true;
            while (end > start && std::isspace(static_cast<unsigned char>(source[end - 1]))) --end, trimmed = true;
            if (in.ssml && start < end && source[start] == '<') {
                // A tag is removed when it lies wholly inside the range; tags in the middle of a
                // sentence stay in its text.
                size_t tag = source.find('>', start);
                if (tag != std::string::npos && tag < end) start = tag + 1, trimmed = true;
            }
            if (in.ssml && end > start && source[end - 1] == '>') {
                size_t tag = source.rfind('<', end - 1);
                if (tag != std::string::npos && tag >= start) end = tag, trimmed = true;
            }
        }
        // A stretch of blanks and tags alone is left out of the answer.
        if (end > start)
            sentences.push_back({{"start", chars[start]}, {"end", chars[end]}, {"text", source.substr(start, end - start)},
                                 {"reason", reason}});
        open = false;
    };
    size_t from = 0;
    for (size_t to; (to = lines.find('\n', from)) != std::string::npos; from = to + 1) {
        Json message = Json::parse(lines.substr(from, to - from), nullptr, false);
        if (message.is_discarded() || message.value("class", "") != "text" || !message.contains("ssmlPos")) continue;
        uint64_t pos = message["ssmlPos"].get<uint64_t>(), len = message["ssmlLen"].get<uint64_t>();
        // A range beyond the input is skipped, since it would index past source and chars.
        if (pos + len > source.size()) continue;
        // The first message sets the start and later ones move the end, so a sentence cut into
        // several messages comes out as one range.
        if (!open) start = pos, open = true;
        end = pos + len;
        uint32_t reason = 0;
        for (const Json &item : message["items"])
            if (item.value("type", "") == "end") reason = item.value("value", 0u);
        // A message without an end item also closes the sentence, with an empty reason.
        if (reason == 0 || sentenceEnd(reason)) close(reason ? endReasonName(reason) : "");
    }
    // The output can stop after a cut, leaving a sentence open; it is still reported, with an
    // empty reason.
    if (open) close("");
    res.set_content(Json{{"sentences", sentences}}.dump() + "\n", "application/json");
}

// Runs handler, turning an exception into a 500 answer.
template <class F>
httplib::Server::Handler guarded(Server &server, F handler) {
    // The handler is copied into the returned function, while server is held by reference and must
    // outlive the HTTP server.
    return [&server, handler](const httplib::Request &req, httplib::Response &res) {
        try {
            handler(server, req, res);
        } catch (const std::exception &e) {
            sendError(res, 500, std::string("internal error: ") + e.what());
        }
    };
}

}  // namespace

int serveRun(const ServeConfig &config, const ServeBackend &backend) {
    Server server;
    server.config = &config;
    server.backend = &backend;
    server.pool.queue = config.queue;
    // Opens the instances before the port is bound, so a failure is reported at startup and not to
    // the first client. Those already open are closed again.
    for (unsigned i = 0; i < config.pool; ++i) {
        std::string error;
        void *slot = backend.open(error);
        if (!slot) {
            std::fprintf(stderr, "%s: --serve: %s\n", kProgram, error.c_str());
            for (void *open : server.pool.free) backend.close(open);
            return 1;
        }
        server.pool.free.push_back(slot);
    }
    server.pool.size = config.pool;

    // SIGTERM and SIGINT go to one thread of ours, which stops the server.
    sigset_t stops;
    // Blocked before a thread is started, because new threads inherit the mask. A thread with the
    // signals unblocked could take one and end the process instead of leaving it to sigwait.
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // Writing to a connection that the client has closed then fails with an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);

    httplib::Server http;
    // Every instance, every queued request and the quick answers (busy,
    // errors, the page, connections kept alive between requests) each have
    // a connection thread; beyond them a connection waits to be read.
    size_t threads = config.pool + config.queue + 32;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http.set_payload_max_length(config.maxBody);
    // A streamed answer goes out in several small writes: without this each
    // waits for the client's delayed acknowledgement.
    http.set_tcp_nodelay(true);
    http.set_keep_alive_timeout(2);
    // A client that stops sending is let go within the time limit.
    http.set_read_timeout(std::min<time_t>(10, (config.timeLimitMs + 999) / 1000));
    http.set_write_timeout(10);
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &req, httplib::Response &res) {
        // Answers made by sendError already have a body and are left alone; this fills in the ones
        // httplib produces itself.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        bool form = lower(req.get_header_value("Content-Type")).find("application/x-www-form-urlencoded") == 0;
        const char *what = res.status == 404 ? "no such resource"
                           : res.status == 413 && form ? "a form-encoded body is held to 8192 bytes: send the text "
                                                         "as text/plain"
                           : res.status == 413 ? "the body is larger than the limit"
                           : res.status == 405 ? "method not allowed"
                           : res.status == 400 ? "bad request"
                                               : "the request could not be served";
        sendError(res, res.status, what);
        return httplib::Server::HandlerResponse::Handled;
    }));

    http.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(kServePage, kServePageSize, "text/html; charset=utf-8");
    });
    http.Get("/healthz", [&server](const httplib::Request &, httplib::Response &res) {
        // The pool's three numbers are read under one lock, so they belong to the same moment. The
        // lock also delays requests taking a slot while the body is built.
        std::lock_guard<std::mutex> lock(server.pool.mutex);
        Json body = {{"status", "ok"},  {"instances", server.pool.size}, {"free", server.pool.free.size()},
                     {"waiting", server.pool.waiting}, {"served", server.served.load()}, {"busy", server.busy.load()}};
        res.set_content(body.dump() + "\n", "application/json");
    });
    http.Get("/v1/version", [&config](const httplib::Request &, httplib::Response &res) {
        Json body = {{"program", config.version}, {"module", config.module}};
        res.set_content(body.dump() + "\n", "application/json");
    });
    // What each byte of message text stands for: the page shows the bytes that items point at.
    http.Get("/v1/charset", [](const httplib::Request &, httplib::Response &res) {
        Json table = Json::array();
        // The index in the array is the byte value, so the table has 256 entries in order.
        for (int byte = 0; byte < 256; ++byte) table.push_back(hostByteToUnicode(static_cast<uint8_t>(byte)));
        res.set_content(Json{{"host", table}}.dump() + "\n", "application/json");
    });
    http.Post("/v1/messages", guarded(server, postMessages));
    http.Post("/v1/speech", guarded(server, postSpeech));
    http.Post("/v1/sentences", guarded(server, postSentences));

    int port = config.port;
    // Port 0 asks for a free port; the number chosen replaces port and appears in the line printed
    // below.
    bool bound = port == 0 ? (port = http.bind_to_any_port(config.address)) > 0
                           : http.bind_to_port(config.address, port);
    if (!bound) {
        std::fprintf(stderr, "%s: --serve: cannot listen on %s port %d\n", kProgram, config.address.c_str(),
                     config.port);
        // No request has run yet, so the free list holds every opened instance.
        for (void *slot : server.pool.free) backend.close(slot);
        return 1;
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port.
    std::string shown = config.address.find(':') != std::string::npos ? "[" + config.address + "]" : config.address;
    std::fprintf(stderr, "%s: serving http://%s:%d/ with %u instances, %u queued requests at most\n", kProgram,
                 shown.c_str(), port, config.pool, config.queue);
    std::fflush(stderr);

    // Tells the stopper whether the server still needs stopping; it is set before the thread
    // starts.
    std::atomic<bool> listening{true};
    std::thread stopper([&] {
        int caught = 0;
        sigwait(&stops, &caught);
        // A signal that came before the server ran stops it as soon as it runs.
        while (listening && !http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (listening) {
            std::fprintf(stderr, "%s: stopping: finishing the requests in progress\n", kProgram);
            http.stop();
        }
    });
    // Blocks until stop() is called or listening fails.
    bool ok = http.listen_after_bind();
    // Cleared before the wake-up signal, so a stopper woken by it neither prints the message nor
    // calls stop().
    listening = false;
    pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the stopper when nothing stopped us
    // The thread uses stops, listening and http by reference, so it has to end before they go out
    // of scope.
    stopper.join();
    // Every request is finished: the slots are all back.
    for (void *slot : server.pool.free) backend.close(slot);
    std::fprintf(stderr, "%s: stopped after %llu requests\n", kProgram,
                 static_cast<unsigned long long>(server.served.load()));
    // A server stopped by a signal gives 0; a failure while listening gives 1.
    return ok ? 0 : 1;
}

}  // namespace khost

#endif
