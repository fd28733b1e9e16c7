// koravel_bench.cc - how fast the module turns French text into messages, and
// how that compares with what a user would run instead and with what the
// machine can do at all.
//
// On real French (three novels, in Windows-1252, repeated to 32 MB) and on
// generated text, in one run, it measures:
//   - a plain memory copy of the input (the physical limit);
//   - the bare scanner: the same generated tables driven by the engine with
//     actions that only consume their token;
//   - the whole pipeline through the exports, as a host drives it (also with
//     the broad sentence rule and with verbalisation on, on the novels);
//   - ICU's sentence BreakIterator (locale fr) over the same text, once given
//     the text in UTF-16 and once converting it from Windows-1252 first;
// and then the pipeline over growing inputs, to show that time grows
// linearly and the memory taken from the host does not grow; and last two
// inputs that are one long token each (a megabyte without a blank, and an
// unclosed pronunciation command over a megabyte of text), whose cost must
// grow linearly with the token's length too.
// The host here is a plain one: memory from the heap with a size header for
// the accounting, input from memory in reads of at most what is asked,
// items from a pool reused after each message, no dictionary.
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/utext.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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
    bool broad = false;                  // the broad sentence rule ("set sentences broad")
    bool verbalise = false;              // "set verbalise on"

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
    if (h.broad) {
        const char *argv[] = {"set", "sentences", "broad"};
        stdCommand(handle, 3, argv, 0, nullptr);
    }
    if (h.verbalise) {
        const char *argv[] = {"set", "verbalise", "on"};
        stdCommand(handle, 3, argv, 0, nullptr);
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
    RulesContext *ctx = rulesCreate(&services);
    if (!ctx) {
        std::fprintf(stderr, "rulesCreate failed\n");
        std::exit(1);
    }
    rulesReset(ctx, 1);
    ctx->engine->dispatch = emptyDispatch;
    TextBuffer *out = tbCreate(&services);
    MarkList marks{};
    RulesOutput so{out, &marks};
    double t0 = now();
    // Only the end-of-input actions end yylex here.
    for (int32_t r = yylex(ctx, &so); r == SCAN_SENTENCE || r == SCAN_TERMINATOR; r = yylex(ctx, &so)) {
    }
    double t = now() - t0;
    markListClear(&marks, &services);
    tbDestroy(&out);
    rulesDestroy(&ctx);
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

// The novels' directory: KORAVEL_NOVELS in the environment, else the one
// found at configure time.
std::string novelsDir() {
    const char *env = std::getenv("KORAVEL_NOVELS");
    return env && *env ? env : KORAVEL_NOVELS_DIR;
}

// Every *.txt of the novels' directory (UTF-8, one paragraph a line) in
// Windows-1252, one after another in name order; empty when there is none.
std::string readNovels(size_t *files) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    std::error_code ec;
    std::string dir = novelsDir();
    if (!dir.empty())
        for (const auto &entry : fs::directory_iterator(dir, ec))
            if (entry.path().extension() == ".txt") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::string all;
    for (const fs::path &path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string cp1252(utf8.size() + 1, '\0');
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucnv_convert("windows-1252", "UTF-8", cp1252.data(), static_cast<int32_t>(cp1252.size()),
                                 utf8.data(), static_cast<int32_t>(utf8.size()), &status);
        if (U_FAILURE(status)) {
            std::fprintf(stderr, "%s: not convertible to Windows-1252 (%s)\n", path.c_str(), u_errorName(status));
            std::exit(1);
        }
        cp1252.resize(static_cast<size_t>(n));
        if (!cp1252.empty() && cp1252.back() != '\n') cp1252 += '\n';
        all += cp1252;
    }
    if (files) *files = paths.size();
    return all;
}

// The novels repeated and cut at a line end to at most size bytes.
std::string repeatTo(const std::string &novels, size_t size) {
    std::string out;
    out.reserve(size + novels.size());
    while (out.size() < size) out += novels;
    size_t end = out.rfind('\n', size - 1);
    out.resize(end == std::string::npos ? size : end + 1);
    return out;
}

// ICU's sentence splitter for French, and the same text in UTF-16.
struct IcuSplitter {
    std::unique_ptr<icu::BreakIterator> iterator;
    UConverter *converter = nullptr;
    std::vector<UChar> utf16;  // room for the text; holds it after a conversion
    int32_t length = 0;        // UTF-16 units of the text
    size_t sentences = 0;      // boundaries found by the last run

