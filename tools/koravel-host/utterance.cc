// utterance.cc - a message's text and items as markup for the synthesiser.
#include "tools/koravel-host/utterance.h"

#include <cstdio>

#include "tools/koravel-host/capitals.h"
#include "tools/koravel-host/charset.h"

namespace khost {
namespace {

// Turns one message into SSML for the synthesiser, with lists that tie its marks and words back to
// the message's items. utterBuild settles beeps, tones, resets and other messages without speech
// first, then walks the text byte by byte, handling the items due at a byte before the byte
// itself. Both go through one Writer, which appends to the markup, counts characters and holds
// back a <prosody> tag until a character needs it. The caller's VoiceState is changed on the way,
// so messages must be built in the order they are spoken.
constexpr uint64_t kWaitUnitMs = 200;   // a wait of n is n times this much silence
constexpr uint64_t kParagraphMs = 400;  // a paragraph end's silence after the sentence pause

// The 1-9 settings; index 0 is unused, 5 is the synthesiser's normal.
constexpr int kRatePercent[10] = {0, 50, 60, 70, 85, 100, 120, 140, 165, 200};
constexpr int kPitchPercent[10] = {0, -40, -30, -20, -10, 0, 10, 20, 30, 40};
constexpr int kVolumePercent[10] = {0, 20, 35, 50, 70, 100, 120, 140, 170, 200};

// Separators of an address read out as words.
struct Spoken {
    uint32_t cp;
    const char *words;
};
constexpr Spoken kAddressWords[] = {
    {'@', "arobase"},       {'.', "point"},        {'/', "barre oblique"}, {':', "deux-points"},
    {'-', "tiret"},         {'_', "tiret bas"},    {'~', "tilde"},         {'?', "point d'interrogation"},
    {'=', "égal"},          {'&', "et commercial"}, {'#', "dièse"},        {'%', "pour cent"},
    {'+', "plus"},
};

// The symbols the host character set spells with capitals (the euro and
// degree signs become "EUR" and "DEG"), as the words they stand for.
struct Symbol {
    const char *spelled;
    const char *words;
};
constexpr Symbol kSymbolWords[] = {{"EUR", "euros"}, {"DEG", "degrés"}};

bool isAsciiLetter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// The symbol spelled at text[i], standing alone, or none.
const Symbol *symbolAt(const uint8_t *text, size_t length, size_t i) {
    // Only ASCII letters count as neighbours: "5EUR" matches after a digit, while "EURO" is
    // refused for the O that follows.
    if (i > 0 && isAsciiLetter(text[i - 1])) return nullptr;
    // The length test comes first because it keeps text[i + 1] to text[i + 3] inside the text;
    // with exactly three bytes left there is no following byte to look at.
    if (length - i < 3 || (length - i > 3 && isAsciiLetter(text[i + 3]))) return nullptr;
    for (const Symbol &sym : kSymbolWords)
        if (text[i] == sym.spelled[0] && text[i + 1] == sym.spelled[1] && text[i + 2] == sym.spelled[2]) return &sym;
    return nullptr;
}

// Keeps every table index in 1 to 9, so the unused entry 0 is not reached; a 0 becomes 1.
int clampSetting(int n) { return n < 1 ? 1 : n > 9 ? 9 : n; }

// A setting sent as the digit 0x30 + n, or (volume) as the number itself.
int settingOf(uint32_t raw) { return clampSetting(raw >= '0' && raw <= '9' ? static_cast<int>(raw - '0') : static_cast<int>(raw)); }

bool isClosingPunctuation(uint32_t cp) {
    return cp == '.' || cp == '?' || cp == '!' || cp == ':' || cp == ';' || cp == ',' || cp == 0x2026;
}

// Quotes, brackets and blanks after the punctuation that ends a clause.
bool isTrailer(uint32_t cp) {
    return cp == ' ' || cp == 0xAB || cp == 0xBB || cp == '"' || cp == '\'' || cp == ')' || cp == ']';
}

bool isDefaultProsody(const VoiceState &s) { return s.rate == 5 && s.pitch == 5 && s.volume == 5; }

// Writes the markup, counting its characters as the synthesiser's text
// positions do (every character of the string, markup included, from 1).
struct Writer {
    Writer(Utterance &utterance, VoiceState &settings) : u(utterance), state(settings), out(utterance.markup) {}

