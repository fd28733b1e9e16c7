// ssml.cc - SSML elements to embedded commands, over expat.
#include "tools/koravel-host/ssml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>

#include "tools/koravel-host/guard.h"

#ifdef KORAVEL_HOST_EXPAT
#include <expat.h>
#endif

namespace khost {

// Takes the union of the source spans behind inLen bytes of converted text from inPos. A length
// that runs past the end is cut to the bytes there are, while an empty range or a start past the
// end gives false and leaves start and end untouched.
bool ssmlSourceSpan(const SsmlDocument &doc, uint32_t inPos, uint32_t inLen, uint64_t &start, uint64_t &end) {
    if (inLen == 0 || inPos >= doc.spans.size()) return false;
    // The sum is formed in size_t, so that where size_t is wider than 32 bits a large inPos plus
    // inLen cannot wrap round before it is cut.
    size_t last = std::min<size_t>(doc.spans.size(), size_t{inPos} + inLen);
    start = doc.spans[inPos].start;
    end = doc.spans[inPos].end;
    // Takes minimum and maximum over the whole range instead of the first start and last end, so
    // the result does not depend on the spans being in source order.
    for (size_t i = inPos; i < last; ++i) {
        start = std::min(start, doc.spans[i].start);
        end = std::max(end, doc.spans[i].end);
    }
    return true;
}

#ifndef KORAVEL_HOST_EXPAT

SsmlStatus ssmlConvert(const std::string &, bool, SsmlDocument &, std::string &error) {
    error = "this build of koravel-host reads no SSML (built without expat)";
    return SSML_INVALID;
}

bool ssmlAvailable() { return false; }
const char *ssmlParser() { return "none"; }

#else

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kDefaultLevel = 5;  // rate, pitch and volume before any <prosody>

enum Element {
    EL_SPEAK, EL_P, EL_S, EL_BREAK, EL_PROSODY, EL_MARK, EL_SAY_AS, EL_VOICE, EL_SUB, EL_PHONEME,
    EL_AUDIO, EL_SILENT, EL_UNKNOWN
};

struct ElementName {
    const char *name;
    Element element;
};
// Long and short names share one Element, so "paragraph" behaves as "p". A name absent here
// becomes EL_UNKNOWN, whose content is still read; EL_SILENT entries have their content dropped.
constexpr ElementName kElements[] = {
    {"speak", EL_SPEAK},    {"p", EL_P},          {"paragraph", EL_P},      {"s", EL_S},
    {"sentence", EL_S},     {"break", EL_BREAK},  {"prosody", EL_PROSODY},  {"mark", EL_MARK},
    {"say-as", EL_SAY_AS},  {"voice", EL_VOICE},  {"sub", EL_SUB},          {"phoneme", EL_PHONEME},
    {"audio", EL_AUDIO},    {"desc", EL_SILENT},  {"meta", EL_SILENT},      {"metadata", EL_SILENT},
    {"lexicon", EL_SILENT},
};

enum Setting { SET_RATE, SET_PITCH, SET_VOLUME, SET_COUNT };
// Indexed by Setting, as are level, restore and the attribute names in startProsody; the order
// must agree in each of them.
constexpr const char *kSettingKeyword[SET_COUNT] = {"RATE", "PIT", "VOL"};

// What an open element must undo at its end tag.
struct Open {
    Element element;
    int restore[SET_COUNT] = {-1, -1, -1};  // prosody: the levels to set back, -1 none
    bool spelled = false;                   // say-as: spelling was turned on here
    int sayAs = 0;                          // say-as: a SayAs whose content is rewritten at the end tag
    size_t sayFrom = 0;                     // say-as: where its content starts in the text
    bool voiced = false;                    // voice: the speaker was changed here
    char oldGender = 0;                     // voice: the speaker before, 0 none
    int oldVariant = 0;
    bool silent = false;                    // its content is not read
};

struct Converter {
    XML_Parser parser = nullptr;
    const std::string *source = nullptr;
    SsmlDocument *doc = nullptr;
    bool collecting = true;                  // first pass: only the numeric mark names
    std::set<uint32_t> numbers;              // bookmark numbers named by numeric marks
    std::map<std::string, uint32_t> named;   // named marks and their numbers
    uint32_t nextNumber = 1;                 // next number to try for a named mark
    std::vector<Open> open;                  // the elements open now
    int silent = 0;                          // open elements whose content is not read
    int level[SET_COUNT] = {kDefaultLevel, kDefaultLevel, kDefaultLevel};
    int spelling = 0;                        // open spelled regions
    char gender = 0;                         // current speaker, 0 none
    int variant = 0;
    bool spacePending = false;               // whitespace seen and not yet written
    bool boundary = false;                   // a break or mark follows a character that is no blank
    bool voiceReset = false;                 // the outermost <voice> ended: the default voice is due
    BfSpan spaceSpan{0, 0};                  // where it stood
    uint64_t cursor = 0, cursorLine = 1, cursorColumn = 0;  // line and column at byte cursor
    std::set<std::string> warned;            // warnings already given, by kind and value
    std::map<std::string, unsigned> shown;   // warnings shown, by kind
    std::map<std::string, uint64_t> hidden;  // further warnings counted, by kind
    std::string error;                       // why the conversion stopped
};

uint64_t eventStart(Converter &c) { return static_cast<uint64_t>(XML_GetCurrentByteIndex(c.parser)); }

BfSpan eventSpan(Converter &c) {
    uint64_t start = eventStart(c);
    return {start, start + static_cast<uint64_t>(XML_GetCurrentByteCount(c.parser))};
}

// Line and column (1-based, in characters) of source byte offset; offsets
// only grow during a pass.
void where(Converter &c, uint64_t offset, uint64_t &line, uint64_t &column) {
    const std::string &s = *c.source;
    // Continues from where the last call stopped, which keeps the line count linear over the
    // document. An offset behind the cursor does not move it back; the answer is then the cursor's
    // current place.
    for (; c.cursor < offset && c.cursor < s.size(); ++c.cursor) {
        uint8_t b = static_cast<uint8_t>(s[c.cursor]);
        if (b == '\n') {
            ++c.cursorLine;
            c.cursorColumn = 0;
        } else if ((b & 0xC0) != 0x80) {
            ++c.cursorColumn;
        }
    }
    line = c.cursorLine;
    column = c.cursorColumn + 1;
}

std::string here(Converter &c) {
    uint64_t line, column;
    where(c, eventStart(c), line, column);
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// Warns once per kind and value (value as guardShown shows it), and only
// GUARD_REPEATS times per kind: the others are counted (warningsEnd).
void warnOnce(Converter &c, const std::string &kind, const std::string &value, const std::string &text) {
    if (c.collecting) return;
    std::string subject = kind + '\0' + value;
    if (c.warned.count(subject)) return;
    unsigned &shown = c.shown[kind];
    if (shown >= GUARD_REPEATS) {
        ++c.hidden[kind];
        return;
    }
    ++shown;
    c.warned.insert(subject);
    c.doc->warnings.push_back(here(c) + text);
}

void warningsEnd(Converter &c) {
    for (const auto &kind : c.hidden)
        c.doc->warnings.push_back(std::to_string(kind.second) + " more warnings about " + kind.first + " not shown");
}

void stop(Converter &c, const std::string &text) {
    // Keeps the first error, the one nearest the cause. Expat may still deliver a callback or so
    // after the stop, and those must not replace it; putText also looks at the error to end its
    // loop.
    if (c.error.empty()) c.error = text;
    XML_StopParser(c.parser, XML_FALSE);
}

// Writes out what the best fit holds, so that the text's last byte is known:
// nothing composes or joins a run across an element or a blank.
void endText(Converter &c) {
    if (bfBreak(c.doc->bestFit) != BF_OK) stop(c, c.doc->bestFit.error);
}

// Appends bytes that are no text (commands, breaks), ending any run first.
void writeRaw(Converter &c, const std::string &bytes, BfSpan span) {
    // Held text has to reach doc->text before these bytes, or a command would land ahead of the
    // words it follows. The insert below adds one span per byte, keeping spans the same length as
    // text.
    endText(c);
    c.doc->text += bytes;
    c.doc->spans.insert(c.doc->spans.end(), bytes.size(), span);
}

// Writes the whitespace seen before a command as one space ahead of it, so
// that the command belongs to the words after it.
void writeSpace(Converter &c) {
    if (!c.spacePending) return;
    c.spacePending = false;
    const std::string &t = c.doc->text;
    // Reading the tail is valid here because putCodePoint ended the run when the blank became
    // pending. Empty text counts as a line start, so the output never opens with this space.
    uint8_t last = t.empty() ? '\n' : static_cast<uint8_t>(t.back());
    if (last != ' ' && last != '\n') writeRaw(c, " ", c.spaceSpan);
    c.doc->bestFit.last = ' ';  // what a run after it stands beside
}

void command(Converter &c, const std::string &body, BfSpan span);

// Whether the text written last is a character that is no blank, with no
// whitespace seen after it.
bool followsText(Converter &c) {
    endText(c);
    int last = c.doc->bestFit.last;
    return !c.spacePending && last >= 0 && last != ' ' && last != '\n';
}

// After the outermost <voice>: no speaker command names the default voice,
// so a reset gives it back, and the prosody in force is set again. Made
// before the next text or command, so that a paragraph or another <voice>
// after the end tag needs none.
void defaultVoice(Converter &c, BfSpan span) {
    if (!c.voiceReset) return;
    c.voiceReset = false;
    command(c, "RST", span);
    for (int s = 0; s < SET_COUNT; ++s)
        if (c.level[s] != kDefaultLevel)
            command(c, std::string(kSettingKeyword[s]) + "=" + std::to_string(c.level[s]), span);
}

void command(Converter &c, const std::string &body, BfSpan span) {
    defaultVoice(c, span);
    writeSpace(c);
    writeRaw(c, std::string(1, static_cast<char>(kEsc)) + "\\" + body + "\\", span);
}

// Text: code points through the best fit, whitespace runs as one space.
void putCodePoint(Converter &c, uint32_t cp, BfSpan span) {
    if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r') {
        c.boundary = false;
        if (!c.spacePending) {
            endText(c);
            c.spaceSpan = span;
        }
        c.spacePending = true;
        return;
    }
    defaultVoice(c, span);
    if (c.boundary && !c.spacePending) {
        // A break or mark between two characters that are no blanks is a
        // word boundary: the module hears it as a blank after the command.
        c.spacePending = true;
        c.spaceSpan = span;
    }
    c.boundary = false;
    BfWhere at;
    where(c, span.start, at.line, at.column);
    at.start = span.start;
    at.end = span.end;
    if (c.spacePending) {
        c.spacePending = false;
        const std::string &t = c.doc->text;
        uint8_t last = t.empty() ? '\n' : static_cast<uint8_t>(t.back());
        if (last != ' ' && last != '\n') {
            BfWhere blank = at;
            blank.start = c.spaceSpan.start;
            blank.end = c.spaceSpan.end;
            bfPut(c.doc->bestFit, ' ', blank);
        }
    }
    if (bfPut(c.doc->bestFit, cp, at) != BF_OK) stop(c, c.doc->bestFit.error);
}

// Decodes UTF-8 text (expat hands it over well-formed) and puts each code
// point, span giving the source bytes: one to one when the text is as long
// as its source, the whole event otherwise (entity and character references).
void putText(Converter &c, const char *s, size_t n, BfSpan span) {
    // Plain text gets a span per character. For "&amp;" expat hands over one byte for five of
    // source, so the lengths differ and the character is given the whole reference as its span.
    bool exact = span.end - span.start == n;
    for (size_t i = 0; i < n && c.error.empty();) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        // The lead byte gives the sequence length k, and 0x7F >> k keeps its payload bits. For E2
        // 82 AC, k is 3: 0xE2 & 0x0F is 2, then 0x82, then 0x20AC.
        size_t k = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t cp = k == 1 ? b : b & (0x7F >> k);
        for (size_t j = 1; j < k && i + j < n; ++j) cp = (cp << 6) | (static_cast<uint8_t>(s[i + j]) & 0x3F);
        putCodePoint(c, cp, exact ? BfSpan{span.start + i, span.start + i + k} : span);
        i += k;
    }
}

