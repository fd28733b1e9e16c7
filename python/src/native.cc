// native.cc - the Python package's host, compiled: the services of one
// instance in C++ (input from bytes, from a str through the best fit, or
// from a file object read in large pieces; the module's memory; the output
// items in a pool; the dictionary as a table, or a Python function), and
// the text layer of koravel-host (best fit, rendering, dictionary case)
// linked in. A call into the library runs with the interpreter lock
// released; a service that has to run Python takes it back for that call.
//
// The exports are reached through the addresses of the library that the
// package loaded, so the extension and the package find the same library.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "koravel.h"
#include "tools/koravel-host/bestfit.h"
#include "tools/koravel-host/capitals.h"
#include "tools/koravel-host/charset.h"
#include "tools/koravel-host/dict.h"
#include "tools/koravel-host/render.h"
#include "tools/koravel-host/tokens.h"

namespace py = pybind11;
using namespace khost;

namespace {

constexpr size_t kFilePiece = 64 * 1024;  // characters or bytes asked of a file object at once
constexpr size_t kStrPiece = 16 * 1024;   // code points of a str converted at once
constexpr int kIdleLimit = 1000;          // "nothing now" answers in a row before giving up

// A call the instance cannot take now (closed, busy, inside a service):
// KoravelError in the package.
struct Misuse : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using OpenFn = decltype(&stdOpen);
using CloseFn = decltype(&stdClose);
using CommandFn = decltype(&stdCommand);
using GetMessageFn = decltype(&stdGetMessage);

struct Exports {
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    CommandFn command = nullptr;
    GetMessageFn getMessage = nullptr;
};

Exports gExports;

// Opening and closing run alone; other calls may run side by side. A waiting
// opener holds back new calls so that it is not starved; a call made from
// inside another call (a service that uses another instance) is not held
// back, since the opener waits for the outer call.
struct ExportLock {
    std::mutex lock;
    std::condition_variable changed;
    int inside = 0;
    bool alone = false;
    int waiting = 0;
};
ExportLock gLock;
thread_local std::vector<int32_t> tServing;  // handles whose export call this thread is inside

void lockShared(bool nested) {
    std::unique_lock<std::mutex> hold(gLock.lock);
    gLock.changed.wait(hold, [&] { return !gLock.alone && (nested || gLock.waiting == 0); });
    ++gLock.inside;
}

void unlockShared() {
    std::lock_guard<std::mutex> hold(gLock.lock);
    if (--gLock.inside == 0) gLock.changed.notify_all();
}

void lockAlone() {
    std::unique_lock<std::mutex> hold(gLock.lock);
    ++gLock.waiting;
    gLock.changed.wait(hold, [] { return !gLock.alone && gLock.inside == 0; });
    --gLock.waiting;
    gLock.alone = true;
}

void unlockAlone() {
    std::lock_guard<std::mutex> hold(gLock.lock);
    gLock.alone = false;
    gLock.changed.notify_all();
}

bool serving(int32_t handle) {
    return std::find(tServing.begin(), tServing.end(), handle) != tServing.end();
}

// A code point of a str's storage.
inline uint32_t charAt(int kind, const void *data, size_t i) {
    return PyUnicode_READ(kind, data, i);
}

// Where the converted bytes come from in the text: a list of the bytes that
// do not simply follow the character before (most bytes do), with their
// spans in characters.
struct SpanMap {
    struct Break {
        uint64_t out, start, end;
    };
    std::vector<Break> breaks;
    uint64_t count = 0;    // bytes recorded
    uint64_t lastEnd = 0;  // end of the last byte's span

    void clear() { *this = SpanMap{}; }
    void add(uint64_t start, uint64_t end) {
        if (start != lastEnd || end != start + 1) breaks.push_back({count, start, end});
        lastEnd = end;
        ++count;
    }
    // n bytes, each from the character after the one before.
    void addRun(uint64_t start, uint64_t n) {
        if (start != lastEnd) breaks.push_back({count, start, start + 1});
        lastEnd = start + n;
        count += n;
    }
    // The span of byte k.
    void at(uint64_t k, uint64_t &start, uint64_t &end) const {
        auto it = std::upper_bound(breaks.begin(), breaks.end(), k,
                                   [](uint64_t v, const Break &b) { return v < b.out; });
        if (it == breaks.begin()) {
            start = k;
            end = k + 1;
            return;
        }
        --it;
        if (it->out == k) {
            start = it->start;
            end = it->end;
            return;
        }
        start = it->end + (k - it->out - 1);
        end = start + 1;
    }
};

// The best fit of str pieces: code points in, Windows-1252 out, with the
// character span of every byte when asked.
struct StrConverter {
    BestFit bf;
    std::string out;             // converted, not yet taken
    size_t outPos = 0;
    std::vector<BfSpan> spans;   // spans of the bytes the last call wrote
    SpanMap *map = nullptr;      // where spans go, when kept
    const bool *direct = bfDirect();

    StrConverter() { bfInit(bf, &out, nullptr, false); }
    ~StrConverter() { bfFree(bf); }
    StrConverter(const StrConverter &) = delete;
    StrConverter &operator=(const StrConverter &) = delete;

    void keepSpans(SpanMap *m) {
        map = m;
        bf.spans = m ? &spans : nullptr;
    }
    void drain() {
        if (!map) return;
        for (const BfSpan &s : spans) map->add(s.start, s.end);
        spans.clear();
    }
    // Converts cps [from, to) of a str of length code points whose first is
    // at base in the text.
    void put(int kind, const void *data, size_t from, size_t to, size_t length, uint64_t base) {
        if (kind == PyUnicode_1BYTE_KIND)
            putAll(static_cast<const Py_UCS1 *>(data), from, to, length, base);
        else if (kind == PyUnicode_2BYTE_KIND)
            putAll(static_cast<const Py_UCS2 *>(data), from, to, length, base);
        else
            putAll(static_cast<const Py_UCS4 *>(data), from, to, length, base);
    }

