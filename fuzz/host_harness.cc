// host_harness.cc - the checks of koravel-host's input layer under fuzzing.
#include "fuzz/host_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef KORAVEL_HOST_EXPAT
#include <expat.h>
#endif

#include "fuzz/harness.h"
#include "koravel.h"
#include "tools/koravel-host/bestfit.h"
#include "tools/koravel-host/dict.h"
#include "tools/koravel-host/input.h"
#include "tools/koravel-host/render.h"
#include "tools/koravel-host/ssml.h"
#include "tools/koravel-host/utterance.h"

namespace {

using namespace khost;

// A stream over bytes, as the reader and the dictionary loader take one.
std::FILE *streamOf(const std::string &bytes) {
    // The caller owns the stream and closes it. Null means the temporary file could not be made or
    // filled, which the callers treat as no finding rather than as a broken check.
    std::FILE *file = std::tmpfile();
    if (!file) return nullptr;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fclose(file);
        return nullptr;
    }
    // After the write the position is at the end of the file; without the rewind the first read
    // would find no bytes, and C requires a repositioning between writing and reading on one
    // stream.
    std::rewind(file);
    return file;
}

// What strict mode refuses: the characters the best fit changed and those
// the host character set lacks (passed on, then dropped by the module).
uint64_t refusable(const BestFit &bf) { return bfChanged(bf) + bf.tally[BF_LACKING].count; }

// What one pass through the reader gave, so that passes over the same bytes can be compared field
// by field.
struct Converted {
    std::string bytes;
    bool failed = false;
    std::string error;
    uint64_t changed = 0;
    bool valid = true;  // false: the stream could not be made
};

// Reads bytes through the reader in pieces: all of 1024 bytes when seed is
// 0, else sizes from 1 to 17 drawn from seed.
Converted readThrough(const std::string &bytes, bool escapes, bool strict, uint32_t seed) {
    Converted c;
    std::FILE *file = streamOf(bytes);
    if (!file) {
        c.valid = false;
        return c;
    }
    InputReader reader;
    readerInit(reader, file, InputEncoding::Utf8, escapes, strict);
    uint8_t piece[1024];
    // The sizes follow from seed alone, so a finding repeats when its input is run again. The
    // remainder is 0 to 16, hence pieces of 1 to 17 bytes.
    uint32_t state = seed * 2654435761u + 1;
    for (;;) {
        size_t room = 1024;
        if (seed) {
            state = state * 1103515245u + 12345u;
            room = 1 + (state >> 16) % 17;
        }
        size_t n = readerRead(reader, piece, room);
        // A count of 0 ends the loop for the end of the input and for a failure alike;
        // reader.failed tells them apart afterwards.
        if (n == 0) break;
        c.bytes.append(reinterpret_cast<const char *>(piece), n);
    }
    c.failed = reader.failed;
    c.error = reader.error;
    c.changed = refusable(reader.bestFit);
    readerClose(reader);
    std::fclose(file);
    return c;
}