void paragraphBreak(Converter &c, BfSpan span) {
    c.spacePending = false;
    c.boundary = false;
    endText(c);
    const std::string &t = c.doc->text;
    if (t.empty() || (t.size() >= 2 && t.compare(t.size() - 2, 2, "\n\n") == 0)) return;
    writeRaw(c, t.back() == '\n' ? "\n" : "\n\n", span);
    c.doc->bestFit.last = '\n';
}

void sentenceEnd(Converter &c, BfSpan span) {
    c.spacePending = false;
    c.boundary = false;
    endText(c);
    const std::string &t = c.doc->text;
    if (t.empty() || (t.size() >= 2 && t.compare(t.size() - 2, 2, "\x1B" "E") == 0)) return;
    writeRaw(c, std::string(1, static_cast<char>(kEsc)) + "E", span);
}

// <say-as> values whose content is rewritten into the form the module's
// verbalisation reads that way.
enum SayAs { SAY_AS_TEXT = 0, SAY_AS_ORDINAL, SAY_AS_TELEPHONE, SAY_AS_TIME };

bool isDigitByte(char b) { return b >= '0' && b <= '9'; }

// The content text as the module should get it, or itself when it is not
// in a form this value knows: ordinals take their ending ("3" -> "3e",
// "1" -> "1er"), telephone numbers are grouped in pairs ("0123456789" ->
// "01 23 45 67 89"), times take "h" ("14:30" -> "14 h 30", "8:00" -> "8 h").
std::string sayAsForm(int kind, const std::string &t) {
    size_t a = 0, b = t.size();
    while (a < b && t[a] == ' ') ++a;
    while (b > a && t[b - 1] == ' ') --b;
    std::string core = t.substr(a, b - a);
    if (core.empty()) return t;
    switch (kind) {
    case SAY_AS_ORDINAL:
        if (!std::all_of(core.begin(), core.end(), isDigitByte)) return t;
        return t.substr(0, a) + core + (core == "1" ? "er" : "e") + t.substr(b);
    case SAY_AS_TELEPHONE: {
        std::string digits;
        for (char ch : core) {
            if (isDigitByte(ch)) digits += ch;
            else if (ch != ' ' && ch != '.' && ch != '-' && ch != static_cast<char>(0xA0)) return t;
        }
        if (digits.size() < 4 || digits.size() % 2) return t;
        std::string paired;
        for (size_t i = 0; i < digits.size(); i += 2) paired += (i ? " " : "") + digits.substr(i, 2);
        return t.substr(0, a) + paired + t.substr(b);
    }
    case SAY_AS_TIME: {
        size_t colon = core.find_first_of(":h");
        if (colon == 0 || colon == std::string::npos || colon > 2) return t;
        std::string hours = core.substr(0, colon), rest = core.substr(colon + 1);
        if (rest.size() > 3 && rest[2] == ':') rest.resize(2);  // seconds left out
        if (!std::all_of(hours.begin(), hours.end(), isDigitByte) || rest.size() != 2 ||
            !std::all_of(rest.begin(), rest.end(), isDigitByte))
            return t;
        return t.substr(0, a) + hours + " h" + (rest == "00" ? "" : " " + rest) + t.substr(b);
    }
    default: return t;
    }
}