    template <typename Char>
    void putAll(const Char *p, size_t from, size_t to, size_t length, uint64_t base) {
        auto isDirect = [&](size_t k) { return p[k] < 256 && direct[p[k]]; };
        for (size_t i = from; i < to; ++i) {
            if (bf.held.empty() && bf.run.empty()) {
                // A run of code points each followed by one that bfDirect
                // passes: written as they are.
                size_t j = i;
                while (j < to && j + 1 < length && isDirect(j) && isDirect(j + 1)) ++j;
                if (j > i) {
                    size_t old = out.size();
                    out.resize(old + (j - i));
                    for (size_t k = i; k < j; ++k) out[old + (k - i)] = static_cast<char>(p[k]);
                    bf.last = static_cast<int>(p[j - 1]);
                    if (map) map->addRun(base + i, j - i);
                    i = j;
                    if (i == to) break;
                }
            }
            BfWhere where;
            where.start = base + i;
            where.end = base + i + 1;
            bfPut(bf, static_cast<uint32_t>(p[i]), where);
            drain();
        }
    }
    void finish() {
        bfBreak(bf);
        drain();
    }
    size_t available() const { return out.size() - outPos; }
    size_t take(uint8_t *dest, size_t room) {
        size_t n = std::min(room, available());
        std::memcpy(dest, out.data() + outPos, n);
        outPos += n;
        if (outPos == out.size()) {
            out.clear();
            outPos = 0;
        }
        return n;
    }
};

bool isStrSpace(uint32_t cp) { return Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(cp)); }

std::string encodeStr(const py::str &text) {
    PyObject *o = text.ptr();
    if (PyUnicode_READY(o) != 0) throw py::error_already_set();
    StrConverter c;
    size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(o));
    c.put(PyUnicode_KIND(o), PyUnicode_DATA(o), 0, n, n, 0);
    c.finish();
    return c.out;
}

// The Python exception to raise after the export call, made in a service.
py::object typeError(const std::string &what) {
    return py::module_::import("builtins").attr("TypeError")(what);
}

std::string typeName(const py::handle &o) { return Py_TYPE(o.ptr())->tp_name; }

enum class SourceKind { None, Bytes, Str, File };

struct Instance {
    int32_t handle = 0;
    std::mutex busy;  // one call at a time for this instance

    // memory the module holds
    std::unordered_map<void *, size_t> blocks;
    size_t blockBytes = 0;

    // output items of the current request, from a pool kept between requests
    std::vector<std::unique_ptr<OutputItem[]>> pool;
    size_t poolUsed = 0;
    static constexpr size_t kPoolChunk = 512;

    // the dictionary
    Dictionary dict;
    py::object lookup;      // a Python function, or none
    bool haveDictionary = false;

    // the text in progress
    SourceKind kind = SourceKind::None;
    py::object keep;        // the bytes, str or file object
    py::object keepPiece;   // the str being converted
    const uint8_t *bytes = nullptr;
    std::string copied;     // a bytearray or memoryview, copied
    size_t size = 0, pos = 0;
    int strKind = 0;
    const void *strData = nullptr;
    size_t strLength = 0, strPos = 0;
    uint64_t strBase = 0;   // characters of earlier pieces (file objects)
    std::unique_ptr<StrConverter> converter;
    bool fileText = false;  // the file gave str
    bool fileKnown = false; // the file's first piece told which
    bool ended = false;     // the source has nothing more
    bool waiting = false;   // the last read found nothing for now
    uint64_t offset = 0;    // bytes handed to the module
    SpanMap *spans = nullptr;
    std::string history;    // with spans: the bytes handed out from historyBase on
    InputHistory recent;    // the last bytes handed out, to give capitals back (capFind)
    uint64_t historyBase = 0;
    bool holdRead = false, heldRead = false;
    py::object error;       // an exception raised in a service, raised after the call

    // Tokens too long for the module, found on their way to it (tokens.h):
    // the guard's output is what the module reads.
    TokenGuard tokens;
    std::string guarded;  // guarded bytes not yet handed out
    size_t guardedPos = 0;
    bool guardEnded = false;
    std::vector<uint64_t> origins;           // with spans: where each guarded byte stood in the guard's input
    SpanMap guardMap;                        // with spans: the module's bytes as spans of the guard's input
    uint64_t longTokens = 0, longBytes = 0;  // tokens over the limit since the instance opened

    std::vector<uint8_t> text = std::vector<uint8_t>(MSG_BUFFER_SIZE);
    std::vector<uint8_t> counts = std::vector<uint8_t>(MSG_BUFFER_SIZE);
    MessageBlock block{};
    OutputItem *first = nullptr;

    ~Instance() {
        for (auto &b : blocks) std::free(b.first);
    }

