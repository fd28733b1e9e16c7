// main.cc - koravel-host: runs the module over a French text and prints its
// messages and output items.
//
// The program is a host like a speech engine: it loads nothing but the
// library's exports, supplies every service itself (input in pieces, a
// tracking allocator, output items, a dictionary), owns its MessageBlock and
// its buffers, and frees each message's items once the message is printed,
// so its memory stays flat whatever the input size. Standard input is live:
// the read service answers "nothing now" until bytes come, and each message
// is written out as soon as it is delivered (deliver, the one place that
// writes messages).
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define KH_DUP _dup
#define KH_DUP2 _dup2
#define KH_FDOPEN _fdopen
#define KH_ISATTY _isatty
#define KH_FILENO _fileno
#else
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define KH_DUP dup
#define KH_DUP2 dup2
#define KH_FDOPEN fdopen
#define KH_ISATTY isatty
#define KH_FILENO fileno
#endif

#include "koravel.h"
#include "tools/koravel-host/capitals.h"
#include "tools/koravel-host/commands.h"
#include "tools/koravel-host/dict.h"
#include "tools/koravel-host/guard.h"
#include "tools/koravel-host/input.h"
#include "tools/koravel-host/render.h"
#include "tools/koravel-host/serve.h"
#include "tools/koravel-host/speech.h"
#include "tools/koravel-host/ssml.h"
#include "tools/koravel-host/tokens.h"

#ifndef KORAVEL_HOST_VERSION
#define KORAVEL_HOST_VERSION "0"
#endif