#ifndef _WIN32
// As readThrough, as live input through a pipe: the bytes come in pieces of
// 1 to 8 bytes drawn from seed, each read as far as it goes before the next
// is written, so that characters, runs and escapes are cut anywhere.
Converted readLive(const std::string &bytes, bool escapes, bool strict, uint32_t seed) {
    Converted c;
    int fds[2];
    if (pipe(fds) != 0) {
        c.valid = false;
        return c;
    }
    InputReader reader;
    readerInitLive(reader, fds[0], InputEncoding::Utf8, escapes, strict);
    uint8_t piece[1024];
    uint32_t state = seed * 2654435761u + 7;
    // Reads until the reader has nothing to give. With ended false a waiting reader sends control
    // back to the writing loop: that loop runs on this same thread, so waiting here for bytes it
    // has yet to write would never finish. With ended true no more writes follow, so waiting can
    // only lead to the remaining bytes or the end.
    auto drain = [&](bool ended) {
        for (;;) {
            size_t n = readerRead(reader, piece, sizeof piece);
            if (n) {
                c.bytes.append(reinterpret_cast<const char *>(piece), n);
            } else if (reader.waiting && ended) {
                readerWait(reader);
            } else {
                return;
            }
        }
    };
    for (size_t at = 0; at < bytes.size() && !reader.failed;) {
        state = state * 1103515245u + 12345u;
        size_t n = std::min<size_t>(bytes.size() - at, 1 + (state >> 16) % 8);
        // Pieces of at most 8 bytes are far below the size a pipe takes in one go, so a write is
        // never split.
        if (write(fds[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
        at += n;
        // Waits for the piece just written before draining; otherwise the drain could find nothing
        // yet and several pieces would run together, losing the cut under test.
        readerWait(reader);
        drain(false);
    }
    // Closing the write end is what lets the reader see the end of the input, so it must come
    // before drain(true), which would otherwise wait for good.
    close(fds[1]);
    drain(true);
    c.failed = reader.failed;
    c.error = reader.error;
    c.changed = refusable(reader.bestFit);
    readerAwaitEnd(reader);  // the thread never outlives the pipe
    readerClose(reader);
    close(fds[0]);
    return c;
}
#endif

// The code points of valid UTF-8 (the reader's own check decides validity).
std::vector<uint32_t> codePoints(const std::string &s) {
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < s.size();) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte. For E2 82 AC, n is 3 and the mask
        // 0x0F, giving 2; the next two bytes add six bits each, giving 0x82 and then 0x20AC.
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
        cps.push_back(cp);
        i += n;
    }
    return cps;
}

// Byte 0 steers the run: the low six bits give the seed, 0x40 turns escapes on, 0x80 asks for the
// pipe; the rest is the text. The text read at once is the yardstick against which the read in
// pieces, the dictionary's conversion and strict mode are held, and the first mismatch is
// returned.
std::string bestFitRun(const uint8_t *data, size_t size) {
    if (size < 1) return "";
    // The added 1 gives seeds of 1 to 64, since seed 0 would make readThrough read in full pieces
    // and compare the text with itself.
    uint32_t seed = (data[0] & 0x3F) + 1u;
    bool escapes = (data[0] & 0x40) != 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    Converted whole = readThrough(text, escapes, false, 0);
    bool live = (data[0] & 0x80) != 0;
#ifndef _WIN32
    Converted split = live ? readLive(text, escapes, false, seed) : readThrough(text, escapes, false, seed);
#else
    Converted split = readThrough(text, escapes, false, seed);
#endif
    if (!whole.valid || !split.valid) return "";
    if (whole.bytes != split.bytes || whole.failed != split.failed || whole.error != split.error)
        return live ? "the output depends on how live input arrives" : "the output depends on the read sizes";
    for (unsigned char b : whole.bytes) {
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            return "a byte without a Windows-1252 character: " + std::to_string(b);
        if (b == 0x85) return "the ellipsis byte, which the module drops";
    }
    // convertText is given no escapes setting, so the two conversions are comparable only when the
    // reader ran without escapes.
    if (!whole.failed && !escapes) {
        std::string dictionary, error;
        bool dictFailed = convertText(text, InputEncoding::Utf8, dictionary, error) != 0;
        if (!dictFailed && dictionary != whole.bytes) return "the dictionary's conversion differs from the reader's";
    }
    // No '?' that the input does not account for: its own, or those a
    // character outside Windows-1252 is transliterated to on its own.
    size_t asked = static_cast<size_t>(std::count(text.begin(), text.end(), '?'));
    size_t given = static_cast<size_t>(std::count(whole.bytes.begin(), whole.bytes.end(), '?'));
    // Only a surplus is a fault; fewer question marks than the input accounts for are accepted.
    // The costlier count per character runs only when the input's own marks do not cover the
    // output.
    if (given > asked) {
        BestFit bf;
        std::string sink;
        bfInit(bf, &sink, nullptr, false);
        for (uint32_t cp : codePoints(text)) {
            // A '?' of the text itself is already in asked; taking ASCII characters again would
            // count it twice and hide a surplus.
            if (cp < 0x80) continue;
            std::string one = bfTransliterate(bf, &cp, 1);
            asked += static_cast<size_t>(std::count(one.begin(), one.end(), '?'));
        }
        bfFree(bf);
        if (given > asked) return "a '?' the input does not account for";
    }
    // The counts say what changed: strict mode refuses exactly then.
    Converted strict = readThrough(text, escapes, true, seed);
    if (!strict.valid) return "";
    // A strict run can also fail for a reason the lenient run shares, so only an error that names
    // the option counts as a refusal.
    bool refused = strict.failed && strict.error.find("--strict-encoding") != std::string::npos;
    if (whole.changed == 0 && (strict.bytes != whole.bytes || strict.failed != whole.failed))
        return "nothing changed, yet strict mode differs";
    if (whole.changed > 0 && !refused) return "the best fit changed characters, yet strict mode passed them";
    // The strict output must be a prefix of the lenient one: for "abc", a strict "ab" passes,
    // while "abd" or "abcd" is reported.
    if (refused && whole.bytes.compare(0, strict.bytes.size(), strict.bytes) != 0)
        return "strict mode gave other bytes before its refusal";
    return "";
}

// True when s holds a control byte, a C1 control or a byte over 512 long.
bool unsafeLine(const std::string &s) {
    if (s.size() > 512) return true;
    for (size_t i = 0; i < s.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8; C2 A0 is the first pair past the C1
        // controls.
        if (b == 0xC2 && i + 1 < s.size() && static_cast<uint8_t>(s[i + 1]) < 0xA0) return true;
    }
    return false;
}

// Byte 0 gives strict mode (0x40) and, in its low six bits, the read pattern for the module; the
// rest is the SSML source. The converted text goes on to fuzzRun only after the messages, spans
// and strict mode have been checked.
std::string ssmlRun(const uint8_t *data, size_t size) {
    if (size < 1) return "";
    std::string source(reinterpret_cast<const char *>(data + 1), size - 1);
    SsmlDocument doc;
    std::string error;
    SsmlStatus status = ssmlConvert(source, (data[0] & 0x40) != 0, doc, error);
    // A refused document is an ordinary result; only the form of its error line is checked.
    if (status != SSML_OK) return unsafeLine(error) ? "an error line with control bytes or too long" : "";
    if (doc.warnings.size() > 64) return "too many warnings: " + std::to_string(doc.warnings.size());
    for (const std::string &warning : doc.warnings)
        if (unsafeLine(warning)) return "a warning with control bytes or too long";
    if (doc.spans.size() != doc.text.size()) return "a byte of the text without its source span";
    if ((data[0] & 0x40) == 0) {
        // The counts say what changed: strict mode refuses exactly then.
        SsmlDocument strict;
        std::string refusal;
        bool passed = ssmlConvert(source, true, strict, refusal) == SSML_OK;
        uint64_t changed = refusable(doc.bestFit);
        if (changed == 0 && (!passed || strict.text != doc.text)) return "nothing changed, yet strict mode differs";
        if (changed > 0 && passed) return "the best fit changed characters, yet strict mode passed them";
    }
    // The module reads the text in pieces; the library's harness checks the
    // run and that the messages are those of the text read at once.
    uint8_t header[FUZZ_HEADER_SIZE] = {};
    // These bits land in the harness's read byte: 5, for example, gives reads of at most 7 bytes
    // with read seed 1. The other header bytes stay 0, so there are no refused allocations,
    // commands or early close, and fuzzRun goes on to its comparison with the text read at once
    // unless the text holds Ctrl-Z.
    header[2] = static_cast<uint8_t>(data[0] & 0x3F);
    std::string input = fuzzInput(header, doc.text);
    return fuzzRun(reinterpret_cast<const uint8_t *>(input.data()), input.size());
}

#ifdef KORAVEL_HOST_EXPAT
// Reaches onMark through expat's user data and collects the mark names in document order.
struct MarkCheck {
    std::vector<std::string> names;
};

void XMLCALL onMark(void *data, const XML_Char *name, const XML_Char **atts) {
    if (std::strcmp(name, "mark") != 0) return;
    // Expat passes attributes as name and value in turn, ended by a null pointer, hence the step
    // of 2.
    for (size_t i = 0; atts[i]; i += 2)
        if (std::strcmp(atts[i], "name") == 0) static_cast<MarkCheck *>(data)->names.push_back(atts[i + 1]);
}
#endif

// Builds a message with its linked items from raw bytes, hands it to utterBuild and checks the
// result from both sides: each cue must lead back to a fitting item, and the markup must parse
// with its marks numbered as the cues are.
std::string markupRun(const uint8_t *data, size_t size) {
    // Byte 0: items; then 8 bytes each: type, in and out positions, length,
    // value (4 bytes); the message flags (4 bytes); the rest is the text.
    constexpr int32_t kTypes[] = {IT_WORD, IT_BOOKMARK, IT_PARAM, IT_PAUSE, IT_WAIT, IT_END, 0x40};
    if (size < 5) return "";
    size_t count = data[0] % 24, at = 1;
    // Together with the check above this keeps every fixed read below in bounds. With two items, 1
    // + 16 + 4 = 21 bytes are needed, and an input of exactly 21 has an empty text.
    if (size < at + count * 8 + 4) return "";
    // Slot 0 is the message item, the drawn items start at 1. The vector gets its full size here
    // because the next pointers set below point into it and a later growth would leave them
    // dangling.
    std::vector<OutputItem> items(count + 1);
    std::vector<uint8_t> outPos;
    for (size_t i = 1; i <= count; ++i, at += 8) {
        OutputItem &t = items[i];
        t.type = kTypes[data[at] % std::size(kTypes)];
        // Positions are raw bytes from 0 to 255 and may lie beyond a short text; lengths run from
        // 0 to 7.
        t.inPos = data[at + 1];
        outPos.push_back(data[at + 2]);
        t.inLen = t.outLen = data[at + 3] % 8;
        std::memcpy(&t.value, data + at + 4, 4);
    }
    std::sort(outPos.begin(), outPos.end());  // the module gives items in text order
    // Only the positions are reordered; types and values stay with their items. Positions 9 and 4
    // become 4 on item 1 and 9 on item 2.
    for (size_t i = 1; i <= count; ++i) items[i].outPos = outPos[i - 1];
    items[0].type = IT_MESSAGE;
    std::memcpy(&items[0].value, data + at, 4);
    // The low byte is replaced by a valid message class, a beep when the input byte is a multiple
    // of 8; the flags above it stay as drawn.
    items[0].value = (items[0].value & ~0xFFu) | (data[at] % 8 == 0 ? KV_CLASS_BEEP : KV_CLASS_TEXT);
    at += 4;
    for (size_t i = 0; i < count; ++i) items[i].next = &items[i + 1];
    Message message;
    message.text = data + at;
    message.length = std::min<size_t>(size - at, MSG_BUFFER_SIZE);
    message.items = items.data();
    VoiceState state;
    Utterance u;
    utterBuild(message, state, u);
    if (u.kind != UTTER_SPEECH) return "";
    size_t marking = 0;
    for (size_t i = 1; i <= count; ++i)
        marking += items[i].type == IT_BOOKMARK || items[i].type == IT_PAUSE || items[i].type == IT_WAIT;
    size_t cueMarks = 0;
    for (size_t c = 0; c < u.cues.size(); ++c) {
        size_t item = u.cues[c].item;
        // Item 0 is the message itself, so a cue may name only 1 to count. This check also guards
        // the indexing of items below.
        if (item == 0 || item > count) return "a cue names no item of the message";
        // Strictly rising numbers also rule out two cues for one item.
        if (c > 0 && item <= u.cues[c - 1].item) return "the cues are not in item order";
        int32_t type = items[item].type;
        if (type != IT_BOOKMARK && type != IT_PAUSE && type != IT_WAIT && type != IT_PARAM)
            return "a cue for an item that makes none";
        // A parameter may have a cue but need not, so it stays out of the count.
        cueMarks += type != IT_PARAM;
    }
    // As no item has two cues and other types were refused above, equal counts prove that each
    // bookmark, pause and wait has its own.
    if (cueMarks != marking) return "a bookmark, pause or wait without its mark";
#ifdef KORAVEL_HOST_EXPAT
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) return "";
    MarkCheck check;
    XML_SetUserData(parser, &check);
    XML_SetStartElementHandler(parser, onMark);
    // The markup is a fragment, and XML needs a single root element. XML_TRUE marks the document
    // as complete, so an element left open is an error too.
    std::string document = "<speak>" + u.markup + "</speak>";
    bool wellFormed = XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
    // The error code lives in the parser and must be read before the parser is freed.
    std::string why = wellFormed ? "" : XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    if (!wellFormed) return "the markup is not well-formed XML: " + why;
    if (check.names.size() != u.cues.size()) return "the markup's marks are not the cues";
    // Marks are named by cue index, "0", "1" and so on, which is how a mark leads back to its
    // entry in u.cues.
    for (size_t c = 0; c < check.names.size(); ++c)
        if (check.names[c] != std::to_string(c)) return "mark " + std::to_string(c) + " is named " + check.names[c];
#endif
    return "";
}