    void fail(py::object e) {
        if (!error) error = std::move(e);
    }
    // Raises what a service kept (the interpreter lock held).
    void raisePending() {
        if (!error) return;
        py::object e = std::move(error);
        error = py::object();
        PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(e.ptr())), e.ptr());
        throw py::error_already_set();
    }

    // ---- input ----

    void startStrPiece(const py::str &piece) {
        PyObject *o = piece.ptr();
        if (PyUnicode_READY(o) != 0) throw py::error_already_set();
        keepPiece = piece;
        strKind = PyUnicode_KIND(o);
        strData = PyUnicode_DATA(o);
        strLength = static_cast<size_t>(PyUnicode_GET_LENGTH(o));
        strPos = 0;
    }

    void start(py::handle source, SpanMap *map) {
        clearSource();
        tokens.dropped.clear();
        spans = map;
        if (PyUnicode_Check(source.ptr())) {
            kind = SourceKind::Str;
            converter = std::make_unique<StrConverter>();
            converter->keepSpans(map);
            startStrPiece(py::reinterpret_borrow<py::str>(source));
        } else if (PyBytes_Check(source.ptr())) {
            kind = SourceKind::Bytes;
            keep = py::reinterpret_borrow<py::object>(source);
            bytes = reinterpret_cast<const uint8_t *>(PyBytes_AS_STRING(source.ptr()));
            size = static_cast<size_t>(PyBytes_GET_SIZE(source.ptr()));
        } else if (PyByteArray_Check(source.ptr()) || PyMemoryView_Check(source.ptr())) {
            kind = SourceKind::Bytes;
            py::buffer_info info = py::reinterpret_borrow<py::buffer>(source).request();
            copied.assign(static_cast<const char *>(info.ptr), static_cast<size_t>(info.size * info.itemsize));
            bytes = reinterpret_cast<const uint8_t *>(copied.data());
            size = copied.size();
        } else if (py::hasattr(source, "read")) {
            kind = SourceKind::File;
            keep = py::reinterpret_borrow<py::object>(source);
        } else {
            throw py::type_error("messages() takes a str, bytes (Windows-1252) or a file object, not " +
                                 typeName(source));
        }
    }

    void clearSource() {
        kind = SourceKind::None;
        keep = py::object();
        keepPiece = py::object();
        bytes = nullptr;
        copied.clear();
        size = pos = 0;
        strData = nullptr;
        strLength = strPos = 0;
        strBase = 0;
        converter.reset();
        fileText = fileKnown = ended = waiting = false;
        offset = 0;
        spans = nullptr;
        history.clear();
        historyBase = 0;
        recent = InputHistory{};
        holdRead = heldRead = false;
        std::vector<TokDropped> dropped;  // kept until taken: the text's last warnings
        dropped.swap(tokens.dropped);
        tokens = TokenGuard{};
        tokens.dropped.swap(dropped);
        guarded.clear();
        guardedPos = 0;
        guardEnded = false;
        origins.clear();
        guardMap.clear();
    }

    // Where byte k of what the module read stood in the source: a span of
    // characters of a str, or of bytes.
    void sourceSpan(uint64_t k, uint64_t &start, uint64_t &end) const {
        uint64_t origin = k, unused;
        if (spans) guardMap.at(k, origin, unused);
        if (converter && spans) {
            spans->at(origin, start, end);
        } else {
            start = origin;
            end = origin + 1;
        }
    }

    // Converts more of the str in hand; the converter holds back what the
    // next piece may still change.
    void convertStr() {
        size_t to = std::min(strLength, strPos + kStrPiece);
        converter->put(strKind, strData, strPos, to, strLength, strBase);
        strPos = to;
    }

    // A file object's next piece (the interpreter lock held): 1 for one, 0
    // at the end, 2 for "nothing now", -1 for a failure kept in error.
    int nextFilePiece() {
        py::object piece;
        try {
            piece = keep.attr("read")(kFilePiece);
        } catch (py::error_already_set &e) {
            fail(py::reinterpret_borrow<py::object>(e.value()));
            return -1;
        }
        PyObject *o = piece.ptr();
        bool isStr = PyUnicode_Check(o), isBytes = PyBytes_Check(o) || PyByteArray_Check(o) || PyMemoryView_Check(o);
        if (o == Py_None && (!fileKnown || !fileText)) return 2;  // a non-blocking binary stream
        if (!isStr && !isBytes) {
            fail(typeError(std::string("the file's read() must return ") +
                           (fileKnown ? (fileText ? "str" : "bytes") : "bytes or str") + ", not " + typeName(piece)));
            return -1;
        }
        if (fileKnown && isStr != fileText) {
            fail(typeError(std::string("the file's read() returned ") + (isStr ? "str" : "bytes") +
                           " after " + (fileText ? "str" : "bytes")));
            return -1;
        }
        if (!fileKnown) {
            fileKnown = true;
            fileText = isStr;
            if (isStr) {
                converter = std::make_unique<StrConverter>();
                converter->keepSpans(spans);
            }
        }
        if (isStr) {
            strBase += strLength;
            startStrPiece(py::reinterpret_borrow<py::str>(piece));
            return strLength ? 1 : 0;
        }
        py::buffer_info info = py::reinterpret_borrow<py::buffer>(piece).request();
        copied.assign(static_cast<const char *>(info.ptr), static_cast<size_t>(info.size * info.itemsize));
        bytes = reinterpret_cast<const uint8_t *>(copied.data());
        size = copied.size();
        pos = 0;
        return size ? 1 : 0;
    }

    // The read service: up to room bytes at dest, from the source through
    // the token guard.
    int32_t read(uint8_t *dest, uint32_t *count) {
        uint32_t room = *count;
        *count = 0;
        waiting = false;
        if (holdRead) {
            holdRead = false;
            heldRead = true;
            return KV_E_NOT_YET;
        }
        while (guardedPos == guarded.size()) {
            guarded.clear();
            guardedPos = 0;
            uint8_t piece[4096];
            uint32_t got = sizeof piece;
            int32_t r = readSource(piece, &got);
            if (r != 0 && r != KV_E_NOT_YET) return r;
            if (spans) {
                guardSpans(piece, got, r == 0);
            } else if (got) {
                tokFeed(tokens, piece, got, guarded);
            } else if (r == 0 && !guardEnded) {
                guardEnded = true;
                tokEnd(tokens, guarded);
            }
            if (!got && guarded.empty()) return r;
        }
        size_t n = std::min<size_t>(room, guarded.size() - guardedPos);
        std::memcpy(dest, guarded.data() + guardedPos, n);
        guardedPos += n;
        *count = static_cast<uint32_t>(n);
        offset += n;
        if (spans)
            history.append(reinterpret_cast<const char *>(dest), n);
        else
            capHistoryAppend(recent, dest, n);
        return 0;
    }

    // Guards a piece (or the end: got 0 and ended) and records where the
    // guarded bytes stood. Unless a web address is being cut short, they are
    // the input's own bytes in one run from where the first stood; a piece
    // that cuts one is guarded again from the same state, with the origin of
    // every byte.
    void guardSpans(const uint8_t *piece, uint32_t got, bool atEnd) {
        if (!got && (!atEnd || guardEnded)) return;
        if (!got) guardEnded = true;
        uint64_t from = tokens.held.empty() ? tokens.offset : tokens.current.offset;
        size_t mark = guarded.size();
        TokenGuard before = tokens;
        auto feed = [&](std::vector<uint64_t> *where) {
            if (got)
                tokFeed(tokens, piece, got, guarded, where);
            else
                tokEnd(tokens, guarded, where);
        };
        feed(nullptr);
        bool cut = before.cutting || tokens.cutting;
        for (size_t k = before.dropped.size(); k < tokens.dropped.size() && !cut; ++k)
            cut = !tokens.dropped[k].readAs.empty();
        if (!cut) {
            if (guarded.size() > mark) guardMap.addRun(from, guarded.size() - mark);
            return;
        }
        tokens = std::move(before);
        guarded.resize(mark);
        feed(&origins);
        for (uint64_t o : origins) guardMap.add(o, o + 1);
        origins.clear();
    }

    // Takes the tokens the guard found too long since the last call.
    std::vector<TokDropped> takeDropped() {
        std::vector<TokDropped> found;
        found.swap(tokens.dropped);
        longTokens += found.size();
        for (const TokDropped &d : found) longBytes += d.length;
        return found;
    }

    // Up to room bytes of the source at dest, before the token guard.
    int32_t readSource(uint8_t *dest, uint32_t *count) {
        uint32_t room = *count;
        *count = 0;
        size_t n = 0;
        while (n < room) {
            if (kind == SourceKind::Bytes || (kind == SourceKind::File && !fileText)) {
                if (pos < size) {
                    size_t k = std::min<size_t>(room - n, size - pos);
                    std::memcpy(dest + n, bytes + pos, k);
                    pos += k;
                    n += k;
                    continue;
                }
                if (kind == SourceKind::Bytes || ended) break;
            } else if (kind == SourceKind::Str || kind == SourceKind::File) {
                if (converter && converter->available()) {
                    n += converter->take(dest + n, room - n);
                    continue;
                }
                if (ended) break;
                if (strPos < strLength) {
                    convertStr();
                    continue;
                }
                if (kind == SourceKind::Str) {
                    converter->finish();
                    ended = true;
                    continue;
                }
            } else {
                break;
            }
            // A file object: its next piece.
            int got;
            {
                py::gil_scoped_acquire gil;
                got = nextFilePiece();
            }
            if (got < 0) return -1;
            if (got == 2) {
                if (n) break;
                waiting = true;
                return KV_E_NOT_YET;
            }
            if (got == 0) {
                ended = true;
                if (converter) converter->finish();
            }
        }
        *count = static_cast<uint32_t>(n);
        return 0;
    }

    // ---- the dictionary ----

    int32_t ask(const char *token, char *out, int32_t *length) {
        if (!lookup) return dictLookup(dict, token, out, length);
        py::gil_scoped_acquire gil;
        try {
            std::string word;
            for (const char *p = token; *p; ++p) {
                uint8_t b = static_cast<uint8_t>(*p);
                uint32_t cp = cp1252ToUnicode(b);
                utf8Append(word, cp ? cp : b);
            }
            py::object answer = lookup(py::str(word));
            if (answer.is_none()) return dictAnswer(dict, token, nullptr, out, length);
            std::string data;
            if (PyUnicode_Check(answer.ptr()))
                data = encodeStr(py::reinterpret_borrow<py::str>(answer));
            else if (PyBytes_Check(answer.ptr()))
                data = answer.cast<std::string>();
            else {
                fail(typeError("the dictionary function must return str, bytes or None, not " +
                               typeName(answer) + " (for '" + word + "')"));
                return 0;
            }
            if (data.size() > kMaxReplacement || data.find('\0') != std::string::npos) {
                fail(py::module_::import("builtins").attr("ValueError")(
                    "dictionary answer for '" + word + "' is longer than " + std::to_string(kMaxReplacement) +
                    " bytes or holds a NUL byte"));
                return 0;
            }
            return dictAnswer(dict, token, &data, out, length);
        } catch (py::error_already_set &e) {
            fail(py::reinterpret_borrow<py::object>(e.value()));
            return 0;
        }
    }

    // ---- items ----

    OutputItem *newItem() {
        size_t chunk = poolUsed / kPoolChunk, at = poolUsed % kPoolChunk;
        if (chunk == pool.size()) pool.emplace_back(new (std::nothrow) OutputItem[kPoolChunk]);
        if (!pool[chunk]) {
            pool.pop_back();
            return nullptr;
        }
        ++poolUsed;
        OutputItem *item = &pool[chunk][at];
        *item = OutputItem{};
        return item;
    }
};

