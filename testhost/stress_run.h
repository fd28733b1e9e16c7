// stress_run.h - drives texts through the exports as a host does and records
// what came out, for the robustness tests, the fuzzer and the equivalence
// checks.
//
// A TextRun owns one message block and asks one instance for messages until
// the text ends (-5), too many requests fail (-3), or a request bound is hit
// (an endless run, which is a fault of its own). Each message is copied out
// of the block together with its output items, which are then given back to
// the test host, so a run of any length keeps only what its sink keeps.
// It uses nothing but the public header and the test host.
#ifndef KORAVEL_TESTHOST_STRESS_RUN_H
#define KORAVEL_TESTHOST_STRESS_RUN_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "koravel.h"
#include "testhost/testhost.h"

namespace stress {

// One output item, detached from the host's list.
struct Item {
    int32_t type;    // KvItemType
    int32_t inPos;   // input position
    int32_t inLen;   // input length
    int32_t outPos;  // output position
    int32_t outLen;  // output length
    uint32_t value;  // type-specific value
    bool operator==(const Item &o) const {
        return type == o.type && inPos == o.inPos && inLen == o.inLen && outPos == o.outPos &&
               outLen == o.outLen && value == o.value;
    }
};

// One answer 0 of stdGetMessage.
struct Message {
    std::string text;         // buffer 0, as long as the size field says
    std::string counts;       // buffer 1, as many bytes as the text
    std::vector<Item> items;  // the items, in list order
    bool cyclic = false;      // the item list did not end within its bound
    bool operator==(const Message &o) const {
        return text == o.text && counts == o.counts && items == o.items;
    }
};

enum BufferMode {
    HOST_BUFFERS,    // the host puts its own 1280-byte buffers in the block
    MODULE_BUFFERS,  // the block starts empty and the module attaches buffers
};

constexpr size_t MAX_ITEMS_PER_MESSAGE = 100000;  // a longer list is taken as a cycle

// One text being read from one instance, one request at a time.
class TextRun {
public:
    TextRun(TestHost &host, int32_t handle, BufferMode mode = HOST_BUFFERS)
        : host_(host), handle_(handle), mode_(mode) {
        block_.slots = 2;
        if (mode_ == HOST_BUFFERS) {
            block_.entries[0].data = text_;
            block_.entries[1].data = counts_;
        }
    }
    ~TextRun() { host_.freeAttached(&block_); }
    TextRun(const TextRun &) = delete;
    TextRun &operator=(const TextRun &) = delete;

    size_t maxRequests = 2000000;  // more requests than this: an endless run
    size_t maxFailures = 64;       // more -3 answers than this end the run
    size_t maxDelivered = SIZE_MAX; // the host stops after this many messages (mid-text)
    // Called before every request with the number of messages delivered so far.
    std::function<void(size_t delivered)> beforeRequest;
    // Receives every message; by default they are kept in messages.
    std::function<void(const Message &)> sink;
    bool keepLookups = false;  // keep the host's record of looked-up tokens

    std::vector<Message> messages;
    int32_t last = 0;       // the answer that ended the run
    size_t requests = 0;    // stdGetMessage calls made
    size_t notYet = 0;      // answers -2
    size_t failures = 0;    // answers -3
    size_t delivered = 0;   // answers 0
    bool finished = false;  // the run has ended (see last)
    bool endless = false;   // it ended at maxRequests
    std::string fault;      // the first broken host-visible promise, or empty

    // Makes one request; false once the run has ended.
    bool step() {
        if (finished) return false;
        if (delivered >= maxDelivered) {
            finished = true;
            return false;
        }
        if (requests >= maxRequests) {
            endless = true;
            finished = true;
            return false;
        }
        if (beforeRequest) beforeRequest(delivered);
        for (MessageEntry &e : block_.entries)
            if (e.data) e.size = MSG_BUFFER_SIZE;
        OutputItem *items = reinterpret_cast<OutputItem *>(&poison_);
        int32_t r = stdGetMessage(handle_, &block_, &items);
        ++requests;
        last = r;
        if (!keepLookups) host_.lookups.clear();
        switch (r) {
        case KV_OK: take(items); break;
        case KV_E_NOT_YET:
            ++notYet;
            if (items) note("-2 with items");
            if (block_.entries[0].data && block_.entries[0].size != 0) note("-2 with a text size");
            break;
        case KV_E_FAILED:
            // With all the memory it asks for, the module has no reason to fail.
            if (host_.failAt == 0) note("-3 without a refused allocation");
            if (++failures > maxFailures) finished = true;
            break;
        case KV_E_TEXT_END: finished = true; break;
        default:
            note("unexpected answer " + std::to_string(r));
            finished = true;
            break;
        }
        host_.freeItems();
        return !finished;
    }

    // The block the requests go through (the host's record).
    MessageBlock &block() { return block_; }

    // Runs to the end; true when the text ended with -5.
    bool run() {
        while (step()) {
        }
        return last == KV_E_TEXT_END && !endless;
    }

    // All message texts joined by one space: what a listener would hear.
    std::string joinedText() const {
        std::string s;
        for (const Message &m : messages) {
            if (m.text.empty()) continue;
            if (!s.empty()) s += ' ';
            s += m.text;
        }
        return s;
    }

private:
    void note(const std::string &what) {
        if (fault.empty()) fault = what + " at request " + std::to_string(requests);
    }

