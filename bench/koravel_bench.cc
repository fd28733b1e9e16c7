// koravel_bench.cc - how fast the module turns French text into messages, and
// how that compares with what the machine can do at all.
//
// On one large text, in one run, it measures:
//   - a plain memory copy of the input (the physical limit);
//   - the bare scanner: the same generated tables driven by the engine with
//     actions that only consume their token (the practical limit);
//   - the whole pipeline through the exports, as a host drives it;
// and then the pipeline over growing inputs, to show that time grows
// linearly and the memory taken from the host does not grow; and last two
// inputs that are one long token each (a megabyte without a blank, and an
// unclosed pronunciation command over a megabyte of text), whose cost must
// grow linearly with the token's length too.
// The host here is a plain one: memory from the heap with a size header for
// the accounting, input from memory in reads of at most what is asked,
// items from a pool reused after each message, no dictionary.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/services.h"
#include "testhost/stress_texts.h"
#include "base/textbuf.h"
#include "koravel.h"
#include "rules/rule_ids.h"
#include "rules/context.h"
#include "base/mark.h"

namespace {

struct BenchHost {
    const std::string *input = nullptr;  // the text being read
    size_t offset = 0;                   // bytes served
    size_t live = 0;                     // bytes the module holds
    size_t peak = 0;                     // most it held at once
    std::vector<OutputItem> pool;        // items of the current message
    size_t poolUsed = 0;
    bool dictionary = false;             // answer every lookup "unknown"

    KvService fns[HOST_SERVICE_SLOTS] = {};
    void *data[HOST_SERVICE_SLOTS] = {};

    BenchHost() : pool(4096) {
        fns[SVC_READ] = reinterpret_cast<KvService>(&read);
        fns[SVC_ALLOC] = reinterpret_cast<KvService>(&alloc);
        fns[SVC_REALLOC] = reinterpret_cast<KvService>(&resize);
        fns[SVC_RELEASE] = reinterpret_cast<KvService>(&release);
        fns[SVC_ITEM_ALLOC] = reinterpret_cast<KvService>(&item);
        fns[SVC_ITEM_SPARE] = reinterpret_cast<KvService>(&spare);
        for (void *&d : data) d = this;
    }
    void useDictionary(bool on) {
        dictionary = on;
        fns[SVC_LOOKUP] = on ? reinterpret_cast<KvService>(&lookup) : nullptr;
    }
    void start(const std::string &text) {
        input = &text;
        offset = 0;
        peak = live;
    }

