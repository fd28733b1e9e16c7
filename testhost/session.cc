// session.cc - the end-to-end session over the in-memory host.
#include "testhost/session.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "lexicon/chclass.h"
#include "lexicon/lex.h"

// Drives one open instance through stress::TextRun and turns each answer into an E2eMessage that
// owns its data, which the e2e functions below render as text for comparison. The members are
// initialised in the order the class declares them, and that order matters: run_ needs handle_,
// and block refers to the record inside run_. request() makes one step, run() repeats it until the
// text ends or the handle is refused, and close() may be called early because the destructor's
// second call skips stdClose.
E2eSession::E2eSession(TestHost &host)
    : host_(host), handle_(host.open()), run_(host, handle_, stress::MODULE_BUFFERS), block(run_.block()) {
    run_.keepLookups = true;
    run_.maxFailures = SIZE_MAX;
    run_.maxRequests = SIZE_MAX;
}

E2eSession::~E2eSession() { close(); }

void E2eSession::close() {
    // A handle of zero or below is never passed to stdClose; zeroing it afterwards keeps a second
    // close() from closing the instance twice.
    if (handle_ > 0) stdClose(handle_);
    handle_ = 0;
    host_.freeAttached(&block);
    host_.freeItems();
}

E2eMessage E2eSession::request() {
    run_.finished = false;  // a session asks again after the end
    run_.step();
    E2eMessage m;
    m.result = run_.last;
    // With any other result the message keeps empty text, counts and items.
    if (m.result == KV_OK && !run_.messages.empty()) {
        const stress::Message &got = run_.messages.back();
        m.text = got.text;
        m.counts.assign(got.counts.begin(), got.counts.end());
        for (const stress::Item &t : got.items)
            m.items.push_back(OutputItem{t.type, t.inPos, t.inLen, t.outPos, t.outLen, t.value, nullptr});
        // Emptied after copying, so a later request cannot pick up this message again.
        run_.messages.clear();
    }
    return m;
}

// The ending result is kept as the last element. Other error codes do not stop the loop, so a text
// that keeps failing otherwise runs up to limit.
std::vector<E2eMessage> E2eSession::run(size_t limit) {
    std::vector<E2eMessage> out;
    for (size_t i = 0; i < limit; ++i) {
        out.push_back(request());
        if (out.back().result == KV_E_TEXT_END || out.back().result == KV_E_HANDLE) break;
    }
    return out;
}

int32_t E2eSession::command(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<const char *> argv;
    // Pointers are taken only once words is complete: a push_back that reallocates would move the
    // strings and could leave earlier pointers dangling.
    for (const std::string &w : words) argv.push_back(w.c_str());
    char result[64] = {0};
    return stdCommand(handle_, static_cast<uint32_t>(argv.size()), argv.data(), sizeof result, result);
}

// Quotes and backslashes are escaped too, so the quoted text in a rendered line has one reading: a
// quote becomes \x22. Looping over unsigned char keeps bytes from 0x80 up from turning negative
// and printing as more than two digits.
std::string e2eBytes(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

namespace {

char itemLetter(int32_t type) {
    switch (type) {
    case IT_MESSAGE: return 'M';
    case IT_WORD: return 'W';
    case IT_BOOKMARK: return 'B';
    case IT_PARAM: return 'P';
    case IT_PAUSE: return 'Z';
    case IT_WAIT: return 'T';
    default: return '?';
    }
}

}  // namespace

std::string e2eRender(const E2eMessage &m) {
    std::ostringstream out;
    out << m.result;
    if (m.result != KV_OK) return out.str();
    out << " \"" << e2eBytes(m.text) << "\" [";
    bool first = true;
    for (size_t i = 0; i < m.counts.size(); ++i) {
        if (!m.counts[i]) continue;
        // The cast makes the stream print a number; a uint8_t would come out as a character.
        // Counts of 0, 1, 0, 2 give [1:1 3:2].
        out << (first ? "" : " ") << i << ':' << static_cast<int>(m.counts[i]);
        first = false;
    }
    out << ']';
    for (const OutputItem &t : m.items) {
        char value[16];
        std::snprintf(value, sizeof value, "%08X", t.value);
        out << ' ' << itemLetter(t.type) << ' ' << t.inPos << '+' << t.inLen << ' ' << t.outPos << '+'
            << t.outLen << ' ' << value;
    }
    return out.str();
}

std::string e2eTable(const std::vector<E2eMessage> &messages) {
    std::string out;
    for (const E2eMessage &m : messages) out += e2eRender(m) + "\n";
    return out;
}

std::string e2eAllText(const std::vector<E2eMessage> &messages) {
    std::string out;
    for (const E2eMessage &m : messages) out += m.text;
    return out;
}

std::string e2eSpelled(const std::string &s) {
    std::string out;
    for (char c : s) {
        char key[64];
        // The lookup key is the lower-cased byte in decimal: 'A' becomes 97, so key is "97", d is
        // 2 and the range passed is 1 to 2, counted from one.
        int d = std::snprintf(key, sizeof key, "%u", static_cast<unsigned>(chToLower(static_cast<uint8_t>(c))));
        LexWork work;
        std::memset(&work, 0, sizeof work);
        work.text = key;
        int16_t first = 1, last = static_cast<int16_t>(d);
        // On success the name is read back from key itself, with last as its length. On failure
        // the original byte is added, neither lower-cased nor followed by a space.
        if (lexFindSpelled(&work, &first, &last))
            out += std::string(key, static_cast<size_t>(last)) + " ";
        else
            out += c;
    }
    return out;
}
