// capitals.cc - lining message words up with input words to give the
// folded capitals back.
#include "tools/koravel-host/capitals.h"

#include "tools/koravel-host/charset.h"

namespace khost {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kLookAhead = 32;  // input words tried for one message word

// What the module's substitution writes for a Windows-1252 letter (the
// letters only: the rest ends a word), "" for a letter it removes.
// 0xC0 to 0xFF, 16 per row; ORDER: the module's substitution table.
const char *const kLetterForms[64] = {
    // 0xC0
    "\x85", "\xA0", "\x83", "A", "A", "A", "Ae", "\x80", "\x8A", "\x82", "\x88", "\x89", "I", "I", "\x8C", "\x8B",
    // 0xD0
    "D", "n-j", "o", "o", "\x93", "O", "\x99", nullptr, "0", "\x97", "U", "\x96", "\x81", "Y", "", "b\x8A" "ta",
    // 0xE0
    "\x85", "a", "\x83", "a", "a", "a", "ae", "\x87", "\x8A", "\x82", "\x88", "\x89", "i", "i", "\x8C", "\x8B",
    // 0xF0
    "d", "n-j", "o", "o", "\x93", "o", "\x94", nullptr, "0", "\x97", "u", "\x96", "\x81", "y", "", "y",
};

// The module's form of an input letter, or none when the byte is no letter.
const char *letterForm(uint8_t b, char ascii[2]) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
        ascii[0] = static_cast<char>(b);
        ascii[1] = 0;
        return ascii;
    }
    switch (b) {
    case 0x8A: return "S";
    case 0x8C: case 0x9C: return "oe";
    case 0x9A: return "s";
    case 0x9F: return "y";
    case 0x8E: case 0x9E: return "";
    default: break;
    }
    return b >= 0xC0 ? kLetterForms[b - 0xC0] : nullptr;
}

// The capitals that the substitution writes with their lower-case code.
bool isFoldedCapital(uint8_t b) {
    switch (b) {
    case 0xC0: case 0xC2: case 0xC8: case 0xC9: case 0xCA: case 0xCB:
    case 0xCE: case 0xCF: case 0xD4: case 0xD9: case 0xDB: case 0xDC: return true;
    default: return false;
    }
}

bool isHostLetter(uint8_t b) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return true;
    uint32_t cp = b >= 0x80 ? hostByteToUnicode(b) : 0;
    return cp >= 0xC0 && cp != 0xD7 && cp != 0xF7;
}

// One input word: what the module makes of it, and for each byte of that
// form whether it stands for a folded capital.
struct InputWord {
    std::string form;
    std::vector<uint8_t> capital;
};

// Splits input into words, passing over embedded commands.
std::vector<InputWord> inputWords(const uint8_t *input, size_t n) {
    std::vector<InputWord> words;
    InputWord word;
    auto flush = [&]() {
        if (!word.form.empty()) words.push_back(word);
        word = InputWord();
    };
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = input[i];
        if (b == kEsc) {
            flush();
            if (i + 1 < n && input[i + 1] == '\\') {
                // A keyword command runs to its closing backslash.
                for (i += 2; i < n && input[i] != '\\'; ++i) {}
            } else if (i + 1 < n) {
                // A one-letter code and its digits (and the speaker's letter).
                bool speaker = input[i + 1] == 'S';
                ++i;
                if (speaker && i + 1 < n && (input[i + 1] == 'F' || input[i + 1] == 'M')) ++i;
                while (i + 1 < n && input[i + 1] >= '0' && input[i + 1] <= '9') ++i;
            }
            continue;
        }
        char ascii[2];
        const char *form = letterForm(b, ascii);
        if (!form) {
            flush();
            continue;
        }
        for (const char *p = form; *p; ++p) {
            word.form += *p;
            word.capital.push_back(isFoldedCapital(b) ? 1 : 0);
        }
    }
    flush();
    return words;
}

}  // namespace

void capFind(const uint8_t *text, size_t length, const uint8_t *input, size_t inputLength,
             std::vector<uint8_t> &capitals) {
    capitals.assign(length, 0);
    if (!text || !input || !length || !inputLength) return;
    // Most messages have no such capital: nothing to line up.
    bool any = false;
    for (size_t i = 0; i < inputLength && !any; ++i) any = isFoldedCapital(input[i]);
    if (!any) return;
    std::vector<InputWord> words = inputWords(input, inputLength);
    size_t cursor = 0;  // the first input word not yet lined up
    for (size_t i = 0; i < length && cursor < words.size();) {
        if (!isHostLetter(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < length && isHostLetter(text[i])) ++i;
        std::string form(reinterpret_cast<const char *>(text + start), i - start);
        for (size_t w = cursor; w < words.size() && w < cursor + kLookAhead; ++w) {
            if (words[w].form != form) continue;
            for (size_t k = 0; k < form.size(); ++k) capitals[start + k] = words[w].capital[k];
            cursor = w + 1;
            break;
        }
    }
}

uint32_t capUpper(uint32_t cp) {
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
    return cp;
}

uint32_t capHostChar(uint8_t b, bool capital) {
    uint32_t cp = hostByteToUnicode(b);
    return capital ? capUpper(cp) : cp;
}

void capHistoryAppend(InputHistory &h, const uint8_t *bytes, size_t n) {
    h.bytes.append(reinterpret_cast<const char *>(bytes), n);
    if (h.bytes.size() > 2 * CAP_HISTORY_KEEP) {
        size_t drop = h.bytes.size() - CAP_HISTORY_KEEP;
        h.bytes.erase(0, drop);
        h.base += drop;
    }
}

bool capHistorySpan(const InputHistory &h, uint32_t inPos, uint32_t inLen, const uint8_t *&start, size_t &n) {
    uint64_t end = h.base + h.bytes.size();
    // The stream offset whose low 32 bits are inPos, at or before the end.
    uint64_t pos = (end & ~uint64_t{0xFFFFFFFF}) | inPos;
    if (pos > end) {
        if (pos < (uint64_t{1} << 32)) return false;
        pos -= uint64_t{1} << 32;
    }
    uint64_t last = pos + inLen;
    if (last > end) last = end;
    if (pos < h.base) pos = h.base;
    if (last <= pos) return false;
    start = reinterpret_cast<const uint8_t *>(h.bytes.data()) + (pos - h.base);
    n = static_cast<size_t>(last - pos);
    return true;
}

}  // namespace khost