// ---- the services ----

int32_t KV_CALL svcRead(void *data, uint8_t *dest, uint32_t *count) {
    return static_cast<Instance *>(data)->read(dest, count);
}

void *KV_CALL svcAlloc(void *data, uint32_t size, int32_t) {
    Instance &in = *static_cast<Instance *>(data);
    void *block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    in.blocks[block] = size;
    in.blockBytes += size;
    return block;
}

void *KV_CALL svcRealloc(void *data, void *block, uint32_t size) {
    Instance &in = *static_cast<Instance *>(data);
    if (!block) return svcAlloc(data, size, 2);
    auto found = in.blocks.find(block);
    if (found == in.blocks.end()) return nullptr;
    void *moved = std::realloc(block, size ? size : 1);
    if (!moved) return nullptr;
    in.blockBytes = in.blockBytes - found->second + size;
    in.blocks.erase(found);
    in.blocks[moved] = size;
    return moved;
}

void KV_CALL svcRelease(void *data, void *block) {
    Instance &in = *static_cast<Instance *>(data);
    auto found = in.blocks.find(block);
    if (!block || found == in.blocks.end()) return;
    in.blockBytes -= found->second;
    in.blocks.erase(found);
    std::free(block);
}

OutputItem *KV_CALL svcItem(void *data) { return static_cast<Instance *>(data)->newItem(); }

