// harness.cc - the fuzz harness: one input, one host, one instance, every check.
#include "fuzz/harness.h"

#include <cstring>
#include <random>

#include "testhost/stress_run.h"
#include "testhost/testhost.h"

namespace {

struct Header {
    uint8_t b[FUZZ_HEADER_SIZE];
};

// A host behaviour drawn from the header. Reads and dictionary answers
// depend only on the header and the bytes asked about, so two hosts made
// from the same header answer alike.
struct Plan {
    uint32_t readMode;
    bool moduleBuffers;
    uint32_t itemMask;
    uint32_t largestRead;
    uint32_t readSeed;
    uint32_t notNowEighths;
    uint32_t notNowRun;
    bool notNowWithBytes;  // some "nothing now" answers deliver bytes all the same
    int32_t deliverAnswer; // the answer given with delivered bytes: 0, -5 or -1
    uint32_t dictMode;
    uint32_t dictSeed;
    long failAt;
    bool failFrom;
    size_t closeAfter;  // messages before the host closes mid-text, or 0
    bool broad;         // "set sentences broad" before the text
    bool switchRules;   // "set readmode" commands also set the sentence rule
    bool verbalise;     // "set verbalise on" before the text
    bool switchVerbal;  // "set readmode" commands also switch verbalisation
    struct Command {
        int kind;          // 0 none, 1 set readmode, 2 Ms, 3 reset
        int arg;           // 0-3
        size_t delivered;  // sent once this many messages have come
        bool sent;
    } commands[3];
};

Plan makePlan(const Header &h) {
    Plan p{};
    p.readMode = h.b[0] & 3;
    p.moduleBuffers = h.b[0] & 4;
    switch ((h.b[0] >> 3) & 3) {
    case 0: p.itemMask = 0xFFF9; break;
    case 1: p.itemMask = 0xFFFF; break;
    case 2: p.itemMask = 0; break;
    default: p.itemMask = h.b[1] * 0x101u; break;
    }
    static constexpr uint32_t largest[4] = {1, 7, 64, 0};
    p.largestRead = largest[h.b[2] & 3];
    p.readSeed = h.b[2] >> 2;
    p.notNowEighths = h.b[3] & 7;
    p.notNowRun = 1 + ((h.b[3] >> 3) & 3);
    p.notNowWithBytes = h.b[3] & 0x20;
    p.deliverAnswer = h.b[3] & 0x80 ? -1 : h.b[3] & 0x40 ? -5 : 0;
    p.dictMode = h.b[4] & 3;
    p.dictSeed = h.b[4] >> 2;
    p.failAt = h.b[5];
    p.failFrom = h.b[6] & 1;
    p.closeAfter = h.b[11];
    p.broad = h.b[6] & 2;
    p.switchRules = h.b[6] & 4;
    p.verbalise = h.b[6] & 0x10;
    p.switchVerbal = h.b[6] & 0x20;
    if (h.b[6] & 8) p.itemMask |= IT_END;
    for (int k = 0; k < 3; ++k) {
        p.commands[k].kind = (h.b[7] >> (2 * k)) & 3;
        p.commands[k].arg = h.b[8 + k] & 3;
        p.commands[k].delivered = h.b[8 + k] >> 2;
        p.commands[k].sent = false;
    }
    return p;
}

uint32_t fnv(const char *s, uint32_t seed) {
    uint32_t x = 2166136261u ^ seed;
    for (; *s; ++s) x = (x ^ static_cast<uint8_t>(*s)) * 16777619u;
    return x;
}

// The dictionary: found, found with framing 0x10 or 0x11, unknown, or a
// stopping answer, chosen by a hash of the token.
int32_t answer(const Plan &p, const char *token, char *out, int32_t *length) {
    if (p.dictMode == 1) return -1;
    uint32_t x = fnv(token, p.dictSeed);
    std::string r;
    switch (x % (p.dictMode == 3 ? 8 : 5)) {
    case 0: r = std::string("<") + token + ">"; break;
    case 1: r = std::string("\x10\x10") + "mots simples" + "\x10\x10"; break;
    case 2: r = std::string("\x11\x11") + ((x >> 8) & 1 ? "+" : "~") + "brut" + token + "\x11\x11\x11"; break;
    case 3: r.assign(1 + (x >> 8) % 300, 'r'); break;
    case 4: return (x >> 8) & 1 ? -1 : -2;
    case 5: return 0;
    case 6: return 2;
    default: return -3;
    }
    // The replacement with what the module puts back around it must fit
    // the 1024-byte buffer (the token is at most 256 bytes).
    if (r.size() > 600) r.resize(600);
    std::memcpy(out, r.data(), r.size());
    *length = static_cast<int32_t>(r.size());
    return 1;
}

// Serves the text by the plan's read sizes with "nothing now" answers, never
// more than notNowRun of them in a row.
struct Reader {
    const Plan &plan;
    const std::string &text;
    bool plain;  // all at once, no "nothing now"
    size_t offset = 0;
    uint32_t run = 0;
    std::minstd_rand rng;
    Reader(const Plan &p, const std::string &t, bool all)
        : plan(p), text(t), plain(all), rng(p.readSeed + 1) {}
    int32_t operator()(uint8_t *dest, uint32_t *count) {
        bool notNow = false;
        if (!plain && plan.notNowEighths && run < plan.notNowRun &&
            rng() % 8 < plan.notNowEighths) {
            ++run;
            notNow = true;
            if (!plan.notNowWithBytes || rng() % 2 || offset == text.size()) {
                *count = 0;
                return -2;
            }
        } else {
            run = 0;
        }
        size_t room = *count;
        if (!plain && plan.largestRead) room = std::min<size_t>(room, 1 + rng() % plan.largestRead);
        size_t n = std::min(room, text.size() - offset);
        std::memcpy(dest, text.data() + offset, n);
        offset += n;
        *count = static_cast<uint32_t>(n);
        if (notNow) return -2;
        // Bytes come only while the text lasts, so -1 (a failure, taken as
        // the end when it delivers nothing) ends the input only at its end.
        return plain ? 0 : plan.deliverAnswer;
    }
};

void sendCommand(int32_t handle, const Plan::Command &c, bool switchRules, bool switchVerbal) {
    static constexpr const char *modes[4] = {"spell", "word", "sentence", "terminator"};
    static constexpr const char *masks[4] = {"65529", "65535", "0", "-1"};
    if (c.kind == 1) {
        const char *argv[] = {"set", "readmode", modes[c.arg]};
        stdCommand(handle, 3, argv, 0, nullptr);
        if (switchRules) {
            const char *rule[] = {"set", "sentences", c.arg & 1 ? "broad" : "strict"};
            stdCommand(handle, 3, rule, 0, nullptr);
        }
        if (switchVerbal) {
            const char *verbal[] = {"set", "verbalise", c.arg & 2 ? "on" : "off"};
            stdCommand(handle, 3, verbal, 0, nullptr);
        }
    } else if (c.kind == 2) {
        const char *argv[] = {"Ms", masks[c.arg]};
        stdCommand(handle, 2, argv, 0, nullptr);
    } else if (c.kind == 3) {
        const char *argv[] = {"reset"};
        stdCommand(handle, 1, argv, 0, nullptr);
    }
}

struct Outcome {
    std::string fault;
    std::vector<stress::Message> messages;
};

Outcome runOnce(Plan plan, const std::string &text, bool plain) {
    Outcome o;
    TestHost host;
    Reader reader(plan, text, plain);
    host.readHook = [&](uint8_t *dest, uint32_t *count) { return reader(dest, count); };
    host.setLookupEnabled(plan.dictMode != 0);
    host.lookupHook = [&](const char *token, char *out, int32_t *length) {
        return answer(plan, token, out, length);
    };
    if (!plain && plan.failAt) {
        host.failAt = plan.failAt;
        host.failFrom = plan.failFrom;
    }
    int32_t handle = host.open();
    if (handle < 0) {
        if (!plan.failAt) o.fault = "stdOpen failed without a refused allocation";
    } else {
        {
            static constexpr const char *modes[4] = {"spell", "word", "sentence", "terminator"};
            const char *argv[] = {"set", "readmode", modes[plan.readMode]};
            stdCommand(handle, 3, argv, 0, nullptr);
            std::string mask = std::to_string(plan.itemMask);
            const char *ms[] = {"Ms", mask.c_str()};
            stdCommand(handle, 2, ms, 0, nullptr);
            if (plan.broad) {
                const char *rule[] = {"set", "sentences", "broad"};
                stdCommand(handle, 3, rule, 0, nullptr);
            }
            if (plan.verbalise) {
                const char *verbal[] = {"set", "verbalise", "on"};
                stdCommand(handle, 3, verbal, 0, nullptr);
            }
            stress::TextRun run(host, handle,
                                plan.moduleBuffers ? stress::MODULE_BUFFERS : stress::HOST_BUFFERS);
            // Every request delivers a message or takes input, and a byte of
            // input expands to at most a few dozen messages (spelling).
            run.maxRequests = (text.size() + 16) * 64 * (plan.notNowRun + 1) + 10000;
            if (plan.closeAfter) run.maxDelivered = plan.closeAfter;
            run.beforeRequest = [&](size_t delivered) {
                for (Plan::Command &c : plan.commands) {
                    if (c.kind && !c.sent && delivered >= c.delivered) {
                        c.sent = true;
                        sendCommand(handle, c, plan.switchRules, plan.switchVerbal);
                    }
                }
            };
            run.run();
            if (run.endless) o.fault = "the text never ended";
            else if (!run.fault.empty()) o.fault = run.fault;
            else if (run.last != KV_E_TEXT_END && !plan.failAt && run.delivered < run.maxDelivered)
                o.fault = "the run ended with " + std::to_string(run.last);
            o.messages = std::move(run.messages);
        }
        if (stdClose(handle) != KV_OK && o.fault.empty()) o.fault = "stdClose refused";
    }
    if (o.fault.empty() && host.outstanding())
        o.fault = std::to_string(host.outstanding()) + " blocks outstanding after stdClose";
    if (o.fault.empty() && host.releasesOfUnknown) o.fault = "release of a block never given";
    return o;
}

}  // namespace