const char *attribute(const XML_Char **atts, const char *name) {
    // Expat passes names and values alternately, closed by a null pointer, hence the step of two.
    for (size_t i = 0; atts[i]; i += 2)
        if (std::strcmp(atts[i], name) == 0) return atts[i + 1];
    return nullptr;
}

// A number with an optional sign and unit: "+10%", "-2st", "1.5s", "80".
struct Quantity {
    int sign = 0;       // +1, -1, or 0 when none was written
    double value = 0;   // the magnitude
    std::string unit;   // what follows the number
};

bool parseQuantity(const char *text, Quantity &q) {
    const char *p = text;
    while (*p == ' ') ++p;
    if (*p == '+' || *p == '-') q.sign = *p++ == '+' ? 1 : -1;
    bool digits = false, fraction = false;
    double v = 0, scale = 1;
    int fractionDigits = 0;  // past 15 they change nothing
    for (; (*p >= '0' && *p <= '9') || (*p == '.' && !fraction); ++p) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        digits = true;
        if (fraction) {
            if (++fractionDigits <= 15) scale /= 10, v += (*p - '0') * scale;
        } else {
            v = v * 10 + (*p - '0');
        }
        if (v > 1e12) v = 1e12;  // past any limit: saturated
    }
    if (!digits) return false;
    q.value = v;
    q.unit = p;
    while (!q.unit.empty() && q.unit.back() == ' ') q.unit.pop_back();
    return true;
}