void KV_CALL svcSpare(void) {}

int32_t KV_CALL svcLookup(void *data, const char *token, char *out, int32_t *length) {
    return static_cast<Instance *>(data)->ask(token, out, length);
}

// ---- calls, with the interpreter lock released ----

// Runs call for in's handle: one call at a time for the instance, beside
// other instances, opening and closing alone.
template <typename Call>
auto withHandle(Instance &in, Call call) {
    if (!in.handle) throw Misuse("closed");
    bool nested = !tServing.empty();
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> hold(in.busy);
    lockShared(nested);
    tServing.push_back(in.handle);
    struct Leave {
        ~Leave() {
            tServing.pop_back();
            unlockShared();
        }
    } leave;
    return call();
}

int32_t request(Instance &in) {
    in.block.used = 2;
    in.block.slots = 2;
    in.block.entries[0] = {MSG_BUFFER_SIZE, in.text.data()};
    in.block.entries[1] = {MSG_BUFFER_SIZE, in.counts.data()};
    in.poolUsed = 0;
    in.first = nullptr;
    return gExports.getMessage(in.handle, &in.block, &in.first);
}

// The items of the last message, six 32-bit numbers each, in one bytes object.
py::bytes packItems(const Instance &in) {
    std::string packed;
    for (const OutputItem *t = in.first; t; t = t->next) {
        int32_t fields[6] = {t->type, t->inPos, t->inLen, t->outPos, t->outLen, static_cast<int32_t>(t->value)};
        packed.append(reinterpret_cast<const char *>(fields), sizeof fields);
    }
    return py::bytes(packed);
}

std::vector<OutputItem> unpackItems(const std::string &packed) {
    std::vector<OutputItem> items(packed.size() / 24);
    for (size_t i = 0; i < items.size(); ++i) {
        int32_t f[6];
        std::memcpy(f, packed.data() + 24 * i, sizeof f);
        items[i] = OutputItem{f[0], f[1], f[2], f[3], f[4], static_cast<uint32_t>(f[5]), nullptr};
        if (i) items[i - 1].next = &items[i];
    }
    return items;
}

class PyInstance {
public:
    PyInstance(py::object lookup) : in_(std::make_unique<Instance>()) {
        if (!gExports.open) throw std::runtime_error("the library's exports are not set");
        if (!tServing.empty()) throw Misuse("an instance cannot be opened from inside a service call");
        Instance &in = *in_;
        if (py::isinstance<py::dict>(lookup) || (!lookup.is_none() && !PyCallable_Check(lookup.ptr()))) {
            // A mapping: a table, as the program's dictionary file.
            for (auto entry : lookup.attr("items")()) {
                auto pair = py::reinterpret_borrow<py::tuple>(entry);
                py::object key = pair[0], value = pair[1];
                if (value.is_none()) continue;
                if (!PyUnicode_Check(key.ptr()))
                    throw py::type_error("dictionary tokens must be str, not " + typeName(key));
                std::string token = encodeStr(py::reinterpret_borrow<py::str>(key)), replacement;
                if (PyUnicode_Check(value.ptr()))
                    replacement = encodeStr(py::reinterpret_borrow<py::str>(value));
                else if (PyBytes_Check(value.ptr()))
                    replacement = value.cast<std::string>();
                else
                    throw py::type_error("dictionary replacements must be str, bytes or None, not " +
                                         typeName(value) + " (for " + py::repr(key).cast<std::string>() + ")");
                if (token.size() > kMaxToken || replacement.size() > kMaxReplacement ||
                    token.find('\0') != std::string::npos || replacement.find('\0') != std::string::npos)
                    throw py::value_error("dictionary entry " + py::repr(key).cast<std::string>() +
                                          ": a token longer than " + std::to_string(kMaxToken) +
                                          " or a replacement longer than " + std::to_string(kMaxReplacement) +
                                          " bytes, or a NUL byte");
                in.dict.entries[token] = replacement;
            }
            in.haveDictionary = true;
        } else if (!lookup.is_none()) {
            in.lookup = lookup;
            in.haveDictionary = true;
        }
        KvService functions[KV_MIN_SERVICES] = {
            reinterpret_cast<KvService>(&svcRead),    reinterpret_cast<KvService>(&svcAlloc),
            reinterpret_cast<KvService>(&svcRealloc), reinterpret_cast<KvService>(&svcRelease),
            reinterpret_cast<KvService>(&svcItem),    reinterpret_cast<KvService>(&svcSpare),
            in.haveDictionary ? reinterpret_cast<KvService>(&svcLookup) : nullptr};
        void *data[KV_MIN_SERVICES];
        for (void *&word : data) word = &in;
        int32_t interfaceVersion = 0;
        {
            py::gil_scoped_release released;
            lockAlone();
            in.handle = gExports.open(&interfaceVersion, functions, data, KV_MIN_SERVICES, nullptr, nullptr);
            unlockAlone();
        }
        if (in.handle < 1) {
            opened_ = in.handle;
            in.handle = 0;
        }
    }