// Byte 0 chooses the encoding by its low bit; the rest is the dictionary file. A refusal must name
// a line, and an accepted file must answer for each entry it holds.
std::string dictRun(const uint8_t *data, size_t size) {
    if (size < 1) return "";
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::FILE *file = streamOf(text);
    if (!file) return "";
    Dictionary dict;
    std::string error;
    int status = dictRead(dict, file, "d", (data[0] & 1) ? InputEncoding::Cp1252 : InputEncoding::Utf8, error);
    std::fclose(file);
    // The added 1 counts a last line without a newline: "a\nb" has one newline and two lines.
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (status != 0) {
        unsigned long line = 0;
        char rest = 0;
        // The %c demands at least one character after the second colon, so "d:3:" alone gives one
        // conversion and is reported.
        if (std::sscanf(error.c_str(), "d:%lu:%c", &line, &rest) != 2 || line < 1 || line > lines)
            return "a refusal that names no line of the file: " + error.substr(0, 80);
        return "";
    }
    if (dict.entries.size() > lines) return "more entries than lines";
    for (const auto &entry : dict.entries) {
        char out[1025];
        int32_t length = 0;
        if (entry.first.size() > kMaxToken || entry.second.size() > kMaxReplacement) return "an entry over the limits";
        if (dictLookup(dict, entry.first.c_str(), out, &length) != 1) return "an entry that its lookup misses";
        // The first byte is left out, so a lookup may answer with a different one there; the
        // length and the rest must match. The length > 1 test keeps the subtraction from wrapping
        // round at length 0.
        if (static_cast<size_t>(length) != entry.second.size() ||
            (length > 1 && std::memcmp(out + 1, entry.second.data() + 1, static_cast<size_t>(length) - 1) != 0))
            return "a lookup that answers another replacement";
    }
    return "";
}

}  // namespace

// The names are indexed by the enum's value, so a new target needs its name at the matching place.
// FUZZ_HOST_TARGETS itself is past the end.
const char *fuzzHostName(FuzzHostTarget target) {
    static const char *const kNames[FUZZ_HOST_TARGETS] = {"bestfit", "ssml", "markup", "dict"};
    return kNames[target];
}

// Puts a FIFO at the canary path unless something is there already. An ordinary open of a FIFO for
// reading blocks until a writer comes, so a run that opened the path would stall instead of
// passing unnoticed.
void fuzzHostCanary() {
#ifndef _WIN32
    struct stat info;
    if (stat(FUZZ_CANARY, &info) != 0) mkfifo(FUZZ_CANARY, 0600);
#endif
}

// Returns an empty string when the checks held, and also when the input is too short for its
// target or a stream could not be made.
std::string fuzzHostRun(FuzzHostTarget target, const uint8_t *data, size_t size) {
    switch (target) {
    case FUZZ_BESTFIT: return bestFitRun(data, size);
    case FUZZ_SSML: return ssmlRun(data, size);
    case FUZZ_MARKUP: return markupRun(data, size);
    case FUZZ_DICT: return dictRun(data, size);
    default: return "no such target";
    }
}