int clampLevel(double level) {
    return level < 1 ? 1 : level > 9 ? 9 : static_cast<int>(std::lround(level));
}

// A speed or a loudness as a factor of the default and back: 50% is 1,
// 100% is 5, 150% is 9.
double factorOf(int level) { return 1 + (level - kDefaultLevel) / 8.0; }
int levelOfFactor(double factor) { return clampLevel(kDefaultLevel + 8 * (factor - 1)); }

struct Keyword {
    const char *word;
    int level;
};
constexpr Keyword kRateWords[] = {{"x-slow", 1}, {"slow", 3}, {"medium", 5}, {"fast", 7}, {"x-fast", 9}, {"default", 5}};
constexpr Keyword kPitchWords[] = {{"x-low", 1}, {"low", 3}, {"medium", 5}, {"high", 7}, {"x-high", 9}, {"default", 5}};
constexpr Keyword kVolumeWords[] = {{"silent", 1}, {"x-soft", 2}, {"soft", 4}, {"medium", 5},
                                    {"loud", 7},   {"x-loud", 9}, {"default", 5}};

// The level a prosody value gives, from the current one; -1 when the value
// is not understood.
int prosodyLevel(Setting setting, const char *value, int current) {
    const Keyword *words = setting == SET_RATE ? kRateWords : setting == SET_PITCH ? kPitchWords : kVolumeWords;
    // The pitch table is walked with the rate table's size, so those two must keep the same number
    // of entries.
    size_t count = setting == SET_VOLUME ? std::size(kVolumeWords) : std::size(kRateWords);
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(value, words[i].word) == 0) return words[i].level;
    Quantity q;
    if (!parseQuantity(value, q)) return -1;
    double signedValue = q.sign < 0 ? -q.value : q.value;
    // A signed percentage scales the factor of the current level: "+10%" at level 7 is 1.25 * 1.1
    // = 1.375, which is level 8. An unsigned one ignores the current level, so "100%" is 5
    // wherever it stands.
    if (q.unit == "%")  // relative when signed, a factor of the default when not
        return q.sign ? levelOfFactor(factorOf(current) * (1 + signedValue / 100)) : levelOfFactor(q.value / 100);
    switch (setting) {
    case SET_RATE:
        if (q.unit.empty() && !q.sign) return levelOfFactor(q.value);  // a factor: "1.5"
        return -1;
    case SET_PITCH:
        // "+4st" at level 5 gives 7. The sign is required here, while Hz is also taken without one
        // as an absolute pitch: "160Hz" is 5 + 40 / 20 = 7.
        if (q.unit == "st" && q.sign) return clampLevel(current + signedValue / 2);  // a level per 2 semitones
        if (q.unit == "Hz" && q.sign) return clampLevel(current + signedValue / 20);  // a level per 20 Hz
        if (q.unit == "Hz") return clampLevel(kDefaultLevel + (q.value - 120) / 20);  // 120 Hz is the default
        return -1;
    case SET_VOLUME:
        if (q.unit == "dB") return clampLevel(current + signedValue / 3);           // a level per 3 dB
        // A signed bare number moves the current level, so "+25" adds 2. An unsigned one is a
        // place on the 0 to 100 scale: "0" is level 1, "50" is 5 and "100" is 9.
        if (q.unit.empty() && q.sign) return clampLevel(current + signedValue * 8 / 100);
        if (q.unit.empty() && q.value <= 100) return clampLevel(1 + q.value * 8 / 100);  // 0 to 100
        return -1;
    default:
        return -1;
    }
}