std::string fuzzRun(const uint8_t *data, size_t size) {
    Header h{};
    std::memcpy(h.b, data, std::min(size, FUZZ_HEADER_SIZE));
    std::string text;
    if (size > FUZZ_HEADER_SIZE)
        text.assign(reinterpret_cast<const char *>(data) + FUZZ_HEADER_SIZE, size - FUZZ_HEADER_SIZE);
    Plan plan = makePlan(h);
    Outcome o = runOnce(plan, text, false);
    if (!o.fault.empty()) return o.fault;
    // The output may not depend on how the input was read: unless Ctrl-Z
    // bytes (dropped at the end of a read) or a reset (which drops what was
    // read ahead) are involved, reading all at once gives the same messages.
    bool resets = false;
    for (const Plan::Command &c : plan.commands) resets |= c.kind == 3;
    if (plan.failAt || resets || text.find('\x1a') != std::string::npos) return "";
    plan.closeAfter = 0;
    Outcome ref = runOnce(plan, text, true);
    if (!ref.fault.empty()) return ref.fault;
    // A host that closed early has the first messages of the whole run.
    if (o.messages.size() < ref.messages.size() && o.messages.size() == h.b[11])
        ref.messages.resize(o.messages.size());
    if (ref.messages.size() != o.messages.size())
        return "read pattern changed the number of messages: " + std::to_string(o.messages.size()) +
               " against " + std::to_string(ref.messages.size());
    for (size_t i = 0; i < ref.messages.size(); ++i)
        if (!(ref.messages[i] == o.messages[i]))
            return "read pattern changed message " + std::to_string(i);
    return "";
}

std::string fuzzInput(const uint8_t (&header)[FUZZ_HEADER_SIZE], const std::string &text) {
    return std::string(reinterpret_cast<const char *>(header), FUZZ_HEADER_SIZE) + text;
}