namespace {

using namespace khost;

constexpr const char *kProgram = "koravel-host";

// Exit statuses.
enum ExitStatus {
    EXIT_DONE = 0,    // the whole input was processed
    EXIT_MODULE = 1,  // the module refused or failed, or the output could not be written
    EXIT_USAGE = 2    // bad options, unreadable input or dictionary, invalid UTF-8, a character
                      // refused by --strict-encoding, a malformed SSML document
};

enum class Format { Text, Json, Plain };

struct Options {
    std::string path = "-";             // input file, "-" for standard input
    Format format = Format::Text;       // output format
    std::string readMode;               // "set readmode" value, empty to leave the default
    std::string sentences = "broad";    // "set sentences" value: people run the host on real text
    std::string verbalise = "on";       // "set verbalise" value: its users listen and read
    bool haveMask = false;              // send "Ms"
    uint32_t mask = 0;                  // the item mask
    std::string dictPath;               // user dictionary, empty for none
    uint32_t readSize = 0;              // most bytes per read call, 0 for what the module asks
    bool escapes = false;               // "\e" and "\\" in the input
    InputEncoding encoding = InputEncoding::Utf8;
    bool encodingGiven = false;         // --input-encoding was on the command line
    bool strictEncoding = false;        // characters the best fit would change are errors
    bool ssml = false;                  // the input is an SSML document
    bool stats = false;                 // counts and throughput at the end
    SpeechOptions speech;               // --wav, --play, --events
    ServeConfig serve;                  // --serve and the server's settings
    // One of the three speech options is enough. When this is true, main opens a Speech around the
    // run, and run sends an item mask even if none was asked for.
    bool speaking() const { return !speech.wavPath.empty() || speech.play || !speech.eventsPath.empty(); }
};

// The host's state, the data word of every service.
struct Host {
    InputReader reader;                 // the input stream (plain text)
    const SsmlDocument *ssml = nullptr; // the converted document, read from memory instead
    size_t ssmlPos = 0;                 // next byte of ssml->text to hand out
    bool live = false;                  // messages are flushed as soon as they are printed
    bool outIsTerminal = false;         // standard output shares the terminal with the progress line
    uint32_t readSize = 0;              // most bytes per read call
    bool holdFirstRead = false;         // answer the next read with "nothing now"
    bool heldRead = false;              // a read was answered "nothing now"
    uint64_t readCalls = 0;             // read calls served
    Dictionary dict;                    // the user dictionary
    std::unordered_map<void *, size_t> blocks;  // module blocks and their sizes
    size_t liveBytes = 0;               // bytes in blocks
    size_t peakBytes = 0;               // most bytes ever in blocks
    size_t peakBlocks = 0;              // most blocks ever held
    uint64_t allocCalls = 0;            // allocations and resizes served
    uint64_t unknownReleases = 0;       // releases of blocks the host never gave
    std::vector<OutputItem *> items;    // items handed out for the current request
    uint64_t itemCount = 0;             // items handed out in all
    bool progress = false;              // stderr is a terminal: show progress
    bool progressShown = false;         // a progress line is on the screen
    uint64_t inputSize = 0;             // size of the input file, 0 when unknown
    uint64_t messages = 0;              // messages delivered
    std::chrono::steady_clock::time_point lastProgress;  // when progress was last drawn
    InputHistory history;               // the last bytes handed to the module (plain text)
    TokenGuard tokens;                  // tokens too long for the module (plain text)
    std::string guarded;                // what the guard handed on, not yet read
    size_t guardedPos = 0;              // next byte of guarded to read
    bool guardEnded = false;            // the guard has seen the end of the input
    uint64_t toModule = 0;              // bytes handed to the module (plain text)
    std::vector<uint8_t> capitals;      // the current message's capitals (capFind)
};

// Wipes the progress line: the carriage return goes to its start and the escape sequence erases to
// its end. Call it before writing other text to the terminal, or that text is appended to the
// progress line. A second call does nothing.
void clearProgress(Host &host) {
    if (!host.progressShown) return;
    std::fputs("\r\033[K", stderr);
    host.progressShown = false;
}

void showProgress(Host &host) {
    auto now = std::chrono::steady_clock::now();
    // Redraws at most five times a second, because svcRead calls this after each stream read and
    // small reads would otherwise flood the terminal.
    if (now - host.lastProgress < std::chrono::milliseconds(200)) return;
    host.lastProgress = now;
    double mb = static_cast<double>(readerOffset(host.reader)) / 1e6;
    // The size is 0 when it could not be found, and the percentage would then divide by zero. With
    // 2500000 bytes read of 10000000 the line says 2.5 MB read (25%).
    if (host.inputSize)
        std::fprintf(stderr, "\r%s: %.1f MB read (%.0f%%), %" PRIu64 " messages\033[K", kProgram, mb,
                     100.0 * static_cast<double>(readerOffset(host.reader)) / static_cast<double>(host.inputSize),
                     host.messages);
    else
        std::fprintf(stderr, "\r%s: %.1f MB read, %" PRIu64 " messages\033[K", kProgram, mb, host.messages);
    host.progressShown = true;
}

// host may be null, for messages printed before the run or after the progress line is gone. With a
// host, the progress line is cleared first, so the message starts on a clean line.
void report(Host *host, const char *kind, const std::string &text) {
    if (host) clearProgress(*host);
    std::fprintf(stderr, "%s: %s%s\n", kProgram, kind, text.c_str());
}

// One warning per token too long for the module, where it stood.
void reportTokens(Host &host, TokenGuard &guard) {
    for (const TokDropped &d : guard.dropped)
        report(&host, "warning: ", "line " + std::to_string(d.line) + ", column " + std::to_string(d.column) + ": " +
                                       tokDescribe(d));
    guard.dropped.clear();
}

// Passes a whole SSML document's text through the token guard, with one
// warning per token too long for the module at its place in the source.
void guardDocument(Host &host, SsmlDocument &doc, const std::string &source) {
    std::vector<BfSpan> spans = doc.spans;  // by the offsets the guard reports
    tokGuardText(host.tokens, doc.text, doc.spans);
    for (TokDropped &d : host.tokens.dropped)
        if (!spans.empty())
            tokLineColumn(source, spans[std::min<size_t>(d.offset, spans.size() - 1)].start, d.line, d.column);
    reportTokens(host, host.tokens);
}

// Reads the input through the token guard (tokens.h).
size_t guardedRead(Host &host, uint8_t *dest, size_t room) {
    while (host.guardedPos == host.guarded.size()) {
        host.guarded.clear();
        host.guardedPos = 0;
        uint8_t piece[1024];
        size_t got = readerRead(host.reader, piece, sizeof piece);
        if (got) {
            tokFeed(host.tokens, piece, got, host.guarded);
        } else if (!host.reader.waiting && !host.guardEnded) {
            // At the end, and at an input fault (everything before it is read),
            // what the guard holds back goes to the module.
            host.guardEnded = true;
            tokEnd(host.tokens, host.guarded);
        }
        reportTokens(host, host.tokens);
        if (!got && host.guarded.empty()) return 0;
    }
    size_t n = std::min(room, host.guarded.size() - host.guardedPos);
    std::memcpy(dest, host.guarded.data() + host.guardedPos, n);
    host.guardedPos += n;
    host.toModule += n;
    return n;
}

// ---- the services ---------------------------------------------------------

int32_t KV_CALL svcRead(void *data, uint8_t *dest, uint32_t *count) {
    Host &host = *static_cast<Host *>(data);
    ++host.readCalls;
    if (host.holdFirstRead) {
        host.holdFirstRead = false;
        host.heldRead = true;
        *count = 0;
        return KV_E_NOT_YET;
    }
    size_t room = *count;
    if (host.readSize && room > host.readSize) room = host.readSize;
    if (host.ssml) {
        size_t n = std::min(room, host.ssml->text.size() - host.ssmlPos);
        std::memcpy(dest, host.ssml->text.data() + host.ssmlPos, n);
        host.ssmlPos += n;
        *count = static_cast<uint32_t>(n);
        return 0;
    }
    size_t n = guardedRead(host, dest, room);
    *count = static_cast<uint32_t>(n);
    capHistoryAppend(host.history, dest, n);
    if (host.progress) showProgress(host);
    if (n == 0 && host.reader.waiting) return KV_E_NOT_YET;  // live input: nothing yet
    // An input fault ends the text here: the module delivers what came
    // before it, and the run reports the fault at the text's end.
    return 0;
}

void *KV_CALL svcAlloc(void *data, uint32_t size, int32_t kind) {
    (void)kind;
    Host &host = *static_cast<Host *>(data);
    ++host.allocCalls;
    void *block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    try {  // no exception may cross into the module: out of memory is a null answer
        host.blocks[block] = size;
    } catch (const std::bad_alloc &) {
        std::free(block);
        return nullptr;
    }
    host.liveBytes += size;
    if (host.liveBytes > host.peakBytes) host.peakBytes = host.liveBytes;
    if (host.blocks.size() > host.peakBlocks) host.peakBlocks = host.blocks.size();
    return block;
}

void *KV_CALL svcRealloc(void *data, void *block, uint32_t size) {
    Host &host = *static_cast<Host *>(data);
    if (!block) return svcAlloc(data, size, 2);
    auto found = host.blocks.find(block);
    if (found == host.blocks.end()) {
        ++host.unknownReleases;
        return nullptr;
    }
    ++host.allocCalls;
    void *moved = std::realloc(block, size ? size : 1);
    if (!moved) return nullptr;
    host.liveBytes = host.liveBytes - found->second + size;
    host.blocks.erase(found);  // the node freed here makes room for the one below
    try {
        host.blocks[moved] = size;
    } catch (const std::bad_alloc &) {
        host.liveBytes -= size;  // untracked: its release counts as one the host never gave
    }
    if (host.liveBytes > host.peakBytes) host.peakBytes = host.liveBytes;
    return moved;
}

void KV_CALL svcRelease(void *data, void *block) {
    Host &host = *static_cast<Host *>(data);
    if (!block) return;
    auto found = host.blocks.find(block);
    if (found == host.blocks.end()) {
        ++host.unknownReleases;  // not ours: leave it alone rather than corrupt the heap
        return;
    }
    host.liveBytes -= found->second;
    // The entry goes before the memory does. If it stayed, a later malloc could return the same
    // address while old data was still recorded for it, and a second release would reach free.
    host.blocks.erase(found);
    std::free(block);
}

OutputItem *KV_CALL svcItemAlloc(void *data) {
    Host &host = *static_cast<Host *>(data);
    auto *item = static_cast<OutputItem *>(std::calloc(1, sizeof(OutputItem)));
    if (!item) return nullptr;
    try {
        host.items.push_back(item);
    } catch (const std::bad_alloc &) {
        std::free(item);
        return nullptr;
    }
    ++host.itemCount;
    return item;
}

// Stored by the module with the item service; never called.
void KV_CALL svcItemSpare(void) {}

// Placed in the service table only when a dictionary file was given; otherwise that slot is null.
// The counts shown by --stats are kept inside the Dictionary.
int32_t KV_CALL svcLookup(void *data, const char *token, char *out, int32_t *length) {
    return dictLookup(static_cast<Host *>(data)->dict, token, out, length);
}

// Ends the life of the items of one request. Call it after the message has been spoken and
// written, because both read the items through Message. Clearing the list makes a repeated call
// harmless.
void freeItems(Host &host) {
    for (OutputItem *item : host.items) std::free(item);
    host.items.clear();
}

// ---- options --------------------------------------------------------------

const char kHelp[] =
    "usage: koravel-host [options] [FILE]\n"
    "\n"
    "Runs the Koravel French text pre-processing module over FILE (or standard\n"
    "input when FILE is missing or \"-\") and prints every message it delivers:\n"
    "its class, its text in the host character set shown in UTF-8, and its\n"
    "output items. The program is a complete host: it supplies the input in\n"
    "pieces, the memory, the output items and the dictionary itself. Standard\n"
    "input is read as it arrives: each message is printed as soon as the module\n"
    "delivers it, and one end of file ends the run.\n"
    "\n"
    "Input:\n"
    "  --input-encoding ENC  utf8 (default) or cp1252. UTF-8 is converted to\n"
    "                        Windows-1252 with a best fit: Unicode spaces become\n"
    "                        a space or the no-break space, zero-width characters\n"
    "                        go, the ellipsis becomes '...', hyphens and minus '-',\n"
    "                        other letters and scripts are transliterated to\n"
    "                        Latin, emoji and other symbols are removed; one\n"
    "                        line per kind on standard error tells how many and\n"
    "                        where the first was. Invalid UTF-8 stops with its\n"
    "                        byte offset. cp1252 passes the bytes unchanged.\n"
    "  --strict-encoding     any character the best fit would change is an error,\n"
    "                        and so is one the host character set lacks (² µ ±\n"
    "                        ÷ © § ...), which the module drops; without it, one\n"
    "                        line on standard error counts them.\n"
    "  --ssml                the input is an SSML document (<speak>...</speak>):\n"
    "                        its elements become embedded commands; read whole\n"
    "                        and checked before anything is printed.\n"
    "  -e, --escapes         \\e in the input stands for ESC and \\\\ for a\n"
    "                        backslash, to write embedded commands in a plain\n"
    "                        file: \\e\\rate=5\\ (rate), \\eN12 (bookmark 12),\n"
    "                        \\e\\pau=500\\ (pause), \\e\\spk=F3\\ (speaker).\n"
    "  --read-size N         hand the module at most N bytes per read call\n"
    "                        (1 to 1024; default: as many as it asks for).\n"
    "\n"
    "Module settings:\n"
    "  --readmode MODE       spell, word, sentence (default) or terminator; sent\n"
    "                        as \"set readmode MODE\". In terminator mode each\n"
    "                        line of the input is a message, and a line typed\n"
    "                        on standard input is answered at once.\n"
    "  --sentences RULE      broad (default here) or strict; sent as \"set\n"
    "                        sentences RULE\". strict is the module's own default:\n"
    "                        sentence ends only before a capital or a quote;\n"
    "                        broad also ends them before a digit, a dash or a\n"
    "                        bracket, at list items and after an ellipsis.\n"
    "  --verbalise on|off    on (default here) or off; sent as \"set verbalise\n"
    "                        on|off\". on says numbers, dates, times, amounts,\n"
    "                        measures, ordinals, roman numerals, symbols and\n"
    "                        abbreviations as words (\"12\" as \"douze\"); off,\n"
    "                        the module's own default, leaves them as written.\n"
    "  --mask N              output item types wanted (\"Ms N\"), decimal or 0x\n"
    "                        hex: 1 message, 2 word, 8 bookmark, 16 param,\n"
    "                        32 pause, 128 wait, 0x10000 end (why the message\n"
    "                        ended). Default 0xfff9 (no word or end items);\n"
    "                        0x1fff9 adds the end items.\n"
    "  --dict FILE           a user dictionary: one \"token<TAB>replacement\" per\n"
    "                        line in the input encoding; empty lines and lines\n"
    "                        starting with # are skipped. A replacement takes\n"
    "                        the capital of the token it replaces.\n"
    "\n"
    "Output (standard output; errors and warnings go to standard error):\n"
    "  --format text         (default) one block per message: \"#N class\", the\n"
    "                        text after \"| \", then one line per item: type,\n"
    "                        input span (position+length), output span, value.\n"
    "                        Control sequences in the text show as tags:\n"
    "                        <cmd:/> <cmd:\"> <cmd:@N> <cmd:P3> <mode:S> <mode:A>\n"
    "                        <addr:ad> </addr:ad> <addr:ur>; undefined bytes as <xNN>.\n"
    "  --format json         JSON Lines: one object per message with the raw\n"
    "                        host bytes (\"hex\"), the decoded \"text\" and the\n"
    "                        \"items\" with their fields and \"meaning\"; with\n"
    "                        --ssml also \"ssmlPos\" and \"ssmlLen\": the message's\n"
    "                        bytes in the document.\n"
    "  --format plain        each text message's text as one UTF-8 line, without\n"
    "                        control sequences, for other programs.\n"
    "  --stats               counts, throughput and module memory at the end\n"
    "                        (standard error).\n"
    "\n"
    "Speech (eSpeak NG, French voice):\n"
    "  --wav FILE            speak every message into FILE, a 16-bit mono WAV\n"
    "                        at the synthesiser's rate; \"-\" writes it to\n"
    "                        standard output (the messages are then not shown).\n"
    "  --play                play the speech with aplay or paplay.\n"
    "  --events FILE         JSON Lines: one object per word and bookmark item\n"
    "                        with its time in the audio (\"ms\") and \"voice\";\n"
    "                        \"-\" writes them to standard output instead of the\n"
    "                        messages.\n"
    "                        While speaking, each message also shows what the\n"
    "                        synthesiser received (\"say |\") and each item its\n"
    "                        time; --stats adds the audio length and the\n"
    "                        real-time factor.\n"
    "  --max-pause MS        the longest silence one pause or wait makes in the\n"
    "                        audio (default 60000, 0 to 86400000); a longer one\n"
    "                        is cut to it with a warning. The items keep the\n"
    "                        module's value.\n"
    "  --help-commands       the embedded commands and their value ranges.\n"
    "  --version             this program's version, what it was built with, and\n"
    "                        the module's version banner.\n"
    "  -h, --help            this text.\n"
    "\n"
    "Server (Linux):\n"
    "  --serve [ADDRESS:]PORT  serve the module over HTTP on ADDRESS (default\n"
    "                        127.0.0.1; 0.0.0.0 for every interface) with a page\n"
    "                        to try it at /; PORT 0 takes a free port. The\n"
    "                        settings above are every request's defaults.\n"
    "  --serve-pool N        module instances kept open (1 to 64; default 4).\n"
    "  --serve-queue N       requests waiting for an instance at most (default\n"
    "                        64); more are answered 503.\n"
    "  --serve-time-limit S  seconds per request, waiting included (default 30).\n"
    "  --serve-max-body N    bytes of a request body at most (default 1048576).\n"
    "\n"
    "Exit status: 0 done, 1 the module failed, 2 bad options or input.\n"
    "\n"
    "Examples:\n"
    "  koravel-host -e examples/sample.txt\n"
    "  echo 'Il part. Elle reste.' | koravel-host --format json\n"
    "  koravel-host --readmode terminator --mask 0xffff notes.txt\n"
    "  koravel-host --dict abbreviations.tsv --stats book.txt > book.out\n"
    "  koravel-host -e --wav sample.wav --events sample.events examples/sample.txt\n"
    "  koravel-host --ssml --format json speech.ssml\n"
    "  koravel-host --format plain book.txt | wc -l\n";

// Accepts decimal or 0x hexadecimal digits only, with no sign and no spaces. value is written on
// success alone, so a refused option leaves the caller's field as it was. "0x1F" goes through 1
// and then 1 * 16 + 15 = 31.
bool parseNumber(const std::string &text, uint64_t limit, uint32_t &value) {
    if (text.empty()) return false;
    int base = 10;
    size_t i = 0;
    // The prefix counts only when something follows it. A bare "0x" stays decimal and is then
    // refused at the x, so it is not read as zero.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) base = 16, i = 2;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9' ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                : -1;
        if (d < 0) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Checked after each digit, so v is at most limit before the next multiplication. The
        // callers' limits fit in 31 bits, so v cannot overflow its 64 bits however long the text
        // is, and the cast below loses nothing.
        if (v > limit) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// Parses the command line: 0 go on, 1 done (help or version shown), 2 error.
int parseOptions(int argc, char **argv, Options &opt, std::FILE *out) {
    bool haveFile = false, optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
            if (haveFile) {
                report(nullptr, "", "more than one input file ('" + arg + "'); see --help");
                return 2;
            }
            opt.path = arg;
            haveFile = true;
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        bool takesValue = name == "--format" || name == "--readmode" || name == "--mask" ||
                          name == "--sentences" || name == "--verbalise" ||
                          name == "--dict" || name == "--read-size" || name == "--input-encoding" ||
                          name == "--wav" || name == "--events" || name == "--max-pause" || serveIsOption(name);
        if (takesValue && !inlineValue) {
            if (i + 1 >= argc) {
                report(nullptr, "", "option " + name + " needs a value; see --help");
                return 2;
            }
            value = argv[++i];
        } else if (!takesValue && inlineValue) {
            report(nullptr, "", "option " + name + " takes no value; see --help");
            return 2;
        }
        if (name == "-h" || name == "--help") {
            std::fputs(kHelp, out);
            return 1;
        } else if (name == "--version") {
            std::fprintf(out, "%s %s (transliteration: %s; SSML: %s; speech: %s)\n", kProgram,
                         KORAVEL_HOST_VERSION, bfTransliterator(), ssmlParser(), speechSynthesiser().c_str());
            std::fputs(stdVers(), out);
            return 1;
        } else if (name == "--help-commands") {
            std::fputs(kHelpCommands, out);
            return 1;
        } else if (name == "--strict-encoding") {
            opt.strictEncoding = true;
        } else if (name == "--ssml") {
            if (!ssmlAvailable()) {
                report(nullptr, "", "--ssml: this build of koravel-host has no XML parser (expat)");
                return 2;
            }
            opt.ssml = true;
        } else if (name == "-e" || name == "--escapes") {
            opt.escapes = true;
        } else if (name == "--stats") {
            opt.stats = true;
        } else if (name == "--wav" || name == "--events" || name == "--play") {
            if (!speechAvailable()) {
                report(nullptr, "", name + ": " + speechMissing());
                return 2;
            }
            if (name == "--play") opt.speech.play = true;
            else if (value.empty()) {
                report(nullptr, "", "option " + name + " needs a file name; see --help");
                return 2;
            } else (name == "--wav" ? opt.speech.wavPath : opt.speech.eventsPath) = value;
            if (opt.speech.wavPath == "-" && opt.speech.eventsPath == "-") {
                report(nullptr, "", "--wav - and --events - cannot both use standard output");
                return 2;
            }
        } else if (name == "--max-pause") {
            uint32_t ms = 0;
            if (!parseNumber(value, 86400000, ms)) {
                report(nullptr, "", "bad --max-pause '" + value + "': expected milliseconds from 0 to 86400000");
                return 2;
            }
            opt.speech.maxPauseMs = ms;
        } else if (name == "--format") {
            if (value == "text") opt.format = Format::Text;
            else if (value == "json") opt.format = Format::Json;
            else if (value == "plain") opt.format = Format::Plain;
            else {
                report(nullptr, "", "bad --format '" + value + "': expected text, json or plain");
                return 2;
            }
        } else if (name == "--readmode") {
            if (value != "spell" && value != "word" && value != "sentence" && value != "terminator") {
                report(nullptr, "", "bad --readmode '" + value + "': expected spell, word, sentence or terminator");
                return 2;
            }
            opt.readMode = value;
        } else if (name == "--sentences") {
            if (value != "broad" && value != "strict") {
                report(nullptr, "", "bad --sentences '" + value + "': expected broad or strict");
                return 2;
            }
            opt.sentences = value;
        } else if (name == "--verbalise") {
            if (value != "on" && value != "off") {
                report(nullptr, "", "bad --verbalise '" + value + "': expected on or off");
                return 2;
            }
            opt.verbalise = value;
        } else if (name == "--mask") {
            // The module reads the mask as a signed 32-bit decimal.
            if (!parseNumber(value, 0x7FFFFFFF, opt.mask)) {
                report(nullptr, "", "bad --mask '" + value + "': expected a number from 0 to 0x7fffffff (decimal or 0x hex)");
                return 2;
            }
            opt.haveMask = true;
        } else if (serveIsOption(name)) {
            std::string error;
            if (serveOption(opt.serve, name, value, error) != 0) {
                report(nullptr, "", error);
                return 2;
            }
        } else if (name == "--dict") {
            opt.dictPath = value;
        } else if (name == "--read-size") {
            if (!parseNumber(value, 1024, opt.readSize) || opt.readSize == 0) {
                report(nullptr, "", "bad --read-size '" + value + "': expected a number from 1 to 1024");
                return 2;
            }
        } else if (name == "--input-encoding") {
            if (value == "utf8" || value == "utf-8" || value == "UTF-8") opt.encoding = InputEncoding::Utf8;
            else if (value == "cp1252" || value == "windows-1252" || value == "Windows-1252")
                opt.encoding = InputEncoding::Cp1252;
            else {
                report(nullptr, "", "bad --input-encoding '" + value + "': expected utf8 or cp1252");
                return 2;
            }
            opt.encodingGiven = true;
        } else {
            report(nullptr, "", "unknown option '" + arg + "'; see --help");
            return 2;
        }
    }
    if (opt.serve.port >= 0 && (haveFile || opt.speaking() || opt.ssml)) {
        report(nullptr, "", "--serve reads every text from its request: it takes no FILE, --ssml, --wav, --play "
                            "or --events");
        return 2;
    }
    if (opt.ssml && (opt.escapes || opt.encodingGiven)) {
        report(nullptr, "", std::string("--ssml takes neither ") + (opt.escapes ? "--escapes" : "--input-encoding") +
                                ": commands come from the elements, the encoding from the document");
        return 2;
    }
    return 0;
}

// Refuses an output file that is an input or the dictionary, before
// anything is opened for writing: 0, or EXIT_USAGE with a message.
int checkOutputs(const Options &opt) {
    const std::pair<const char *, const std::string *> outputs[] = {{"--wav", &opt.speech.wavPath},
                                                                      {"--events", &opt.speech.eventsPath}};
    const std::pair<const char *, const std::string *> inputs[] = {{"the input", &opt.path},
                                                                     {"the dictionary", &opt.dictPath}};
    for (const auto &output : outputs) {
        for (const auto &input : inputs) {
            if (!guardSameFile(*output.second, *input.second)) continue;
            report(nullptr, "", std::string(output.first) + " '" + *output.second + "' is " + input.first +
                                    ": writing it would destroy it");
            return EXIT_USAGE;
        }
    }
    if (guardSameOutput(opt.speech.wavPath, opt.speech.eventsPath)) {
        report(nullptr, "", "--wav and --events name the same file '" + opt.speech.wavPath + "'");
        return EXIT_USAGE;
    }
    return EXIT_DONE;
}

// Reads a whole SSML document within its limit: 0, or -1 with error set.
int readDocument(std::FILE *input, std::string &source, std::string &error) {
    GuardStatus read = guardReadAll(input, GUARD_SSML_LIMIT, source, error);
    if (read == GUARD_TOO_BIG)
        error = "the document is longer than " + std::to_string(GUARD_SSML_LIMIT >> 20) + " MB, the most --ssml reads";
    else if (read != GUARD_OK)
        error = "cannot read the input: " + error;
    return read == GUARD_OK ? 0 : -1;
}

// Writes one delivered message in the chosen format: 0, or EXIT_MODULE
// when the output cannot be written.
int deliver(const Options &opt, Host &host, Message &message, std::string &rendered, std::FILE *out) {
    if (host.ssml) {
        // Set here for runs without speech too. It is a pointer into the document, which lives in
        // main until the end of the program.
        message.markNames = &host.ssml->markNames;
        const OutputItem *first = message.items;
        // The position in the document comes from the input span of the leading message item. If
        // the mask leaves that item out, haveSource is not set from it and the message is shown
        // without a source position.
        if (first && first->type == IT_MESSAGE)
            message.haveSource = ssmlSourceSpan(*host.ssml, static_cast<uint32_t>(first->inPos),
                                                static_cast<uint32_t>(first->inLen), message.sourceStart,
                                                message.sourceEnd);
    }
    // The caller's string is reused for each message. clear usually keeps its capacity, so a long
    // run does not allocate anew for each message.
    rendered.clear();
    if (opt.format == Format::Json)
        renderJson(rendered, message);
    else if (opt.format == Format::Plain)
        renderPlain(rendered, message);
    else
        renderText(rendered, message);
    // A renderer may produce nothing for a message. Returning here leaves the progress line alone
    // and avoids a useless flush.
    if (rendered.empty()) return EXIT_DONE;
    if (host.outIsTerminal) clearProgress(host);
    // A flush is forced only for live input or a terminal, where someone may be waiting for the
    // message. For a file or pipe the bytes can stay buffered, so a write error may show only in a
    // later call or in the last fflush in main.
    if (std::fwrite(rendered.data(), 1, rendered.size(), out) != rendered.size() ||
        ((host.live || host.outIsTerminal) && std::fflush(out) != 0)) {
        report(&host, "", "cannot write the output");
        return EXIT_MODULE;
    }
    return EXIT_DONE;
}

// Marks the capitals of the input in message (capitals.h), from the bytes
// its message item says it was read from.
void findCapitals(Host &host, Message &message) {
    const OutputItem *first = message.items;
    if (!first || first->type != IT_MESSAGE || first->inPos < 0 || first->inLen < 0) return;
    auto pos = static_cast<uint32_t>(first->inPos), len = static_cast<uint32_t>(first->inLen);
    const uint8_t *input = nullptr;
    size_t n = 0;
    if (host.ssml) {
        const std::string &text = host.ssml->text;
        if (pos >= text.size()) return;
        input = reinterpret_cast<const uint8_t *>(text.data()) + pos;
        n = std::min<size_t>(len, text.size() - pos);
    } else if (!capHistorySpan(host.history, pos, len, input, n)) {
        return;
    }
    capFind(message.text, message.length, input, n, host.capitals);
    message.capitals = host.capitals.data();
}

// Sends one command; 0 or the module's code.
int32_t sendCommand(int32_t handle, std::vector<const char *> argv) {
    // The module gets the bare pointers, so the strings behind them must live until this returns.
    // That is why run keeps the mask in maskText and passes strings held by Options.
    return stdCommand(handle, static_cast<uint32_t>(argv.size()), argv.data(), 0, nullptr);
}

// Opens an instance whose services all take host as their data word: its
// handle, or the negative answer of stdOpen.
int32_t openInstance(const Options &opt, Host &host) {
    KvService functions[KV_MIN_SERVICES] = {
        reinterpret_cast<KvService>(&svcRead),      reinterpret_cast<KvService>(&svcAlloc),
        reinterpret_cast<KvService>(&svcRealloc),   reinterpret_cast<KvService>(&svcRelease),
        reinterpret_cast<KvService>(&svcItemAlloc), reinterpret_cast<KvService>(&svcItemSpare),
        opt.dictPath.empty() ? nullptr : reinterpret_cast<KvService>(&svcLookup)};
    void *data[KV_MIN_SERVICES];
    for (void *&word : data) word = &host;

    int32_t interfaceVersion = 0;
    return stdOpen(&interfaceVersion, functions, data, KV_MIN_SERVICES, nullptr, nullptr);
}

// Runs the open instance over the whole input and writes every message to
// out. The instance is left at the end of the text when it succeeds.
int runText(const Options &opt, Host &host, int32_t handle, std::FILE *out, Speech *speech) {
    int status = EXIT_DONE;
    if (!opt.readMode.empty() && sendCommand(handle, {"set", "readmode", opt.readMode.c_str()}) != KV_OK) {
        report(&host, "", "the module refused \"set readmode " + opt.readMode + "\"");
        status = EXIT_MODULE;
    }
    if (status == EXIT_DONE &&
        sendCommand(handle, {"set", "sentences", opt.sentences.c_str()}) != KV_OK) {
        report(&host, "", "the module refused \"set sentences " + opt.sentences + "\"");
        status = EXIT_MODULE;
    }
    if (status == EXIT_DONE &&
        sendCommand(handle, {"set", "verbalise", opt.verbalise.c_str()}) != KV_OK) {
        report(&host, "", "the module refused \"set verbalise " + opt.verbalise + "\"");
        status = EXIT_MODULE;
    }
    std::string maskText = std::to_string(opt.mask);
    // speech: the synthesiser needs its items whatever the mask says.
    if (opt.speaking()) maskText = std::to_string((opt.haveMask ? opt.mask : 0xFFF9u) | speechItemMask(opt.speech));
    if (status == EXIT_DONE && (opt.haveMask || opt.speaking()) && sendCommand(handle, {"Ms", maskText.c_str()}) != KV_OK) {
        report(&host, "", "the module refused \"Ms " + maskText + "\"");
        status = EXIT_MODULE;
    }
    // A text starts in running text; the terminator conditions are taken at a
    // reset only, so hold the first read back and reset once the text is open.
    bool resetPending = opt.readMode == "terminator";
    host.holdFirstRead = resetPending;

    std::vector<uint8_t> textBuffer(MSG_BUFFER_SIZE), countBuffer(MSG_BUFFER_SIZE);
    MessageBlock block{};
    std::string rendered;
    SpeechResult spoken;
    uint64_t idle = 0, failures = 0, lastFailureOffset = UINT64_MAX;
    while (status == EXIT_DONE) {
        block.used = 2;
        block.slots = 2;
        block.entries[0] = {MSG_BUFFER_SIZE, textBuffer.data()};
        block.entries[1] = {MSG_BUFFER_SIZE, countBuffer.data()};
        OutputItem *items = nullptr;
        int32_t r = stdGetMessage(handle, &block, &items);
        if (r == KV_OK) {
            idle = 0;
            Message message;
            message.number = ++host.messages;
            message.text = textBuffer.data();
            message.length = block.entries[0].size;
            if (message.length > MSG_BUFFER_SIZE) {
                report(&host, "", "the module gave a text length of " + std::to_string(message.length));
                status = EXIT_MODULE;
                break;
            }
            message.items = items;
            message.counts = countBuffer.data();
            findCapitals(host, message);
            // speech: voice the message, then show it with its times.
            if (speech) {
                if (host.ssml) message.markNames = &host.ssml->markNames;  // names for the events
                if (speechMessage(*speech, message, spoken) != 0) {
                    report(&host, "", speech->error);
                    status = EXIT_MODULE;
                    break;
                }
                message.itemMs = spoken.itemMs.data();
                message.spoken = spoken.markup.c_str();
            }
            if (!speech || (opt.speech.wavPath != "-" && opt.speech.eventsPath != "-"))
                status = deliver(opt, host, message, rendered, out);
        } else if (r == KV_E_NOT_YET) {
            if (host.reader.waiting) {
                // Live input has nothing yet: wait for it, as an engine would.
                host.reader.waiting = false;
                idle = 0;
                readerWait(host.reader);
            } else if (resetPending && host.heldRead) {
                resetPending = false;
                if (sendCommand(handle, {"reset"}) != KV_OK) {
                    report(&host, "", "the module refused \"reset\"");
                    status = EXIT_MODULE;
                }
            } else if (++idle > 1000) {
                report(&host, "", "the module keeps answering \"nothing now\" although input is waiting");
                status = EXIT_MODULE;
            }
        } else if (r == KV_E_TEXT_END) {
            freeItems(host);
            if (host.reader.failed) {
                report(&host, "error: ", host.reader.error);
                status = EXIT_USAGE;
            }
            break;
        } else if (r == KV_E_FAILED) {
            // The module drops what it had scanned and goes on with further input.
            ++failures;
            uint64_t offset = readerOffset(host.reader);
            if (failures <= GUARD_REPEATS)  // the rest are counted at the end
                report(&host, "warning: ", "a message request failed near input byte " + std::to_string(offset));
            if (offset == lastFailureOffset) {
                report(&host, "", "the module fails without progress; giving up");
                status = EXIT_MODULE;
            }
            lastFailureOffset = offset;
        } else {
            report(&host, "", "stdGetMessage answered " + std::to_string(r));
            status = EXIT_MODULE;
        }
        freeItems(host);
    }
    freeItems(host);
    if (failures && status == EXIT_DONE) {
        // The text of a failed request is lost: not a success.
        report(&host, "", std::to_string(failures) + " message requests failed; their text is missing");
        status = EXIT_MODULE;
    }
    return status;
}

// Runs the module over the whole input and writes every message to out.
int run(const Options &opt, Host &host, std::FILE *out, Speech *speech) {
    int32_t handle = openInstance(opt, host);
    if (handle < 0) {
        report(&host, "", "the module opened no instance (stdOpen answered " + std::to_string(handle) + ")");
        return EXIT_MODULE;
    }
    int status = runText(opt, host, handle, out, speech);
    stdClose(handle);
    if (!host.blocks.empty())
        report(&host, "warning: ", "the module did not release " + std::to_string(host.blocks.size()) +
                                    " blocks (" + std::to_string(host.liveBytes) + " bytes)");
    if (host.unknownReleases)
        report(&host, "warning: ", "the module released " + std::to_string(host.unknownReleases) +
                                    " blocks the host never gave");
    return status;
}

#ifdef KORAVEL_HOST_SERVE
// ---- the server's runs ----------------------------------------------------

// One instance of the server's pool and the host state its services use.
struct ServeSlot {
    Host host;
    int32_t handle = -1;
};

// The server's output stream: each write goes to the request's writer.
struct ServeSink {
    const ServeWrite *write = nullptr;
    bool refused = false;              // the writer stopped the run
};

ssize_t serveSinkWrite(void *cookie, const char *bytes, size_t count) {
    ServeSink &sink = *static_cast<ServeSink *>(cookie);
    if (sink.refused || !(*sink.write)(bytes, count)) return sink.refused = true, -1;
    return static_cast<ssize_t>(count);
}

// Takes the instance to the end of its text after a run that stopped early,
// so that the next request starts a text of its own: false when it will not.
bool serveDrain(Host &host, int32_t handle) {
    static const SsmlDocument kNothing;
    host.ssml = &kNothing;  // the read service answers the end of the input
    host.ssmlPos = 0;
    host.holdFirstRead = false;
    std::vector<uint8_t> textBuffer(MSG_BUFFER_SIZE), countBuffer(MSG_BUFFER_SIZE);
    for (int tries = 0; tries < 10000; ++tries) {
        MessageBlock block{};
        block.used = 2;
        block.slots = 2;
        block.entries[0] = {MSG_BUFFER_SIZE, textBuffer.data()};
        block.entries[1] = {MSG_BUFFER_SIZE, countBuffer.data()};
        OutputItem *items = nullptr;
        int32_t r = stdGetMessage(handle, &block, &items);
        freeItems(host);
        if (r == KV_E_TEXT_END) return true;
        if (r != KV_OK && r != KV_E_NOT_YET && r != KV_E_FAILED) return false;
    }
    return false;
}

// Runs one request's text on a slot as the command line runs a file with
// the same settings, --format json, and for speech --wav and --events.
ServeStatus serveText(const Options &defaults, ServeSlot &slot, const ServeText &text, const ServeWrite &write,
                      std::string *wav, std::string &error, bool &broken) {
    const ServeSettings &settings = text.settings;
    Options opt = defaults;
    opt.format = Format::Json;
    opt.readMode = settings.readMode;  // always sent: the instance keeps what the last request set
    opt.sentences = settings.sentences;
    opt.haveMask = true;
    opt.mask = settings.mask;
    opt.escapes = settings.escapes;
    opt.ssml = text.doc != nullptr;
    opt.strictEncoding = settings.strict;
    if (settings.verbalise >= 0) opt.verbalise = settings.verbalise ? "on" : "off";  // runText sends it
    opt.speech = SpeechOptions{};

    // What a text leaves in the host; the instance's blocks stay tracked.
    Host &host = slot.host;
    host.reader = InputReader{};
    host.ssml = text.doc;
    host.ssmlPos = 0;
    host.live = true;  // each message is flushed to the writer as it comes
    host.holdFirstRead = host.heldRead = false;
    host.messages = 0;
    host.readSize = opt.readSize;
    // The text's input as the host saw it: the module counts positions from
    // 0 again, and a token the guard holds at the end must not reach the next text.
    host.history = InputHistory{};
    host.tokens = TokenGuard{};
    host.guarded.clear();
    host.guardedPos = 0;
    host.guardEnded = false;
    host.toModule = 0;

    static const SsmlDocument kEmpty;
    std::FILE *input = nullptr;
    if (text.plain && text.plain->empty()) host.ssml = &kEmpty;
    else if (text.plain) input = fmemopen(const_cast<char *>(text.plain->data()), text.plain->size(), "r");
    ServeSink sink{&write};
    std::FILE *out = fopencookie(&sink, "w", cookie_io_functions_t{nullptr, serveSinkWrite, nullptr, nullptr});
    int audio = wav ? memfd_create("koravel-audio", MFD_CLOEXEC) : -1;
    if ((text.plain && !text.plain->empty() && !input) || !out || (wav && audio < 0)) {
        error = std::string("cannot make the request's streams: ") + std::strerror(errno);
        if (input) std::fclose(input);
        if (out) std::fclose(out);
        if (audio >= 0) close(audio);
        return SERVE_FAILED;
    }
    if (input) readerInit(host.reader, input, InputEncoding::Utf8, opt.escapes, opt.strictEncoding);

    Speech speech;
    int status = EXIT_DONE;
    if (wav) {
        opt.speech.wavPath = "/proc/self/fd/" + std::to_string(audio);
        if (text.kind == SERVE_EVENTS) opt.speech.eventsPath = "-";
        opt.speech.standardOutput = out;
        opt.speech.keepSynthesiser = true;
        if (speechOpen(speech, opt.speech, error) != 0) status = EXIT_MODULE;
    }
    if (status == EXIT_DONE) status = runText(opt, host, slot.handle, out, wav ? &speech : nullptr);
    if (wav && speech.started && speechClose(speech, error) != 0 && status == EXIT_DONE) status = EXIT_MODULE;
    if (std::fclose(out) != 0 && status == EXIT_DONE) status = EXIT_MODULE;
    if (status != EXIT_DONE && !serveDrain(host, slot.handle)) broken = true;
    if (status == EXIT_USAGE) error = host.reader.failed ? host.reader.error : "the input is invalid";
    else if (status != EXIT_DONE && error.empty()) error = "the module failed; see the server's log";
    readerClose(host.reader);
    host.ssml = nullptr;
    if (input) std::fclose(input);
    if (wav && status == EXIT_DONE) {
        struct stat info {};
        if (fstat(audio, &info) == 0) {
            wav->resize(static_cast<size_t>(info.st_size));
            if (pread(audio, &(*wav)[0], wav->size(), 0) != info.st_size) status = EXIT_MODULE;
        }
    }
    if (audio >= 0) close(audio);
    if (sink.refused) return SERVE_STOPPED;
    return status == EXIT_DONE ? SERVE_OK : status == EXIT_USAGE ? SERVE_BAD_INPUT : SERVE_FAILED;
}

// Serves until stopped, every request run as the command line would run it.
int serveMain(Options &opt, const Dictionary &dict) {
    ServeConfig &config = opt.serve;
    ServeSettings &defaults = config.defaults;
    defaults.readMode = opt.readMode.empty() ? "sentence" : opt.readMode;
    defaults.sentences = opt.sentences;
    defaults.mask = opt.haveMask ? opt.mask : 0xFFF9u;
    defaults.escapes = opt.escapes;
    defaults.strict = opt.strictEncoding;
    defaults.verbalise = opt.verbalise == "on" ? 1 : 0;
    config.version = std::string(kProgram) + " " + KORAVEL_HOST_VERSION + " (transliteration: " + bfTransliterator() +
                     "; SSML: " + ssmlParser() + "; speech: " + speechSynthesiser() + ")";
    config.module = stdVers();
    ServeBackend backend;
    backend.open = [&opt, &dict](std::string &error) -> void * {
        auto *slot = new ServeSlot;
        slot->host.dict = dict;
        slot->handle = openInstance(opt, slot->host);
        if (slot->handle < 0) {
            error = "the module opened no instance (stdOpen answered " + std::to_string(slot->handle) + ")";
            delete slot;
            return nullptr;
        }
        return slot;
    };
    backend.close = [](void *data) {
        auto *slot = static_cast<ServeSlot *>(data);
        stdClose(slot->handle);
        if (!slot->host.blocks.empty())
            report(nullptr, "warning: ", "the module did not release " + std::to_string(slot->host.blocks.size()) +
                                             " blocks (" + std::to_string(slot->host.liveBytes) + " bytes)");
        delete slot;
    };
    backend.run = [&opt](void *data, const ServeText &text, const ServeWrite &out, std::string *wav,
                         std::string &error, bool &broken) {
        return serveText(opt, *static_cast<ServeSlot *>(data), text, out, wav, error, broken);
    };
    return serveRun(config, backend) == 0 ? EXIT_DONE : EXIT_USAGE;
}
#endif

}  // namespace