constexpr long kLongestBreak = 10000000;  // ms: the longest pause the module takes

// A break's length in milliseconds, 0 for none, -1 when not understood,
// kLongestBreak + 1 when longer than kLongestBreak.
long breakMilliseconds(const XML_Char **atts) {
    if (const char *time = attribute(atts, "time")) {
        Quantity q;
        if (parseQuantity(time, q) && !q.sign && (q.unit == "ms" || q.unit == "s")) {
            double ms = q.unit == "s" ? q.value * 1000 : q.value;
            return ms > kLongestBreak ? kLongestBreak + 1 : std::lround(ms);
        }
        return -1;
    }
    const char *strength = attribute(atts, "strength");
    if (!strength) return 500;
    constexpr Keyword kStrengths[] = {{"none", 0},     {"x-weak", 100},  {"weak", 250},
                                      {"medium", 500}, {"strong", 750},  {"x-strong", 1000}};
    for (const Keyword &k : kStrengths)
        if (std::strcmp(strength, k.word) == 0) return k.level;
    return -1;
}

bool numericName(const char *name, uint32_t &value) {
    uint64_t v = 0;
    if (!*name) return false;
    for (const char *p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so v stays far from the 64-bit limit however long the name is.
        // A digit string too large for 32 bits is not numeric and is handled as an ordinary name;
        // "007" and "7" give the same number.
        if (v > 0xFFFFFFFFu) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

void startMark(Converter &c, const XML_Char **atts) {
    const char *name = attribute(atts, "name");
    uint32_t number;
    if (c.collecting) {
        if (name && numericName(name, number)) c.numbers.insert(number);
        return;
    }
    if (!name) {
        warnOnce(c, "<mark>", "", "<mark> without a name is left out");
        return;
    }
    if (!numericName(name, number)) {
        auto found = c.named.find(name);
        if (found != c.named.end()) {
            number = found->second;
        } else {
            while (c.numbers.count(c.nextNumber)) ++c.nextNumber;
            number = c.nextNumber++;
            c.numbers.insert(number);
            c.named.emplace(name, number);
            c.doc->markNames[number] = name;
        }
    }
    command(c, "MRK=" + std::to_string(number), eventSpan(c));
}

void startProsody(Converter &c, const XML_Char **atts, Open &o) {
    constexpr const char *kNames[SET_COUNT] = {"rate", "pitch", "volume"};
    defaultVoice(c, eventSpan(c));
    for (int s = 0; s < SET_COUNT; ++s) {
        const char *value = attribute(atts, kNames[s]);
        if (!value) continue;
        int level = prosodyLevel(static_cast<Setting>(s), value, c.level[s]);
        if (level < 0) {
            std::string shown = guardShown(value);
            warnOnce(c, "<prosody>", kNames[s] + shown,
                     std::string("<prosody ") + kNames[s] + "=\"" + shown + "\" is not understood; left out");
            continue;
        }
        o.restore[s] = c.level[s];
        c.level[s] = level;
        command(c, std::string(kSettingKeyword[s]) + "=" + std::to_string(level), eventSpan(c));
    }
}

void startVoice(Converter &c, const XML_Char **atts, Open &o) {
    const char *gender = attribute(atts, "gender");
    const char *variant = attribute(atts, "variant");
    char g = c.gender ? c.gender : 'F';
    if (gender && std::strcmp(gender, "male") == 0) g = 'M';
    else if (gender && std::strcmp(gender, "female") == 0) g = 'F';
    else if (gender)
        warnOnce(c, "<voice>", "gender", "<voice gender=\"" + guardShown(gender) +
                                             "\"> is neither male nor female: the speaker's gender is kept");
    int v = 1;
    Quantity q;
    if (variant && parseQuantity(variant, q) && !q.sign && q.unit.empty()) v = clampLevel(q.value);
    if (!gender && !variant) {
        warnOnce(c, "<voice>", "", "<voice> without gender or variant keeps the speaker");
        return;
    }
    o.voiced = true;
    c.voiceReset = false;  // this speaker replaces the default voice that was due
    o.oldGender = c.gender;
    o.oldVariant = c.variant;
    c.gender = g;
    c.variant = v;
    command(c, std::string("SPK=") + g + std::to_string(v), eventSpan(c));
}

void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **atts) {
    Converter &c = *static_cast<Converter *>(data);
    Element element = EL_UNKNOWN;
    for (const ElementName &e : kElements)
        if (std::strcmp(name, e.name) == 0) element = e.element;
    Open o;
    o.element = element;
    if (c.collecting) {
        if (element == EL_MARK) startMark(c, atts);
        c.open.push_back(o);
        return;
    }
    if (c.silent) {
        ++c.silent;
        o.silent = true;
        c.open.push_back(o);
        return;
    }
    BfSpan span = eventSpan(c);
    switch (element) {
    case EL_SPEAK:
    case EL_AUDIO:
        break;
    case EL_P:
        paragraphBreak(c, span);
        break;
    case EL_S:
        sentenceEnd(c, span);
        break;
    case EL_BREAK: {
        long ms = breakMilliseconds(atts);
        if (ms < 0) warnOnce(c, "<break>", "", "<break> with a time or strength not understood: a medium pause");
        if (ms > kLongestBreak) {
            warnOnce(c, "<break>", "long", "<break time=\"" + guardShown(attribute(atts, "time")) +
                                               "\"> is longer than the longest pause: " +
                                               std::to_string(kLongestBreak) + " ms");
            ms = kLongestBreak;
        }
        if (ms != 0) {
            bool glued = followsText(c);
            command(c, "PAU=" + std::to_string(ms < 0 ? 500 : ms), span);
            c.boundary = glued;
        }
        break;
    }
    case EL_PROSODY:
        startProsody(c, atts, o);
        break;
    case EL_MARK: {
        bool glued = followsText(c);
        size_t before = c.doc->text.size();
        startMark(c, atts);
        if (c.doc->text.size() != before) c.boundary = glued;
        break;
    }
    case EL_SAY_AS: {
        const char *as = attribute(atts, "interpret-as");
        std::string value = as ? as : "";
        if (value == "characters" || value == "spell-out" || value == "digits") {
            if (c.spelling++ == 0) command(c, "SPELL=ON", span);
            o.spelled = true;
        } else if (value == "ordinal" || value == "telephone" || value == "time") {
            endText(c);
            o.sayAs = value == "ordinal" ? SAY_AS_ORDINAL : value == "telephone" ? SAY_AS_TELEPHONE : SAY_AS_TIME;
            o.sayFrom = c.doc->text.size();
        } else if (value == "cardinal" || value == "date" || value == "currency") {
            // read as written: the module's verbalisation says them so
        } else {
            std::string kind = guardShown(as ? as : "");
            warnOnce(c, "<say-as>", kind, "<say-as interpret-as=\"" + kind + "\"> is read as written");
        }
        break;
    }
    case EL_VOICE:
        startVoice(c, atts, o);
        break;
    case EL_SUB:
        if (const char *alias = attribute(atts, "alias")) putText(c, alias, std::strlen(alias), span);
        o.silent = true;
        break;
    case EL_PHONEME:
        if (const char *ph = attribute(atts, "ph")) {
            // The value ends at the command's closing backslash: no backslash
            // or control byte may stand in it.
            defaultVoice(c, span);
            writeSpace(c);
            writeRaw(c, std::string(1, static_cast<char>(kEsc)) + "\\PRN=", span);
            size_t from = c.doc->text.size();
            putText(c, ph, std::strlen(ph), span);
            endText(c);
            std::string &t = c.doc->text;
            size_t to = from;
            for (size_t i = from; i < t.size(); ++i)
                if (t[i] != '\\' && static_cast<uint8_t>(t[i]) >= 0x20) t[to] = t[i], c.doc->spans[to++] = span;
            t.resize(to);
            c.doc->spans.resize(to);
            writeRaw(c, "\\", span);
        }
        break;
    case EL_SILENT:
        o.silent = true;
        break;
    case EL_UNKNOWN:
        warnOnce(c, "unknown elements", guardShown(name),
                 "unknown element <" + guardShown(name) + ">: its content is read");
        break;
    }
    if (o.silent) ++c.silent;
    c.open.push_back(o);
}

void XMLCALL onEnd(void *data, const XML_Char *) {
    Converter &c = *static_cast<Converter *>(data);
    Open o = c.open.back();
    c.open.pop_back();
    if (o.silent) --c.silent;
    if (c.collecting || c.silent) return;
    BfSpan span = eventSpan(c);
    switch (o.element) {
    case EL_P:
        paragraphBreak(c, span);
        break;
    case EL_S:
        sentenceEnd(c, span);
        break;
    case EL_PROSODY:
        for (int s = SET_COUNT - 1; s >= 0; --s) {
            if (o.restore[s] < 0) continue;
            if (o.restore[s] != c.level[s])
                command(c, std::string(kSettingKeyword[s]) + "=" + std::to_string(o.restore[s]), span);
            c.level[s] = o.restore[s];
        }
        break;
    case EL_SAY_AS:
        if (o.spelled && --c.spelling == 0) command(c, "SPELL=OFF", span);
        if (o.sayAs) {
            endText(c);
            std::string &t = c.doc->text;
            if (o.sayFrom < t.size()) {
                std::string was = t.substr(o.sayFrom), form = sayAsForm(o.sayAs, was);
                if (form != was) {
                    // The new bytes come from the content's bytes as a whole.
                    BfSpan whole{c.doc->spans[o.sayFrom].start, c.doc->spans.back().end};
                    t.replace(o.sayFrom, std::string::npos, form);
                    c.doc->spans.resize(o.sayFrom);
                    c.doc->spans.insert(c.doc->spans.end(), form.size(), whole);
                }
            }
        }
        break;
    case EL_VOICE:
        if (o.voiced) {
            if (o.oldGender && (o.oldGender != c.gender || o.oldVariant != c.variant))
                command(c, std::string("SPK=") + o.oldGender + std::to_string(o.oldVariant), span);
            else if (!o.oldGender)
                c.voiceReset = true;  // given back before what follows, if anything does
            c.gender = o.oldGender;
            c.variant = o.oldVariant;
        }
        break;
    default:
        break;
    }
}

// Expat may deliver one stretch of text in several calls. Pending blanks and the best fit's run
// live in the converter and document, so such a split does not show in the result.
void XMLCALL onText(void *data, const XML_Char *s, int len) {
    Converter &c = *static_cast<Converter *>(data);
    if (c.collecting || c.silent) return;
    putText(c, s, static_cast<size_t>(len), eventSpan(c));
}

int XMLCALL onExternalEntity(XML_Parser parser, const XML_Char *, const XML_Char *, const XML_Char *systemId,
                             const XML_Char *) {
    // The handler's argument is the converter (XML_SetExternalEntityRefHandlerArg).
    Converter &c = *reinterpret_cast<Converter *>(parser);
    c.error = here(c) + "the document refers to an external entity" +
              (systemId ? " (\"" + guardShown(systemId) + "\")" : std::string()) +
              ", which is never loaded";
    return XML_STATUS_ERROR;
}

void XMLCALL onSkippedEntity(void *data, const XML_Char *name, int) {
    Converter &c = *static_cast<Converter *>(data);
    stop(c, here(c) + "the entity '" + guardShown(name) + "' is not defined in the document (external definitions are never loaded)");
}

SsmlStatus pass(Converter &c, const std::string &source, std::string &error) {
    c.parser = XML_ParserCreate(nullptr);  // UTF-8 unless the document declares another encoding
    if (!c.parser) {
        error = "out of memory";
        return SSML_INVALID;
    }
    XML_SetUserData(c.parser, &c);
    XML_SetElementHandler(c.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(c.parser, onText);
    XML_SetParamEntityParsing(c.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(c.parser, onExternalEntity);
    XML_SetExternalEntityRefHandlerArg(c.parser, &c);
    XML_SetSkippedEntityHandler(c.parser, onSkippedEntity);
    c.cursor = 0;
    c.cursorLine = 1;
    c.cursorColumn = 0;
    SsmlStatus status = SSML_OK;
    if (source.size() > 0x7FFFFFFF ||
        XML_Parse(c.parser, source.data(), static_cast<int>(source.size()), XML_TRUE) != XML_STATUS_OK) {
        if (c.error.empty())
            c.error = "line " + std::to_string(XML_GetCurrentLineNumber(c.parser)) + ", column " +
                      std::to_string(XML_GetCurrentColumnNumber(c.parser) + 1) + ": " +
                      XML_ErrorString(XML_GetErrorCode(c.parser));
        error = c.error;
        status = SSML_INVALID;
    }
    XML_ParserFree(c.parser);
    c.parser = nullptr;
    return status;
}

}  // namespace

SsmlStatus ssmlConvert(const std::string &source, bool strict, SsmlDocument &doc, std::string &error) {
    doc.text.clear();
    doc.spans.clear();
    doc.markNames.clear();
    doc.warnings.clear();
    doc.sourceSize = source.size();
    bfInit(doc.bestFit, &doc.text, &doc.spans, strict);
    Converter c;
    c.source = &source;
    c.doc = &doc;
    SsmlStatus status = pass(c, source, error);
    if (status == SSML_OK) {
        c.collecting = false;
        c.open.clear();
        status = pass(c, source, error);
    }
    warningsEnd(c);
    if (status == SSML_OK && bfBreak(doc.bestFit) != BF_OK) {
        error = doc.bestFit.error;
        status = SSML_INVALID;
    }
    bfFree(doc.bestFit);
    return status;
}

bool ssmlAvailable() { return true; }

const char *ssmlParser() { return XML_ExpatVersion(); }

#endif

}  // namespace khost