    IcuSplitter() {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createSentenceInstance(icu::Locale::getFrench(), status));
        converter = ucnv_open("windows-1252", &status);
        if (U_FAILURE(status) || !iterator) {
            std::fprintf(stderr, "ICU: no French sentence iterator (%s)\n", u_errorName(status));
            std::exit(1);
        }
    }
    ~IcuSplitter() { ucnv_close(converter); }
    void convert(const std::string &text) {
        if (utf16.size() < text.size() + 1) utf16.resize(text.size() + 1);
        UErrorCode status = U_ZERO_ERROR;
        length = ucnv_toUChars(converter, utf16.data(), static_cast<int32_t>(utf16.size()), text.data(),
                               static_cast<int32_t>(text.size()), &status);
        if (U_FAILURE(status)) {
            std::fprintf(stderr, "ICU: conversion failed (%s)\n", u_errorName(status));
            std::exit(1);
        }
    }
    void split() {
        UErrorCode status = U_ZERO_ERROR;
        UText *ut = utext_openUChars(nullptr, utf16.data(), length, &status);
        iterator->setText(ut, status);
        size_t n = 0;
        for (int32_t p = iterator->first(); p != icu::BreakIterator::DONE; p = iterator->next()) ++n;
        utext_close(ut);
        sentences = n - 1;  // the boundaries less the text's start
    }
};

// ICU over text; with convert, the conversion from Windows-1252 is timed too
// (without it, the text must have been converted before).
double runIcu(IcuSplitter &icu, const std::string &text, bool convert) {
    double t0 = now();
    if (convert) icu.convert(text);
    icu.split();
    return now() - t0;
}

// The figures of one text, each the best of its rounds.
struct Figures {
    double copy = 1e30, scan = 1e30, pipe = 1e30, dict = 1e30, plain = 1e30, broad = 1e30, verbal = 1e30,
           icu = 1e30, icuConvert = 1e30;
    size_t messages = 0, sentences = 0;
};

void printFigures(const Figures &f, size_t bytes, bool withIcu) {
    double copy = mb(bytes) / f.copy, scan = mb(bytes) / f.scan, pipe = mb(bytes) / f.pipe,
           dict = mb(bytes) / f.dict, plain = mb(bytes) / f.plain;
    std::printf("  %-44s %9.1f MB/s\n", "memory copy (physical limit)", copy);
    std::printf("  %-44s %9.1f MB/s   %6.4f x copy\n", "bare scanner, empty actions", scan, scan / copy);
    std::printf("  %-44s %9.1f MB/s   %6.4f x copy   %5.3f x bare scanner\n",
                "whole pipeline (stdGetMessage)", pipe, pipe / copy, pipe / scan);
    std::printf("  %-44s %9.1f MB/s   %6.4f x copy   %5.3f x bare scanner\n",
                "whole pipeline, dictionary says unknown", dict, dict / copy, dict / scan);
    std::printf("  %-44s %9.1f MB/s   %6.4f x copy   %5.3f x bare scanner\n",
                "whole pipeline, host without recycling", plain, plain / copy, plain / scan);
    if (!withIcu) return;
    double broad = mb(bytes) / f.broad;
    std::printf("  %-44s %9.1f MB/s   %6.4f x copy   %5.3f x bare scanner\n",
                "whole pipeline, broad sentence rule", broad, broad / copy, broad / scan);
    double verbal = mb(bytes) / f.verbal;
    std::printf("  %-44s %9.1f MB/s   %6.4f x copy   %5.3f x pipeline\n",
                "whole pipeline, verbalise on", verbal, verbal / copy, verbal / pipe);
    double icu = mb(bytes) / f.icu, icuConvert = mb(bytes) / f.icuConvert;
    std::printf("  %-44s %9.1f MB/s   %6.4f x copy\n", "ICU sentence BreakIterator (fr), UTF-16 given", icu,
                icu / copy);
    std::printf("  %-44s %9.1f MB/s   %6.4f x copy\n", "ICU, Windows-1252 to UTF-16 timed as well", icuConvert,
                icuConvert / copy);
    std::printf("\n  pipeline / ICU: %.3f (UTF-16 given), %.3f (conversion timed)\n", pipe / icu,
                pipe / icuConvert);
    std::printf("  %zu messages; ICU finds %zu sentences\n", f.messages, f.sentences);
}

}  // namespace