    Utterance &u;
    VoiceState &state;
    std::string &out;
    size_t chars = 0;             // characters written
    bool prosodyOpen = false;     // a <prosody> element is open
    bool spell = false;           // spelling is on
    bool address = false;         // inside an address
    bool pronAddress = false;     // address pronunciation is on
    bool dirty = true;            // the open elements no longer match the settings
    bool begun = false;           // a character was written
    bool hasText = false;         // a character other than a blank was written
    uint32_t lastSignificant = 0; // the last text character that is no trailer
    uint32_t lastChar = ' ';      // the last text character written
    // Marks written since the last character that is no blank, and what
    // the synthesiser needs before them once such a character follows.
    bool marked = false;          // there are such marks
    size_t markAt = 0;            // where in out the first of them begins
    bool markGlued = false;       // they follow a character that is no blank: a word ends there
    const char *markBreak = nullptr;  // they follow the end of a clause: its break
    std::vector<size_t> pendingWords;  // word items waiting for their first character

    void raw(const std::string &s) {
        out += s;
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so "é" adds two bytes to the markup
        // but one character.
        for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    }

    void closeElements() {
        if (prosodyOpen) raw("</prosody>");
        prosodyOpen = false;
    }

    void openElements() {
        if (!dirty) return;
        // The old element is closed before a new one opens. The elements never nest, so each
        // percentage applies to the normal voice and not to the previous setting.
        closeElements();
        if (!isDefaultProsody(state)) {
            char open[96];
            // Rate 7, pitch 4 and volume 5 give rate="140%" pitch="-10%" volume="100%". The plus
            // flag writes the sign that makes the pitch a relative change.
            std::snprintf(open, sizeof open, "<prosody rate=\"%d%%\" pitch=\"%+d%%\" volume=\"%d%%\">",
                          utterRatePercent(state.rate), utterPitchPercent(state.pitch),
                          utterVolumePercent(state.volume));
            raw(open);
            prosodyOpen = true;
        }
        dirty = false;
    }

    void text(uint32_t cp) {
        if (!begun) u.start = state;
        begun = true;
        openElements();
        if (marked) placeMarks(cp);
        for (size_t w : pendingWords) u.wordChars[w] = chars + 1;
        pendingWords.clear();
        lastChar = cp;
        if (cp != ' ') hasText = true;
        if (!isTrailer(cp)) lastSignificant = cp;
        if (cp == '<') raw("&lt;");
        else if (cp == '>') raw("&gt;");
        else if (cp == '&') raw("&amp;");
        else {
            std::string s;
            utf8Append(s, cp);
            raw(s);
        }
    }

    // Before the character cp that follows marks: the synthesiser passes
    // over a mark inside a word, so a mark between two characters that are
    // no blanks ends the word before it; nor does it report a mark right
    // after the end of a clause unless a break stands between them (the
    // break the punctuation makes anyway). At the end of the text it
    // reports them as they are.
    void placeMarks(uint32_t cp) {
        if (cp == ' ') {
            markGlued = false;
            return;
        }
        std::string before = markGlued ? " " : "";
        if (markBreak) before += markBreak;
        out.insert(markAt, before);
        chars += before.size();
        marked = false;
    }

    void words(const char *w, bool spaced = true) {
        if (spaced) text(' ');
        for (const char *p = w; *p;) {
            // The table is UTF-8: decode one code point.
            unsigned char c = static_cast<unsigned char>(*p);
            uint32_t cp = c;
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 more bytes.
            // For "é" (C3 A9), 0x03 shifted by 6 and joined with 0x29 gives 0xE9.
            if (more) cp = c & (0x3F >> more);
            ++p;
            for (int i = 0; i < more && *p; ++i, ++p) cp = (cp << 6) | (static_cast<unsigned char>(*p) & 0x3F);
            text(cp);
        }
        if (spaced) text(' ');
    }

    void character(uint32_t cp) {
        // "a@b" in an address becomes "a arobase b". Spelling takes precedence and leaves the
        // separators as they are.
        if ((address || pronAddress) && !spell) {
            for (const Spoken &s : kAddressWords)
                if (s.cp == cp) {
                    words(s.words);
                    return;
                }
        }
        text(cp);
    }