// The program; main adds the one answer to memory exhaustion.
static int hostMain(int argc, char **argv) {
    Options opt;
    int parsed = parseOptions(argc, argv, opt, stdout);
    if (parsed) return parsed == 1 ? EXIT_DONE : EXIT_USAGE;
    if (checkOutputs(opt) != EXIT_DONE) return EXIT_USAGE;

    Host host;
    std::FILE *input = stdin;
    if (opt.path != "-") {
        input = std::fopen(opt.path.c_str(), "rb");
        if (!input) {
            report(nullptr, "", "cannot open '" + opt.path + "': " + std::strerror(errno));
            return EXIT_USAGE;
        }
        if (std::fseek(input, 0, SEEK_END) == 0) {
            long size = std::ftell(input);
            if (size > 0) host.inputSize = static_cast<uint64_t>(size);
            std::fseek(input, 0, SEEK_SET);
        }
    }
    if (!opt.dictPath.empty()) {
        std::string error;
        if (dictLoad(host.dict, opt.dictPath, opt.encoding, error) != 0) {
            report(nullptr, "", error);
            if (input != stdin) std::fclose(input);
            return EXIT_USAGE;
        }
    }
    bfSetSymbolsRead(opt.verbalise == "on");
#ifdef KORAVEL_HOST_SERVE
    if (opt.serve.port >= 0) return serveMain(opt, host.dict);
#endif
    bool typing = input == stdin && KH_ISATTY(KH_FILENO(stdin));
    SsmlDocument document;
    if (opt.ssml) {
        // The whole document is read and converted before anything is printed.
        std::string source, error;
        if (readDocument(input, source, error) != 0 ||
            ssmlConvert(source, opt.strictEncoding, document, error) != SSML_OK) {
            report(nullptr, "error: ", (opt.path == "-" ? std::string("<stdin>") : opt.path) + ": " + error);
            if (input != stdin) std::fclose(input);
            return EXIT_USAGE;
        }
        for (const std::string &warning : document.warnings) report(nullptr, "warning: ", warning);
        guardDocument(host, document, source);
        host.ssml = &document;
    } else if (input == stdin) {
        if (typing && KH_ISATTY(KH_FILENO(stderr)))
            report(nullptr, "", "type the text; each message shows as soon as the module delivers it; "
                                "end of file (Ctrl-D) ends the run");
        readerInitLive(host.reader, KH_FILENO(stdin), opt.encoding, opt.escapes, opt.strictEncoding);
        host.reader.markLineEnds = opt.readMode == "terminator";
        host.live = true;
    } else {
        readerInit(host.reader, input, opt.encoding, opt.escapes, opt.strictEncoding);
    }
    host.readSize = opt.readSize;
    host.progress = KH_ISATTY(KH_FILENO(stderr)) != 0 && !typing && !opt.ssml;
    host.outIsTerminal = KH_ISATTY(KH_FILENO(stdout)) != 0;
    host.lastProgress = std::chrono::steady_clock::now();

    // The module may echo a stray byte to the standard output stream; keep
    // the host's own output on a stream of its own and send that echo to
    // standard error, so that standard output holds whole messages only.
    std::fflush(stdout);
    std::FILE *out = stdout;
    int outFd = KH_DUP(KH_FILENO(stdout));
    if (outFd >= 0) {
        std::FILE *own = KH_FDOPEN(outFd, "wb");
        if (own && KH_DUP2(KH_FILENO(stderr), KH_FILENO(stdout)) >= 0) out = own;
        else if (own) std::fclose(own);
    }

    // speech: the synthesiser and its outputs, around the whole run.
    Speech speech;
    if (opt.speaking()) {
        opt.speech.standardOutput = out;
        std::string error;
        if (speechOpen(speech, opt.speech, error) != 0) {
            report(nullptr, "", error);
            if (out != stdout) std::fclose(out);
            readerClose(host.reader);
            if (input != stdin) std::fclose(input);
            return error.find("cannot write") == 0 ? EXIT_MODULE : EXIT_USAGE;
        }
    }
    auto started = std::chrono::steady_clock::now();
    int status = run(opt, host, out, opt.speaking() ? &speech : nullptr);
    if (opt.speaking()) {
        if (speech.pausesCut)
            report(&host, "warning: ", std::to_string(speech.pausesCut) +
                                           (speech.pausesCut == 1 ? " pause longer than " : " pauses longer than ") +
                                           std::to_string(opt.speech.maxPauseMs) +
                                           (speech.pausesCut == 1 ? " ms was" : " ms were") + " cut to it (the longest " +
                                           std::to_string(speech.longestCut) + " ms); --max-pause MS raises the limit");
        std::string error;
        if (speechClose(speech, error) != 0 && status == EXIT_DONE) {
            report(&host, "", error);
            status = EXIT_MODULE;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (std::fflush(out) != 0 && status == EXIT_DONE) {
        report(&host, "", "cannot write the output");
        status = EXIT_MODULE;
    }
    clearProgress(host);
    const BestFit &bestFit = opt.ssml ? document.bestFit : host.reader.bestFit;
    for (int kind = 0; kind < BF_KINDS; ++kind) {
        std::string line = bfSummary(bestFit, static_cast<BfKind>(kind));
        if (!line.empty()) report(nullptr, "", line);
    }
    if (opt.stats) {
        uint64_t in = opt.ssml ? document.sourceSize : readerOffset(host.reader);
        uint64_t delivered = opt.ssml ? host.ssmlPos : host.toModule;
        std::fprintf(stderr,
                     "%s: %" PRIu64 " messages, %" PRIu64 " items, %" PRIu64 " input bytes, %" PRIu64
                     " bytes to the module in %" PRIu64 " reads, %" PRIu64 " characters changed by the best fit, %" PRIu64
                     " tokens too long for the module\n",
                     kProgram, host.messages, host.itemCount, in, delivered, host.readCalls, bfChanged(bestFit),
                     host.tokens.count);
        std::fprintf(stderr, "%s: %.3f s, %.2f MB/s; module memory peak %llu bytes in %llu blocks",
                     kProgram, seconds, seconds > 0 ? static_cast<double>(in) / 1e6 / seconds : 0.0,
                     static_cast<unsigned long long>(host.peakBytes), static_cast<unsigned long long>(host.peakBlocks));
        if (!opt.dictPath.empty())
            std::fprintf(stderr, "; %" PRIu64 " lookups, %" PRIu64 " found", host.dict.lookups, host.dict.hits);
        std::fputc('\n', stderr);
        if (opt.speaking()) {
            double audio = speech.rate ? static_cast<double>(speech.samples) / speech.rate : 0.0;
            std::fprintf(stderr, "%s: audio %.2f s at %u Hz, synthesis %.3f s, real-time factor %.5f\n", kProgram,
                         audio, speech.rate, speech.synthSeconds, audio > 0 ? speech.synthSeconds / audio : 0.0);
        }
    }
    if (out != stdout) std::fclose(out);
    readerClose(host.reader);
    if (input != stdin) std::fclose(input);
    return status;
}

int main(int argc, char **argv) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        return hostMain(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: out of memory: the input is too large for this machine\n", kProgram);
        return EXIT_USAGE;
    }
}