    int32_t opened() const { return in_->handle ? in_->handle : opened_; }
    int32_t handle() const { return in_->handle; }
    py::tuple blocks() const { return py::make_tuple(in_->blocks.size(), in_->blockBytes); }

    // Closes; the blocks the module kept are counted, then released.
    size_t close() {
        Instance &in = *in_;
        if (!in.handle) return 0;
        if (!tServing.empty()) throw Misuse("an instance cannot be closed from inside a service call");
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> hold(in.busy);
            lockAlone();
            gExports.close(in.handle);
            unlockAlone();
        }
        in.handle = 0;
        in.clearSource();
        size_t kept = in.blocks.size();
        for (auto &b : in.blocks) std::free(b.first);
        in.blocks.clear();
        in.blockBytes = 0;
        return kept;
    }

    py::tuple command(const std::vector<std::string> &words) {
        Instance &in = *in_;
        checkCall();
        std::vector<const char *> argv;
        for (const std::string &w : words) argv.push_back(w.c_str());
        char answer[64] = {};
        int32_t r = withHandle(in, [&] {
            return gExports.command(in.handle, static_cast<uint32_t>(argv.size()), argv.data(), sizeof answer, answer);
        });
        in.raisePending();
        return py::make_tuple(r, py::bytes(answer, strnlen(answer, sizeof answer)));
    }

    void start(py::handle source, bool holdFirstRead) {
        in_->start(source, nullptr);
        in_->holdRead = holdFirstRead;
    }

    void abandon() {
        in_->clearSource();
        in_->kind = SourceKind::Bytes;  // an empty rest
        in_->error = py::object();
    }

    // The tokens over the module's limit found since the last call:
    // (offset, line, column, length, read_as) each, read_as empty unless a
    // web address was read as its scheme and domain.
    py::list takeDropped() {
        py::list found;
        for (const TokDropped &d : in_->takeDropped())
            found.append(py::make_tuple(d.offset, d.line, d.column, d.length, py::bytes(d.readAs)));
        return found;
    }
    py::tuple longTokens() const { return py::make_tuple(in_->longTokens, in_->longBytes); }

    bool heldRead() const { return in_->heldRead; }
    bool waiting() const { return in_->waiting; }
    uint64_t offset() const { return in_->offset; }

    // One message request: (result, raw, packed items, counts) or (result,).
    py::tuple get() {
        Instance &in = *in_;
        checkCall();
        int32_t r = withHandle(in, [&] { return request(in); });
        in.raisePending();
        if (r != KV_OK) return py::make_tuple(r);
        size_t length = in.block.entries[0].size;
        if (length > MSG_BUFFER_SIZE) return py::make_tuple(KV_E_FAILED - 100);
        // The accented capitals of the input its message item spans, as
        // koravel-host gives them back.
        std::vector<uint8_t> capitals;
        const OutputItem *head = in.first;
        const uint8_t *input = nullptr;
        size_t n = 0;
        if (head && head->type == IT_MESSAGE && head->inPos >= 0 && head->inLen >= 0 &&
            capHistorySpan(in.recent, static_cast<uint32_t>(head->inPos), static_cast<uint32_t>(head->inLen), input, n))
            capFind(in.text.data(), length, input, n, capitals);
        bool any = std::find(capitals.begin(), capitals.end(), 1) != capitals.end();
        return py::make_tuple(r, py::bytes(reinterpret_cast<const char *>(in.text.data()), length), packItems(in),
                              py::bytes(reinterpret_cast<const char *>(in.counts.data()), length),
                              any ? py::bytes(reinterpret_cast<const char *>(capitals.data()), capitals.size())
                                  : py::bytes());
    }

    // The whole text at once: the (start, end) character spans of its text
    // messages, blanks trimmed, a message cut for length joined to the next.
    // Returns (0, spans), or (result, input offset) when a request failed.
    py::tuple spans(py::handle source, bool holdFirstRead) {
        Instance &in = *in_;
        checkCall();
        SpanMap map;
        in.start(source, &map);
        in.holdRead = holdFirstRead;
        bool resetPending = holdFirstRead;
        std::vector<std::pair<uint64_t, uint64_t>> found;
        int32_t status = KV_OK;
        bool isStr = PyUnicode_Check(source.ptr());
        const void *data = isStr ? PyUnicode_DATA(source.ptr()) : nullptr;
        int kind = isStr ? PyUnicode_KIND(source.ptr()) : 0;
        status = withHandle(in, [&]() -> int32_t {
            bool open = false;  // a message cut for length waits for the rest of its sentence
            uint64_t openFirst = 0;
            int idle = 0;
            for (;;) {
                int32_t r = request(in);
                if (in.error) return KV_E_FAILED;
                if (r == KV_E_TEXT_END) return KV_OK;
                if (r == KV_E_NOT_YET) {
                    if (resetPending && in.heldRead) {
                        resetPending = false;
                        const char *reset[] = {"reset"};
                        if (gExports.command(in.handle, 1, reset, 0, nullptr) != KV_OK) return KV_E_FAILED;
                    } else if (in.waiting) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    } else if (++idle > kIdleLimit) {
                        return KV_E_NOT_YET;
                    }
                    continue;
                }
                if (r != KV_OK) return r;
                idle = 0;
                const OutputItem *head = in.first;
                if (!head || head->type != IT_MESSAGE || (head->value & 0xFF) != KV_CLASS_TEXT ||
                    in.block.entries[0].size == 0 || head->inLen <= 0)
                    continue;
                uint32_t reason = 0;
                for (const OutputItem *t = head; t; t = t->next)
                    if (t->type == IT_END) reason = t->value;
                // The message's bytes without the blanks at either end, in
                // characters of the text.
                auto first = static_cast<uint64_t>(head->inPos);
                uint64_t end = first + static_cast<uint64_t>(head->inLen);
                if (first < in.historyBase) first = in.historyBase;
                end = std::min<uint64_t>(end, in.historyBase + in.history.size());
                auto blank = [&](uint64_t k) {
                    uint8_t b = static_cast<uint8_t>(in.history[k - in.historyBase]);
                    return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == 0xA0 || b == '\f' || b == '\v';
                };
                uint64_t last = end;
                while (last > first && blank(last - 1)) --last;
                if (!open) {
                    openFirst = first;
                    while (openFirst < last && blank(openFirst)) ++openFirst;
                }
                open = reason == KV_END_CUT_COMMA || reason == KV_END_CUT_BLANK || reason == KV_END_CUT_HARD;
                size_t drop = static_cast<size_t>(end - in.historyBase);
                if (open) {
                    // The bytes from the sentence's start are kept until it ends.
                    drop = static_cast<size_t>(openFirst - in.historyBase);
                }
                uint64_t s = openFirst, e = last, unused;
                bool empty = open || e <= s;
                if (!empty) {
                    in.sourceSpan(openFirst, s, unused);
                    in.sourceSpan(last - 1, unused, e);
                }
                // What is no longer needed goes in large steps, not at every message.
                if (drop > 65536 && drop > in.history.size() / 2) {
                    in.history.erase(0, drop);
                    in.historyBase += drop;
                }
                if (empty) continue;
                if (isStr) {
                    size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(source.ptr()));
                    e = std::min<uint64_t>(e, n);
                    while (s < e && isStrSpace(charAt(kind, data, s))) ++s;
                    while (e > s && isStrSpace(charAt(kind, data, e - 1))) --e;
                }
                if (e > s) found.emplace_back(s, e);
            }
        });
        uint64_t offset = in.offset;
        if (status != KV_OK) {
            // The module drops the rest of the text, so that the next one starts afresh.
            py::object error = std::move(in.error);
            abandonInModule();
            in.error = std::move(error);
            in.raisePending();
            return py::make_tuple(status, offset);
        }
        in.clearSource();
        // Made with the C API: the interpreter lock is held while the list is
        // made, and other threads' instances wait for it.
        PyObject *list = PyList_New(static_cast<Py_ssize_t>(found.size()));
        if (!list) throw py::error_already_set();
        py::object out = py::reinterpret_steal<py::object>(list);
        for (size_t i = 0; i < found.size(); ++i) {
            PyObject *pair = PyTuple_New(2);
            if (!pair) throw py::error_already_set();
            PyTuple_SET_ITEM(pair, 0, PyLong_FromUnsignedLongLong(found[i].first));
            PyTuple_SET_ITEM(pair, 1, PyLong_FromUnsignedLongLong(found[i].second));
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), pair);
        }
        return py::make_tuple(0, out);
    }

    // Ends the text in progress in the module: drops what it holds, then lets
    // it read an empty rest until the text ends.
    void abandonInModule() {
        Instance &in = *in_;
        abandon();
        if (!in.handle) return;
        withHandle(in, [&] {
            const char *reset[] = {"reset"};
            gExports.command(in.handle, 1, reset, 0, nullptr);
            for (int i = 0; i < 10000; ++i) {
                int32_t r = request(in);
                if (r != KV_OK && r != KV_E_NOT_YET) break;
            }
            return 0;
        });
        in.error = py::object();
        in.clearSource();
    }