    void mark(UtterCueKind kind, size_t item, uint64_t silenceMs) {
        UtterCue cue;
        cue.item = item;
        cue.kind = kind;
        cue.silenceMs = silenceMs;
        if (!marked) {
            marked = true;
            markAt = out.size();
            markGlued = lastChar != ' ';
            markBreak = nullptr;
            if (hasText && lastSignificant != ',' && isClosingPunctuation(lastSignificant))
                markBreak = lastSignificant == ':' || lastSignificant == ';' ? "<break strength=\"medium\"/>"
                                                                          : "<break strength=\"strong\"/>";
        }
        raw("<mark name=\"" + std::to_string(u.cues.size()) + "\"/>");
        u.cues.push_back(cue);
    }

    void param(size_t index, uint32_t value) {
        // The low half is the parameter code, the high half its setting: 0x0037 there is the digit
        // '7' and gives 7.
        uint32_t code = value & 0xFFFF, setting = value >> 16;
        VoiceState before = state;
        switch (code) {
        case KV_PARAM_VOLUME: state.volume = settingOf(setting); break;
        case KV_PARAM_PITCH: state.pitch = settingOf(setting); break;
        case KV_PARAM_RATE:
        case KV_PARAM_SPEED: state.rate = settingOf(setting); break;
        case KV_PARAM_CHARACTER: state.character = setting <= 8 ? static_cast<int>(setting) : 0; break;
        default: break;
        }
        // The tag is only marked as outdated here, so several changes in a row give a single
        // <prosody>. The character is left out because the tag does not carry it.
        if (before.rate != state.rate || before.pitch != state.pitch || before.volume != state.volume) dirty = true;
        // Before any spoken text a change needs no mark.
        if (hasText) mark(CUE_PARAM, index, 0);
    }
};

}  // namespace

int utterRatePercent(int setting) { return kRatePercent[clampSetting(setting)]; }
int utterPitchPercent(int setting) { return kPitchPercent[clampSetting(setting)]; }
int utterVolumePercent(int setting) { return kVolumePercent[clampSetting(setting)]; }

std::string utterVoiceName(const VoiceState &s) {
    // Character voices first: they replace the speaker's variant.
    if (s.character == 3) return "fr+whisper";
    if (s.character == 5) return "fr+klatt";
    static const char *const kMale[10] = {"", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "michel"};
    static const char *const kFemale[10] = {"", "f1", "f2", "f3", "f4", "f5", "Annie", "belinda", "linda", "Andrea"};
    // A gender without a speaker number falls back to the first variant, "fr+m1" or "fr+f1".
    int n = clampSetting(s.speaker);
    if (s.gender == 1) return std::string("fr+") + kMale[n];
    if (s.gender == 2) return std::string("fr+") + kFemale[n];
    return "fr";
}

int utterPitchRange(int character) {
    switch (character) {
    case 1: return 30;   // calm
    case 2: return 0;    // monotone
    case 4: return 0;    // no prosody
    case 6: return 85;   // excited
    case 7: return 100;  // singing
    case 8: return 70;   // loud
    default: return 50;  // normal, whisper, computer
    }
}

const char *utterEnding(uint32_t endReason) {
    switch (endReason) {
    case KV_END_QUESTION: return "?";
    case KV_END_EXCLAMATION: return "!";
    case KV_END_ELLIPSIS: return "...";
    case KV_END_COLON: return ":";
    case KV_END_SEMICOLON: return ";";
    case KV_END_CUT_COMMA:
    case KV_END_CUT_BLANK:
    case KV_END_CUT_HARD: return ",";
    case KV_END_UNIT: return "";
    // Paragraph ends and reasons not listed above are closed like a full stop.
    default: return ".";
    }
}

void utterBuild(const Message &m, VoiceState &state, Utterance &u) {
    u = Utterance();
    uint32_t flags = messageFlags(m);
    int gender = static_cast<int>((flags >> 16) & 0xFF), number = static_cast<int>(flags >> 24);
    if (gender == 1 || gender == 2) {
        state.gender = gender;
        state.speaker = clampSetting(number);
    }
    uint32_t cls = flags & 0xFF, arg = (flags >> 8) & 0xFF;
    u.start = state;
    switch (cls) {
    case KV_CLASS_TEXT: u.kind = UTTER_SPEECH; break;
    case KV_CLASS_BEEP:
        u.kind = UTTER_BEEP;
        u.toneValue = arg >= '0' && arg <= '9' ? static_cast<int>(arg - '0') : 0;
        return;
    case KV_CLASS_TONE:
        u.kind = UTTER_TONE;
        u.toneValue = arg >= '0' && arg <= '9' ? static_cast<int>(arg - '0')
                      : arg >= 'a' && arg <= 'f' ? static_cast<int>(arg - 'a' + 10) : 0;
        return;
    case KV_CLASS_RESET:
        state = VoiceState();
        u.start = state;
        u.kind = UTTER_SILENT;
        return;
    default: u.kind = UTTER_SILENT; return;  // text name, ART
    }

    std::vector<const OutputItem *> items;
    for (const OutputItem *t = m.items; t; t = t->next) items.push_back(t);
    int32_t base = m.items ? m.items->outPos : 0;
    Writer w(u, state);

    size_t next = 1;  // item 0 is the message item
    auto itemsUpTo = [&](int64_t offset) {
        for (; next < items.size(); ++next) {
            const OutputItem &t = *items[next];
            int64_t at = static_cast<int64_t>(t.outPos) - base;
            if (at > offset) break;
            switch (t.type) {
            case IT_WORD:
                w.pendingWords.push_back(u.wordItems.size());
                u.wordItems.push_back(next);
                u.wordChars.push_back(0);
                break;
            case IT_BOOKMARK: w.mark(CUE_BOOKMARK, next, 0); break;
            case IT_PAUSE: w.mark(CUE_SILENCE, next, t.value); break;
            case IT_WAIT:
                w.mark(CUE_SILENCE, next, t.value >= '0' && t.value <= '9' ? (t.value - '0') * kWaitUnitMs : 0);
                break;
            case IT_PARAM: w.param(next, t.value); break;
            case IT_END: u.endReason = t.value; break;
            default: break;
            }
        }
    };

    const uint8_t *text = m.text;
    size_t length = m.text ? m.length : 0;
    for (size_t i = 0; i < length; ++i) {
        itemsUpTo(static_cast<int64_t>(i));
        uint8_t b = text[i];
        size_t rest = length - i - 1;
        const uint8_t *after = text + i + 1;
        if (b == kHostCommand) {
            // Plain words, verbatim sections, quote, part of speech, P: no markup.
            if (rest >= 1 && after[0] == '/')
                i += rest >= 2 && (after[1] == '+' || after[1] == '~') ? 2 : 1;
            else if (rest >= 1 && after[0] == '"')
                i += 1;
            else if (rest >= 2 && (after[0] == '@' || after[0] == 'P'))
                i += 2;
        } else if (b == kHostMode) {
            if (rest >= 1 && after[0] == 'S') {
                w.spell = !w.spell;
                ++i;
            } else if (rest >= 1 && after[0] == 'A') {
                w.pronAddress = !w.pronAddress;
                ++i;
            }
        } else if (b == kAddrOpen || b == kAddrClose) {
            w.address = b == kAddrOpen;
            if (rest >= 2 && after[0] >= 'a' && after[0] <= 'z' && after[1] >= 'a' && after[1] <= 'z') i += 2;
            w.text(' ');
        } else if (const Symbol *sym = w.spell ? nullptr : symbolAt(text, length, i)) {
            w.words(sym->words, false);
            i += 2;
        } else if (uint32_t cp = capHostChar(b, m.capitals && m.capitals[i])) {
            w.character(cp);
        }
    }
    itemsUpTo(INT64_MAX);
    for (size_t word : w.pendingWords) u.wordChars[word] = w.chars + 1;
    if (!w.begun) u.start = state;

    const char *ending = utterEnding(u.endReason);
    if (w.hasText && *ending && !isClosingPunctuation(w.lastSignificant)) w.raw(ending);
    w.closeElements();
    u.endPause = u.endReason != KV_END_CUT_COMMA && u.endReason != KV_END_CUT_BLANK &&
                 u.endReason != KV_END_CUT_HARD;
    if (u.endReason == KV_END_PARAGRAPH && w.hasText) u.endSilenceMs = kParagraphMs;
    u.hasText = w.hasText;
    if (!w.hasText && u.cues.empty()) u.kind = UTTER_SILENT;
}

}  // namespace khost
