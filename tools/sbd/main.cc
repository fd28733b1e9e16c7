// koravel-sbd - prints where the scanner ends sentences in a file of
// paragraphs, for measuring the sentence-end rule and the abbreviation list.
//
//   koravel-sbd [--sentences strict|broad] [FILE]   (standard input without FILE)
//
// FILE holds one paragraph a line in Windows-1252. Each paragraph is scanned
// as a text of its own (a fresh scanner with the default settings: reading
// mode "sentence", running text, the strict sentence rule unless --sentences
// says broad), and its output line holds, for every piece
// the scanner hands over with text, the input offset where the piece ends
// (its segment's input position plus length), in bytes from the paragraph's
// first byte, separated by spaces. It drives the scanner directly, so the
// chunker's length cuts do not show.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mark.h"
#include "base/services.h"
#include "base/textbuf.h"
#include "rules/context.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr size_t MAX_PIECES = 1000000;  // a paragraph that never ends is a scanner fault

// The services the scanner needs: the paragraph as input, memory from the heap.
struct Source {
    const std::string *text;
    size_t pos;
};

int32_t KV_CALL readSource(void *data, uint8_t *dest, uint32_t *count) {
    auto *source = static_cast<Source *>(data);
    size_t n = std::min<size_t>(*count, source->text->size() - source->pos);
    std::memcpy(dest, source->text->data() + source->pos, n);
    source->pos += n;
    *count = static_cast<uint32_t>(n);
    return 0;
}
void *KV_CALL allocBlock(void *, uint32_t size, int32_t) { return std::malloc(size); }
void *KV_CALL reallocBlock(void *, void *block, uint32_t size) { return std::realloc(block, size); }
void KV_CALL releaseBlock(void *, void *block) { std::free(block); }

// The end offsets of paragraph's pieces; false when the scanner fails. A fresh
// scanner starts in running text, reading mode "sentence", no spelling.
bool sentenceEnds(const std::string &paragraph, uint8_t rule, std::vector<uint32_t> *ends) {
    Source source{&paragraph, 0};
    const KvService functions[SVC_RELEASE + 1] = {
        reinterpret_cast<KvService>(readSource), reinterpret_cast<KvService>(allocBlock),
        reinterpret_cast<KvService>(reallocBlock), reinterpret_cast<KvService>(releaseBlock)};
    void *const data[SVC_RELEASE + 1] = {&source, nullptr, nullptr, nullptr};
    HostServices services;
    hostCopyServices(&services, functions, data, SVC_RELEASE + 1);
    RulesContext *ctx = rulesCreate(&services);
    if (!ctx) return false;
    rulesReset(ctx, 1);
    ctx->sentences = rule;
    bool ok = false;
    for (size_t piece = 0; piece < MAX_PIECES; piece++) {
        TextBuffer *text = tbCreate(&services);
        MarkList marks{nullptr, nullptr};
        RulesOutput out{text, &marks};
        const int32_t result = text ? yylex(ctx, &out) : SCAN_FAILED;
        const Mark *head = marks.head;
        if (scanHandedOver(result) && tbRemaining(text) > 0 && head && head->kind == MK_ANCHOR)
            ends->push_back(head->inPos + static_cast<uint32_t>(head->inLen));
        markListClear(&marks, &services);
        tbDestroy(&text);
        if (!scanHandedOver(result)) break;
        if (result == SCAN_END_INPUT && ctx->endedAtInput) {
            ok = true;
            break;
        }
    }
    rulesDestroy(&ctx);
    return ok;
}

}  // namespace

int usage(int status) {
    std::fprintf(status ? stderr : stdout,
                 "usage: koravel-sbd [--sentences strict|broad] [FILE]\n"
                 "Prints the scanner's sentence-end offsets, one line per paragraph.\n"
                 "  --sentences RULE  strict (default, the module's default) or broad\n");
    return status;
}

int main(int argc, char **argv) {
#ifdef _WIN32
    // Bytes in and out as they are: the same offsets and line ends on both builds.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    uint8_t rule = SENT_STRICT;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") return usage(0);
        std::string value;
        if (arg.rfind("--sentences=", 0) == 0) {
            value = arg.substr(12);
        } else if (arg == "--sentences") {
            if (++i == argc) return usage(2);
            value = argv[i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage(2);
        } else {
            if (path) return usage(2);
            path = argv[i];
            continue;
        }
        if (value == "strict") {
            rule = SENT_STRICT;
        } else if (value == "broad") {
            rule = SENT_BROAD;
        } else {
            std::fprintf(stderr, "koravel-sbd: bad --sentences '%s': expected strict or broad\n", value.c_str());
            return 2;
        }
    }
    std::FILE *in = path ? std::fopen(path, "rb") : stdin;
    if (!in) {
        std::perror(path);
        return 1;
    }
    std::string data;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) data.append(chunk, n);
    const bool readError = std::ferror(in) != 0;
    if (in != stdin) std::fclose(in);
    if (readError) {
        std::fprintf(stderr, "koravel-sbd: cannot read %s\n", path ? path : "standard input");
        return 1;
    }
    size_t start = 0;
    size_t line = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos) end = data.size();
        line++;
        std::vector<uint32_t> ends;
        if (!sentenceEnds(data.substr(start, end - start), rule, &ends)) {
            std::fprintf(stderr, "koravel-sbd: the scanner failed on paragraph %zu\n", line);
            return 1;
        }
        std::string out;
        for (uint32_t e : ends) out += (out.empty() ? "" : " ") + std::to_string(e);
        std::printf("%s\n", out.c_str());
        start = end + 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