int main(int argc, char **argv) {
    const char *arg = argc > 1 ? argv[1] : "";
    bool quick = std::strcmp(arg, "--quick") == 0;
    const size_t frenchSize = 32u << 20, generatedSize = 10u << 20;
    const int rounds = quick ? 2 : 5;
    BenchHost host;
    if (std::strcmp(arg, "--long") == 0) {  // the long tokens only
        runLongTokens(host, 1);
        return 0;
    }
    size_t novelFiles = 0;
    const std::string novels = readNovels(&novelFiles);

    // One pass of one stage only, for a profiler: over 10 MB of the novels
    // (of generated text when they are missing).
    bool withDictionary = std::strcmp(arg, "--pipeline-dictionary") == 0;
    host.verbalise = std::strcmp(arg, "--pipeline-verbalise") == 0;
    if (std::strcmp(arg, "--pipeline") == 0 || std::strcmp(arg, "--scanner") == 0 || withDictionary ||
        host.verbalise ||
        std::strcmp(arg, "--icu") == 0) {
        std::string text = novels.empty() ? stress::frenchText(generatedSize, 42) : repeatTo(novels, generatedSize);
        host.useDictionary(withDictionary);
        double s;
        if (arg[2] == 'p')
            s = runPipeline(host, text, nullptr);
        else if (arg[2] == 's')
            s = runBareScanner(host, text);
        else {
            IcuSplitter icu;
            s = runIcu(icu, text, true);
        }
        std::printf("%s over %s: %.1f MB/s\n", arg + 2, novels.empty() ? "generated text" : "the novels",
                    mb(text.size()) / s);
        return 0;
    }

    std::string french = novels.empty() ? std::string() : repeatTo(novels, frenchSize);
    std::string generated = stress::frenchText(generatedSize, 42);
    IcuSplitter icu;

    // The measurements take turns within each round, so that a slower spell
    // of the machine (a shared or throttled core) weighs on all alike; each
    // keeps its best round.
    Figures fr, gen;
    auto measure = [&](Figures &f, const std::string &text, bool withIcu) {
        f.copy = std::min(f.copy, best(3, [&] { return runMemcpy(text); }));
        f.scan = std::min(f.scan, runBareScanner(host, text));
        f.pipe = std::min(f.pipe, runPipeline(host, text, &f.messages));
        if (withIcu) {
            f.icuConvert = std::min(f.icuConvert, runIcu(icu, text, true));
            f.icu = std::min(f.icu, runIcu(icu, text, false));
            f.sentences = icu.sentences;
        }
        host.useDictionary(true);
        f.dict = std::min(f.dict, runPipeline(host, text, nullptr));
        host.useDictionary(false);
        host.recycle = false;
        f.plain = std::min(f.plain, runPipeline(host, text, nullptr));
        host.recycle = true;
        if (withIcu) {
            host.broad = true;
            f.broad = std::min(f.broad, runPipeline(host, text, nullptr));
            host.broad = false;
            host.verbalise = true;
            f.verbal = std::min(f.verbal, runPipeline(host, text, nullptr));
            host.verbalise = false;
        }
    };
    for (int round = 0; round < rounds; ++round) {
        if (!french.empty()) measure(fr, french, true);
        measure(gen, generated, false);
    }

    std::printf("Koravel throughput, best of %d rounds taken in turns (MB of 10^6 input bytes)\n\n", rounds);
    if (french.empty())
        std::printf("No novels found in '%s' (set KORAVEL_NOVELS): real French left out\n\n", novelsDir().c_str());
    else {
        std::printf("Real French: %zu novels in Windows-1252, repeated to 32 MiB (%.1f MB)\n\n", novelFiles,
                    mb(french.size()));
        printFigures(fr, french.size(), true);
        std::printf("\n");
    }
    std::printf("Generated French text: %.1f MB, %zu messages\n\n", mb(generated.size()), gen.messages);
    printFigures(gen, generated.size(), false);

    std::printf("\nScaling of the whole pipeline over %s\n\n", french.empty() ? "generated text" : "the novels");
    std::printf("  %10s %10s %10s %12s %16s\n", "input (MiB)", "seconds", "MB/s", "s per MB", "host peak bytes");
    const size_t sizes[] = {1u << 20, 10u << 20, 100u << 20};
    for (size_t size : sizes) {
        if (quick && size > (10u << 20)) break;
        std::string t = french.empty() ? stress::frenchText(size, 42) : repeatTo(novels, size);
        double s = runPipeline(host, t, nullptr);
        std::printf("  %7zu MB %10.3f %10.1f %12.4f %16zu\n", size >> 20, s, mb(t.size()) / s,
                    s / mb(t.size()), host.peak);
    }
    runLongTokens(host, rounds);
    return 0;
}