    static BenchHost *self(void *d) { return static_cast<BenchHost *>(d); }
    static int32_t KV_CALL read(void *d, uint8_t *dest, uint32_t *count) {
        BenchHost *h = self(d);
        size_t n = std::min<size_t>(*count, h->input->size() - h->offset);
        std::memcpy(dest, h->input->data() + h->offset, n);
        h->offset += n;
        *count = static_cast<uint32_t>(n);
        return 0;
    }
    // Small blocks (marks, records) are recycled by size class, as an
    // engine's own allocator would do; with recycle off every block goes to
    // malloc and free, to show what the host's allocator costs.
    static constexpr size_t CLASS_STEP = 16, CLASSES = 16;  // blocks up to 256 bytes
    bool recycle = true;
    // Free blocks of each class, linked through their first word.
    size_t *freeBlocks[CLASSES] = {};
    ~BenchHost() {
        for (size_t *&list : freeBlocks)
            while (list) {
                size_t *next = reinterpret_cast<size_t *>(*list);
                std::free(list);
                list = next;
            }
    }
    static size_t classOf(size_t size) { return (size + CLASS_STEP - 1) / CLASS_STEP; }
    static void *KV_CALL alloc(void *d, uint32_t size, int32_t) {
        BenchHost *h = self(d);
        size_t c = classOf(size);
        size_t *p = nullptr;
        if (h->recycle && c < CLASSES && h->freeBlocks[c]) {
            p = h->freeBlocks[c];
            h->freeBlocks[c] = reinterpret_cast<size_t *>(*p);
        } else {
            // A recyclable block gets its whole class, so that it fits any size of it.
            size_t bytes = c < CLASSES ? c * CLASS_STEP : size;
            p = static_cast<size_t *>(std::malloc(bytes + sizeof(size_t)));
            if (!p) return nullptr;
        }
        *p = size;
        h->live += size;
        if (h->live > h->peak) h->peak = h->live;
        return p + 1;
    }
    static void *KV_CALL resize(void *d, void *block, uint32_t size) {
        size_t was = static_cast<size_t *>(block)[-1];
        void *moved = alloc(d, size, 2);
        if (!moved) return nullptr;
        std::memcpy(moved, block, std::min<size_t>(was, size));
        release(d, block);
        return moved;
    }
    static void KV_CALL release(void *d, void *block) {
        if (!block) return;
        BenchHost *h = self(d);
        size_t *p = static_cast<size_t *>(block) - 1;
        h->live -= *p;
        size_t c = classOf(*p);
        if (h->recycle && c < CLASSES) {
            *p = reinterpret_cast<size_t>(h->freeBlocks[c]);
            h->freeBlocks[c] = p;
        } else
            std::free(p);
    }
    static OutputItem *KV_CALL item(void *d) {
        BenchHost *h = self(d);
        if (h->poolUsed == h->pool.size()) return nullptr;
        OutputItem *t = &h->pool[h->poolUsed++];
        t->next = nullptr;
        return t;
    }
    static void KV_CALL spare(void) {}
    static int32_t KV_CALL lookup(void *, const char *, char *, int32_t *) { return -1; }
};

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double mb(size_t bytes) { return bytes / 1e6; }

// The whole pipeline over text; returns seconds, fills the message count.
double runPipeline(BenchHost &h, const std::string &text, size_t *messages) {
    h.start(text);
    int32_t out = 0;
    int32_t handle = stdOpen(&out, h.fns, h.data, KV_MIN_SERVICES, nullptr, nullptr);
    if (handle <= 0) {
        std::fprintf(stderr, "stdOpen failed\n");
        std::exit(1);
    }
    static uint8_t textBuf[MSG_BUFFER_SIZE], countBuf[MSG_BUFFER_SIZE];
    MessageBlock block{};
    block.slots = 2;
    block.entries[0].data = textBuf;
    block.entries[1].data = countBuf;
    size_t n = 0, failures = 0;
    double t0 = now();
    for (;;) {
        block.entries[0].size = block.entries[1].size = MSG_BUFFER_SIZE;
        OutputItem *items = nullptr;
        int32_t r = stdGetMessage(handle, &block, &items);
        h.poolUsed = 0;
        if (r == KV_OK) {
            ++n;
        } else if (r == KV_E_TEXT_END) {
            break;
        } else if (r != KV_E_NOT_YET && ++failures > 100) {
            std::fprintf(stderr, "stdGetMessage keeps failing (%d)\n", r);
            std::exit(1);
        }
    }
    double t = now() - t0;
    stdClose(handle);
    if (messages) *messages = n;
    return t;
}

// Actions that only take their token: the engine alone over the tables.
int32_t emptyDispatch(void *, int32_t action) {
    return action >= ACT_EOF_FIRST ? SCAN_END_INPUT : SCAN_CONTINUE;
}

double runBareScanner(BenchHost &h, const std::string &text) {
    h.start(text);
    HostServices services;
    hostCopyServices(&services, h.fns, h.data, HOST_SERVICE_SLOTS);
    ScanContext *ctx = scanCreate(&services);
    if (!ctx) {
        std::fprintf(stderr, "scanCreate failed\n");
        std::exit(1);
    }
    scanReset(ctx, 1);
    ctx->engine->dispatch = emptyDispatch;
    TextBuffer *out = tbCreate(&services);
    MarkList marks{};
    ScanOutput so{out, &marks};
    double t0 = now();
    // Only the end-of-input actions end yylex here.
    for (int32_t r = yylex(ctx, &so); r == SCAN_SENTENCE || r == SCAN_TERMINATOR; r = yylex(ctx, &so)) {
    }
    double t = now() - t0;
    markListClear(&marks, &services);
    tbDestroy(&out);
    scanDestroy(&ctx);
    return t;
}

double runMemcpy(const std::string &text) {
    std::vector<char> dest(text.size());
    double t0 = now();
    std::memcpy(dest.data(), text.data(), text.size());
    double t = now() - t0;
    // Keep the copy observable so that it is not optimised away.
    if (dest[text.size() / 2] != text[text.size() / 2]) std::exit(1);
    return t;
}

template <typename F>
double best(int rounds, F f) {
    double b = 1e30;
    for (int i = 0; i < rounds; ++i) b = std::min(b, f());
    return b;
}

// One token of about bytes: letters without a blank, so that the whole
// input is a single word.
std::string longWord(size_t bytes) {
    std::string s;
    s.reserve(bytes);
    while (s.size() < bytes) s += static_cast<char>('a' + s.size() % 26);
    return s;
}

// A pronunciation command that is never closed: the scanner reads ahead
// over all the text after it before it falls back.
std::string unclosedPronunciation(size_t bytes) {
    return "\x1b\\PRN=" + stress::frenchText(bytes, 7);
}

// The long-token inputs, through the bare scanner and the whole pipeline.
void runLongTokens(BenchHost &host, int rounds) {
    const size_t size = 1u << 20;
    struct Input {
        const char *what;
        std::string text;
    } inputs[] = {
        {"1 MB token without a blank", longWord(size)},
        {"1 MB unclosed ESC\\PRN= command", unclosedPronunciation(size)},
    };
    std::printf("\nLong tokens\n\n");
    std::printf("  %-38s %14s %14s\n", "input", "bare MB/s", "pipeline MB/s");
    for (const Input &in : inputs) {
        double scan = best(rounds, [&] { return runBareScanner(host, in.text); });
        double pipe = best(rounds, [&] { return runPipeline(host, in.text, nullptr); });
        std::printf("  %-38s %14.2f %14.2f\n", in.what, mb(in.text.size()) / scan, mb(in.text.size()) / pipe);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const char *arg = argc > 1 ? argv[1] : "";
    bool quick = std::strcmp(arg, "--quick") == 0;
    const size_t mainSize = 10u << 20;
    const int rounds = quick ? 2 : 5;
    BenchHost host;
    if (std::strcmp(arg, "--long") == 0) {  // the long tokens only
        runLongTokens(host, 1);
        return 0;
    }
    std::string text = stress::frenchText(mainSize, 42);
    // One pass of one stage only, for a profiler.
    bool withDictionary = std::strcmp(arg, "--pipeline-dictionary") == 0;
    if (std::strcmp(arg, "--pipeline") == 0 || std::strcmp(arg, "--scanner") == 0 || withDictionary) {
        host.useDictionary(withDictionary);
        double s = arg[2] == 'p' ? runPipeline(host, text, nullptr) : runBareScanner(host, text);
        std::printf("%s: %.1f MB/s\n", arg + 2, mb(text.size()) / s);
        return 0;
    }

    // The measurements take turns within each round, so that a slower spell
    // of the machine (a shared or throttled core) weighs on all alike; each
    // keeps its best round.
    double tCopy = 1e30, tScan = 1e30, tPipe = 1e30, tDict = 1e30, tMalloc = 1e30;
    size_t messages = 0;
    for (int round = 0; round < rounds; ++round) {
        tCopy = std::min(tCopy, best(3, [&] { return runMemcpy(text); }));
        tScan = std::min(tScan, runBareScanner(host, text));
        tPipe = std::min(tPipe, runPipeline(host, text, &messages));
        host.useDictionary(true);
        tDict = std::min(tDict, runPipeline(host, text, nullptr));
        host.useDictionary(false);
        host.recycle = false;
        tMalloc = std::min(tMalloc, runPipeline(host, text, nullptr));
        host.recycle = true;
    }

    double copy = mb(text.size()) / tCopy, scan = mb(text.size()) / tScan,
           pipe = mb(text.size()) / tPipe, dict = mb(text.size()) / tDict,
           plain = mb(text.size()) / tMalloc;
    std::printf("Koravel throughput: %.1f MB of running French text, %zu messages, best of %d\n\n",
                mb(text.size()), messages, rounds);
    std::printf("  %-38s %10.1f MB/s\n", "memory copy (physical limit)", copy);
    std::printf("  %-38s %10.1f MB/s   %6.4f x copy\n", "bare scanner, empty actions", scan, scan / copy);
    std::printf("  %-38s %10.1f MB/s   %6.4f x copy   %5.3f x bare scanner\n",
                "whole pipeline (stdGetMessage)", pipe, pipe / copy, pipe / scan);
    std::printf("  %-38s %10.1f MB/s   %6.4f x copy   %5.3f x bare scanner\n",
                "whole pipeline, dictionary says unknown", dict, dict / copy, dict / scan);
    std::printf("  %-38s %10.1f MB/s   %6.4f x copy   %5.3f x bare scanner\n",
                "whole pipeline, host without recycling", plain, plain / copy, plain / scan);

    std::printf("\nScaling of the whole pipeline\n\n");
    std::printf("  %10s %10s %10s %12s %16s\n", "input", "seconds", "MB/s", "s per MB", "host peak bytes");
    const size_t sizes[] = {1u << 20, 10u << 20, 100u << 20};
    for (size_t size : sizes) {
        if (quick && size > (10u << 20)) break;
        std::string t = stress::frenchText(size, 42);
        double s = runPipeline(host, t, nullptr);
        std::printf("  %7zu MB %10.3f %10.1f %12.4f %16zu\n", size >> 20, s, mb(t.size()) / s,
                    s / mb(t.size()), host.peak);
    }
    runLongTokens(host, rounds);
    return 0;
}