private:
    void checkCall() {
        if (!in_->handle) throw Misuse("closed");
        if (serving(in_->handle))
            throw Misuse("the module is busy with this instance (a call from inside its own service)");
    }

    std::unique_ptr<Instance> in_;
    int32_t opened_ = 0;
};

// Converts text given in pieces with the result of the whole text at once.
class Encoder {
public:
    py::bytes encode(const py::str &piece, bool final) {
        PyObject *o = piece.ptr();
        if (PyUnicode_READY(o) != 0) throw py::error_already_set();
        size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(o));
        c_.put(PyUnicode_KIND(o), PyUnicode_DATA(o), 0, n, n, base_);
        base_ += n;
        if (final) c_.finish();
        py::bytes result(c_.out);
        c_.out.clear();
        return result;
    }

private:
    StrConverter c_;
    uint64_t base_ = 0;
};

// Items as the package's Item class (a named tuple), made here: its type
// and meaning strings made once per type and value.
// Never destroyed: the interpreter is gone when static objects would be.
PyObject *gItemClass = nullptr;
auto &gMeanings = *new std::unordered_map<uint64_t, py::object>;
auto &gNames = *new std::unordered_map<int32_t, py::object>;

py::tuple makeItems(const std::string &packed) {
    if (!gItemClass) throw Misuse("the item class is not set");
    auto *type = reinterpret_cast<PyTypeObject *>(gItemClass);
    size_t n = packed.size() / 24;
    py::tuple items(n);
    for (size_t i = 0; i < n; ++i) {
        int32_t f[6];
        std::memcpy(f, packed.data() + 24 * i, sizeof f);
        OutputItem item{f[0], f[1], f[2], f[3], f[4], static_cast<uint32_t>(f[5]), nullptr};
        auto &name = gNames[item.type];
        if (!name) name = py::str(itemTypeName(item.type));
        uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(item.type)) << 32) | item.value;
        auto found = gMeanings.find(key);
        if (found == gMeanings.end()) {
            if (gMeanings.size() > 65536) gMeanings.clear();  // values without end: bound the cache
            found = gMeanings.emplace(key, py::str(describeItem(item))).first;
        }
        // An instance of the tuple subclass, filled here without a Python call.
        PyObject *made = type->tp_alloc(type, 8);
        if (!made) throw py::error_already_set();
        PyObject *fields[8] = {name.inc_ref().ptr(), PyLong_FromLong(item.type), PyLong_FromLong(item.inPos),
                               PyLong_FromLong(item.inLen), PyLong_FromLong(item.outPos),
                               PyLong_FromLong(item.outLen), PyLong_FromUnsignedLong(item.value),
                               found->second.inc_ref().ptr()};
        for (int k = 0; k < 8; ++k) PyTuple_SET_ITEM(made, k, fields[k]);
        items[i] = py::reinterpret_steal<py::object>(made);
    }
    return items;
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The compiled host of the koravel package";
    m.def("set_exports", [](uintptr_t open, uintptr_t close, uintptr_t command, uintptr_t getMessage) {
        gExports.open = reinterpret_cast<OpenFn>(open);
        gExports.close = reinterpret_cast<CloseFn>(close);
        gExports.command = reinterpret_cast<CommandFn>(command);
        gExports.getMessage = reinterpret_cast<GetMessageFn>(getMessage);
    });
    py::register_exception<Misuse>(m, "Misuse");
    m.def("set_item_class", [](py::object cls) {
        if (!PyType_Check(cls.ptr()) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(cls.ptr()), &PyTuple_Type))
            throw py::type_error("the item class must be a subclass of tuple");
        Py_XDECREF(gItemClass);
        gItemClass = cls.inc_ref().ptr();
    });
    m.def("items", &makeItems);
    m.def("serving", [] { return !tServing.empty(); });
    m.def("encode", [](const py::str &text) { return py::bytes(encodeStr(text)); });
    m.def("transliterator", [] { return std::string(bfTransliterator()); });
    m.def("decode_text", [](const std::string &raw, bool textName, const std::string &capitals) {
        bool marked = !capitals.empty() && capitals.size() == raw.size();
        return decodeText(reinterpret_cast<const uint8_t *>(raw.data()), raw.size(), textName, false,
                          marked ? reinterpret_cast<const uint8_t *>(capitals.data()) : nullptr);
    }, py::arg("raw"), py::arg("text_name") = false, py::arg("capitals") = std::string());
    m.def("describe_item", [](int32_t code, uint32_t value) {
        OutputItem item{};
        item.type = code;
        item.value = value;
        return describeItem(item);
    });
    m.def("item_name", &itemTypeName);
    m.def("end_reason", &endReasonName);
    m.def("describe_flags", &describeFlags);
    m.def("class_name", &className);
    m.def("render_json", [](uint64_t number, const std::string &raw, const std::string &items,
                            const std::string &counts, const std::string &capitals) {
        std::vector<OutputItem> list = unpackItems(items);
        Message message;
        message.number = number;
        message.text = reinterpret_cast<const uint8_t *>(raw.data());
        message.length = raw.size();
        message.items = list.empty() ? nullptr : list.data();
        message.counts = reinterpret_cast<const uint8_t *>(counts.data());
        if (!capitals.empty() && capitals.size() == raw.size())
            message.capitals = reinterpret_cast<const uint8_t *>(capitals.data());
        std::string out;
        renderJson(out, message);
        return out;
    }, py::arg("number"), py::arg("raw"), py::arg("items"), py::arg("counts"), py::arg("capitals") = std::string());
    py::class_<Encoder>(m, "Encoder")
        .def(py::init<>())
        .def("encode", &Encoder::encode, py::arg("piece"), py::arg("final") = false);
    py::class_<PyInstance>(m, "Instance")
        .def(py::init<py::object>())
        .def_property_readonly("opened", &PyInstance::opened)
        .def_property_readonly("handle", &PyInstance::handle)
        .def_property_readonly("blocks", &PyInstance::blocks)
        .def_property_readonly("held_read", &PyInstance::heldRead)
        .def_property_readonly("waiting", &PyInstance::waiting)
        .def_property_readonly("offset", &PyInstance::offset)
        .def_property_readonly("long_tokens", &PyInstance::longTokens)
        .def("take_dropped", &PyInstance::takeDropped)
        .def("close", &PyInstance::close)
        .def("command", &PyInstance::command)
        .def("start", &PyInstance::start)
        .def("get", &PyInstance::get)
        .def("spans", &PyInstance::spans)
        .def("abandon", &PyInstance::abandonInModule);
}