    void take(OutputItem *items) {
        ++delivered;
        Message m;
        uint32_t n = block_.entries[0].size;
        if (n != block_.entries[1].size) note("text and count sizes differ");
        if (n >= MSG_BUFFER_SIZE) note("text longer than a message buffer");
        if (n > 0 && n < MSG_BUFFER_SIZE && block_.entries[0].data && block_.entries[1].data) {
            m.text.assign(reinterpret_cast<const char *>(block_.entries[0].data), n);
            m.counts.assign(reinterpret_cast<const char *>(block_.entries[1].data), n);
        } else if (n > 0) {
            note("text without buffers");
        }
        if (items == reinterpret_cast<OutputItem *>(&poison_)) {
            note("items not written");
            items = nullptr;
        }
        for (OutputItem *t = items; t; t = t->next) {
            if (m.items.size() >= MAX_ITEMS_PER_MESSAGE) {
                m.cyclic = true;
                note("item list without end");
                break;
            }
            m.items.push_back({t->type, t->inPos, t->inLen, t->outPos, t->outLen, t->value});
        }
        checkCounts(m);
        if (sink)
            sink(m);
        else
            messages.push_back(std::move(m));
    }

    // The count buffer says, for each text position, how many items have
    // their output position that far after the message item's.
    // No control byte of the input reaches the host: the only ones in a
    // message are those of its in-text sequences.
    void checkCounts(const Message &m) {
        if (m.text.empty()) return;
        for (char ch : m.text) {
            unsigned char c = static_cast<unsigned char>(ch);
            if ((c < 0x20 && c != 0x0F && c != 0x11 && c != 0x1E && c != 0x1F) || c == 0x7F) {
                note("control byte " + std::to_string(c) + " in a message");
                break;
            }
        }
        if (m.items.empty()) {
            note("a text message without items");
            return;
        }
        if (m.items[0].type != IT_MESSAGE) note("first item is not the message item");
        // An end item is the last, at the end of the message's spans.
        for (size_t k = 0; k < m.items.size(); ++k) {
            const Item &t = m.items[k], &first = m.items[0];
            if (t.type != IT_END) continue;
            if (k + 1 != m.items.size() || t.inLen || t.outLen || t.inPos != first.inPos + first.inLen ||
                int64_t(t.outPos) != int64_t(first.outPos) + int64_t(m.text.size()) || t.value < KV_END_FULL_STOP ||
                t.value > KV_END_UNIT)
                note("an end item out of place");
        }
        std::vector<unsigned> want(m.text.size(), 0);
        for (const Item &t : m.items) {
            int64_t off = int64_t(t.outPos) - m.items[0].outPos;
            if (off >= 0 && off < int64_t(want.size())) ++want[size_t(off)];
        }
        for (size_t i = 0; i < want.size(); ++i) {
            unsigned got = static_cast<unsigned char>(m.counts[i]);
            if (want[i] < 255 && got != want[i]) {
                note("count buffer differs from the items at position " + std::to_string(i));
                return;
            }
        }
    }

    TestHost &host_;
    int32_t handle_;
    BufferMode mode_;
    MessageBlock block_{};
    uint8_t text_[MSG_BUFFER_SIZE];
    uint8_t counts_[MSG_BUFFER_SIZE];
    int poison_ = 0;  // an address stdGetMessage must overwrite
};

// Splits at bytes up to the space (blanks, line ends, the host's control
// bytes): the word sequence of a text.
inline std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
        size_t j = i;
        while (j < s.size() && static_cast<unsigned char>(s[j]) > 0x20) ++j;
        if (j > i) out.emplace_back(s, i, j - i);
        i = j;
    }
    return out;
}

// The words a listener hears: the word sequence without the host's in-text
// control sequences (0x11 with "/", "/+", "/~", a double quote, "@" and a
// letter, or "P" and a digit; 0x0F with "S" or "A"; 0x1E or 0x1F with the two
// letters of an address kind). The "/~" sequence is written without blanks.
inline std::vector<std::string> spokenWords(const std::string &s) {
    std::string t;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t skip = 0;
        if (c == 0x11 && i + 1 < s.size()) {
            char k = s[i + 1];
            if (k == '/')
                skip = i + 2 < s.size() && (s[i + 2] == '+' || s[i + 2] == '~') ? 2 : 1;
            else if (k == '"')
                skip = 1;
            else if (k == '@' || k == 'P')
                skip = 2;
        } else if (c == 0x0F) {
            skip = 1;
        } else if (c == 0x1E || c == 0x1F) {
            skip = 2;
        } else {
            t += s[i];
            continue;
        }
        i += std::min(skip, s.size() - 1 - i);
        t += ' ';
    }
    return words(t);
}

// Walks two texts word by word without building word lists; empty when they
// hold the same words, else a description of the first difference.
inline std::string compareWords(const std::string &a, const std::string &b) {
    size_t i = 0, j = 0, n = 0;
    auto next = [](const std::string &s, size_t &p, std::string &w) {
        while (p < s.size() && static_cast<unsigned char>(s[p]) <= 0x20) ++p;
        size_t q = p;
        while (q < s.size() && static_cast<unsigned char>(s[q]) > 0x20) ++q;
        w.assign(s, p, q - p);
        p = q;
        return !w.empty();
    };
    std::string wa, wb;
    for (;;) {
        bool ha = next(a, i, wa), hb = next(b, j, wb);
        if (!ha && !hb) return "";
        if (wa != wb)
            return "word " + std::to_string(n) + ": \"" + wa.substr(0, 40) + "\" against \"" +
                   wb.substr(0, 40) + "\"";
        ++n;
    }
}

}  // namespace stress

#endif
