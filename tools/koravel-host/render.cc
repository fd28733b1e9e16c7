// render.cc - decoding and printing messages and output items.
#include "tools/koravel-host/render.h"

#include <cstdio>

#include "tools/koravel-host/capitals.h"
#include "tools/koravel-host/charset.h"

namespace khost {
namespace {

// Turns delivered messages into readable blocks, JSON objects or plain lines, appending the result
// to the caller's string. The renderers first read the class from the message item's flags, since
// it decides how decodeText reads the bytes: as the host character set with control sequences, or
// as a Windows-1252 name. They then walk the linked item list and describe each item's value in
// words, counting an index alongside because item times sit in a separate array in the same order.
// Nothing is kept between calls, and the message's buffers are read but not changed.
std::string format(const char *fmt, unsigned long long a) {
    // snprintf stays within these 32 bytes and cuts a longer result to 31 characters, so a new
    // caller needs a format whose fixed text and digits fit.
    char text[32];
    std::snprintf(text, sizeof text, fmt, a);
    return text;
}

std::string hexByte(uint8_t b) { return format("<x%02llX>", b); }

// Compares against the ASCII ranges directly, so the answer does not depend on the locale and
// bytes from 0x80 up are not letters.
bool isLetter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// A setting carried as the digit 0x30 + n: "n", or the raw value.
std::string digitSetting(uint32_t v) {
    // 0x35 gives "5"; 0x41 is outside the digits and gives "0x41".
    if (v >= '0' && v <= '9') return std::string(1, static_cast<char>(v));
    return format("0x%llX", v);
}

// Takes a plain number, unlike the pitch, rate and speed settings, which carry an ASCII digit. An
// unlisted code is shown as that number.
std::string characterName(uint32_t code) {
    switch (code) {
    case 0: return "normal";
    case 1: return "calm";
    case 2: return "monotone";
    case 3: return "whisper";
    case 4: return "noprosody";
    case 5: return "computer";
    case 6: return "excited";
    case 7: return "singing";
    case 8: return "loud";
    default: return format("%llu", code);
    }
}

std::string describeParam(uint32_t value) {
    // The low 16 bits choose the parameter and the high 16 bits carry its setting: 0x0035 in the
    // high half with KV_PARAM_RATE in the low half reads "rate 5".
    uint32_t code = value & 0xFFFF, setting = value >> 16;
    switch (code) {
    // Volume is printed as a decimal number, so a setting of 53 reads "volume 53", while the same
    // 53 as a pitch reads "pitch 5".
    case KV_PARAM_VOLUME: return "volume " + format("%llu", setting);
    case KV_PARAM_PITCH: return "pitch " + digitSetting(setting);
    case KV_PARAM_RATE: return "rate " + digitSetting(setting);
    case KV_PARAM_SPEED: return "speed " + digitSetting(setting);
    case KV_PARAM_CHARACTER: return "character " + characterName(setting);
    // Shows the whole value, so that the setting in the high half is not lost with an unknown
    // code.
    default: return format("param 0x%08llX", value);
    }
}

void appendHex(std::string &out, const uint8_t *bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        // High half first: 0x1B becomes "1b".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
}

}  // namespace

uint32_t messageFlags(const Message &message) {
    // An empty list and a list that starts with another item both give 0, which className shows as
    // "none".
    if (!message.items || message.items->type != IT_MESSAGE) return 0;
    return message.items->value;
}

std::string decodeText(const uint8_t *text, size_t length, bool textName, bool plain, const uint8_t *capitals) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        size_t tagStart = out.size();  // plain: where a tag begins, to take it back
        uint8_t b = text[i];
        // Counts the bytes after this one. Each look at next is guarded by it, so a sequence cut
        // off at the end of the text is not read past length.
        size_t rest = length - i - 1;
        const uint8_t *next = text + i + 1;
        if (b == kHostCommand) {
            // The number of following bytes that belong to the command: 2 for '/' with '+' or '~',
            // 1 for '/' alone or a quote, 2 for '@' or 'P' with its argument. When it stays 0, the
            // following bytes are decoded as ordinary text.
            size_t take = 0;
            if (rest >= 1 && next[0] == '/')
                take = rest >= 2 && (next[1] == '+' || next[1] == '~') ? 2 : 1;
            else if (rest >= 1 && next[0] == '"')
                take = 1;
            else if (rest >= 2 && (next[0] == '@' || next[0] == 'P'))
                take = 2;
            out += "<cmd";
            if (take) {
                out += ':';
                out.append(reinterpret_cast<const char *>(next), take);
            }
            out += '>';
            // Skips the argument; the loop's own increment steps over the command byte.
            i += take;
            // The tag is built in both modes and cut off again here, so plain output consumes
            // exactly the same bytes as the tagged form.
            if (plain) out.resize(tagStart);
        } else if (b == kHostMode) {
            // Another byte after kHostMode is not part of the tag and is decoded in the next
            // round.
            if (rest >= 1 && (next[0] == 'S' || next[0] == 'A')) {
                out += "<mode:";
                out += static_cast<char>(next[0]);
                out += '>';
                ++i;
            } else {
                out += "<mode>";
            }
            if (plain) out.resize(tagStart);
        } else if (b == kAddrOpen || b == kAddrClose) {
            out += b == kAddrOpen ? "<addr" : "</addr";
            // Both letters must be present. Otherwise the tag stays bare and the bytes after it
            // are shown as text.
            if (rest >= 2 && isLetter(next[0]) && isLetter(next[1])) {
                out += ':';
                out.append(reinterpret_cast<const char *>(next), 2);
                i += 2;
            }
            out += '>';
            if (plain) out.resize(tagStart);
        } else {
            // A cp of 0 means that the byte has no character to show. Names skip the control range
            // and 0x7F before the Windows-1252 lookup; other text goes through the host set, with
            // capitals read at the same index and so needing length entries.
            uint32_t cp = textName ? (b >= 0x20 && b != 0x7F ? cp1252ToUnicode(b) : 0)
                                   : capHostChar(b, capitals && capitals[i]);
            if (cp)
                utf8Append(out, cp);
            else if (plain && (b == '\n' || b == '\r' || b == '\t'))
                out += ' ';
            else if (!plain)
                out += hexByte(b);
        }
    }
    return out;
}

std::string className(uint32_t flags) {
    // The class is the low byte alone; the argument and speaker bits above it are masked off.
    switch (flags & 0xFF) {
    case KV_CLASS_TEXT: return "text";
    case KV_CLASS_TEXT_NAME: return "text name";
    case KV_CLASS_BEEP: return "beep";
    case KV_CLASS_TONE: return "tone";
    case KV_CLASS_ART: return "ART";
    case KV_CLASS_RESET: return "reset";
    case 0: return "none";
    default: return format("class 0x%02llX", flags & 0xFF);
    }
}

std::string describeFlags(uint32_t flags) {
    std::string out = className(flags);
    // Layout of the flags: class in bits 0 to 7, argument in 8 to 15, gender in 16 to 23, speaker
    // number in 24 to 31. A text class with 0x0302 in the high half reads "text, speaker female
    // 3".
    uint32_t arg = (flags >> 8) & 0xFF;
    if ((flags & 0xFF) == KV_CLASS_BEEP) out += " " + digitSetting(arg);
    if ((flags & 0xFF) == KV_CLASS_TONE)
        out += arg >= 0x20 && arg < 0x7F ? " " + std::string(1, static_cast<char>(arg))
                                         : format(" 0x%02llX", arg);
    uint32_t gender = (flags >> 16) & 0xFF, number = flags >> 24;
    // One of the two is enough to name a speaker: gender 0 with number 3 reads "speaker gender 0
    // 3".
    if (gender || number) {
        out += ", speaker ";
        out += gender == 1 ? "male" : gender == 2 ? "female" : format("gender %llu", gender);
        out += format(" %llu", number);
    }
    return out;
}

std::string endReasonName(uint32_t reason) {
    // ORDER KvEndReason: index is the value.
    static const char *const names[] = {
        nullptr,      "full stop",   "question",   "exclamation", "ellipsis",
        "colon",      "semicolon",   "paragraph",  "line",        "command",
        "text name",  "input",       "cut at comma", "cut at blank", "hard cut",
        "unit"};
    // Stops the build when an end reason is added without a name, which would otherwise let the
    // lookup below run past the table.
    static_assert(sizeof names / sizeof names[0] == KV_END_UNIT + 1, "one name per end reason");
    // Reason 0 must stay out of the lookup: its entry is null, and a std::string cannot be made
    // from that.
    if (reason >= 1 && reason <= KV_END_UNIT) return names[reason];
    return format("reason %llu", reason);
}

std::string itemTypeName(int32_t type) {
    switch (type) {
    case IT_MESSAGE: return "message";
    case IT_WORD: return "word";
    case IT_BOOKMARK: return "bookmark";
    case IT_PARAM: return "param";
    case IT_PAUSE: return "pause";
    case IT_WAIT: return "wait";
    case IT_END: return "end";
    // The cast makes a negative type print as its 32-bit unsigned form: -1 reads
    // "type-4294967295".
    default: return format("type-%llu", static_cast<uint32_t>(type));
    }
}

std::string describeItem(const OutputItem &item) {
    switch (item.type) {
    case IT_MESSAGE: return describeFlags(item.value);
    case IT_WORD: return "word";
    case IT_BOOKMARK: return format("bookmark %llu", item.value);
    case IT_PARAM: return describeParam(item.value);
    case IT_PAUSE: return format("pause %llu", item.value);
    case IT_WAIT: return "wait " + digitSetting(item.value);
    case IT_END: return "end " + endReasonName(item.value);
    default: return format("value 0x%08llX", item.value);
    }
}

// The item's value in words, with the bookmark's name when it has one.
std::string itemMeaning(const Message &m, const OutputItem &item) {
    if (item.type == IT_BOOKMARK && m.markNames) {
        // A number missing from the map falls through to describeItem, which prints the number
        // instead.
        auto found = m.markNames->find(item.value);
        if (found != m.markNames->end()) return "bookmark " + found->second;
    }
    return describeItem(item);
}

void renderText(std::string &out, const Message &m) {
    uint32_t flags = messageFlags(m);
    out += format("#%llu ", m.number);
    // Tests the item itself, because flags of 0 could also come from a real message item.
    out += m.items && m.items->type == IT_MESSAGE ? describeFlags(flags) : "(no message item)";
    out += m.length == 0 ? ", no text\n" : m.length == 1 ? ", 1 byte\n" : format(", %llu bytes\n", m.length);
    if (m.length) {
        out += "  | ";
        out += decodeText(m.text, m.length, (flags & 0xFF) == KV_CLASS_TEXT_NAME, false, m.capitals);
        out += '\n';
    }
    if (m.spoken && *m.spoken) {
        out += "  say | ";
        out += m.spoken;
        out += '\n';
    }
    // Moves in step with the list, since itemMs holds one time per item in the same order.
    size_t index = 0;
    for (const OutputItem *t = m.items; t; t = t->next, ++index) {
        // Room for the longest line: a 15-character type name and four 11-character numbers make
        // 75 characters with the fixed text.
        char line[96];
        std::snprintf(line, sizeof line, "  %-9s in %d+%d  out %d+%d  ", itemTypeName(t->type).c_str(),
                      t->inPos, t->inLen, t->outPos, t->outLen);
        out += line;
        out += itemMeaning(m, *t);
        if (m.itemMs) out += format("  at %llu ms", static_cast<unsigned long long>(m.itemMs[index]));
        out += '\n';
    }
    out += '\n';
}

void jsonString(std::string &out, const std::string &text) {
    out += '"';
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for negative values below 0x20;
    // they are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += format("\\u%04llx", c);
            else
                out += static_cast<char>(c);
        }
    }
    out += '"';
}

void renderJson(std::string &out, const Message &m) {
    uint32_t flags = messageFlags(m);
    out += format("{\"message\":%llu,\"class\":", m.number);
    jsonString(out, className(flags));
    out += ",\"meaning\":";
    jsonString(out, describeFlags(flags));
    out += format(",\"length\":%llu,\"hex\":\"", m.length);
    appendHex(out, m.text, m.length);
    out += "\",\"text\":";
    jsonString(out, decodeText(m.text, m.length, (flags & 0xFF) == KV_CLASS_TEXT_NAME, false, m.capitals));
    out += ",\"counts\":[";
    bool first = true;
    // Without a count buffer the list stays empty. Counts of 0, 2, 0, 1 give [[1,2],[3,1]].
    for (size_t i = 0; m.counts && i < m.length; ++i) {
        if (!m.counts[i]) continue;
        out += format(first ? "[%llu," : ",[%llu,", i);
        out += format("%llu]", m.counts[i]);
        first = false;
    }
    out += ']';
    // sourceEnd is exclusive, so a source from 10 to 15 gives position 10 and length 5.
    if (m.haveSource)
        out += format(",\"ssmlPos\":%llu", m.sourceStart) + format(",\"ssmlLen\":%llu", m.sourceEnd - m.sourceStart);
    if (m.spoken && *m.spoken) {
        out += ",\"spoken\":";
        jsonString(out, m.spoken);
    }
    out += ",\"items\":[";
    size_t index = 0;
    for (const OutputItem *t = m.items; t; t = t->next, ++index) {
        if (t != m.items) out += ',';
        out += "{\"type\":";
        jsonString(out, itemTypeName(t->type));
        // The five signed fields and the unsigned value at their longest, with the keys, take 131
        // characters.
        char fields[160];
        std::snprintf(fields, sizeof fields,
                      ",\"code\":%d,\"inPos\":%d,\"inLen\":%d,\"outPos\":%d,\"outLen\":%d,\"value\":%u,"
                      "\"meaning\":",
                      t->type, t->inPos, t->inLen, t->outPos, t->outLen, t->value);
        out += fields;
        jsonString(out, itemMeaning(m, *t));
        // Repeats the lookup to give the bare name, which "meaning" carries behind the word
        // "bookmark".
        if (t->type == IT_BOOKMARK && m.markNames) {
            auto found = m.markNames->find(t->value);
            if (found != m.markNames->end()) {
                out += ",\"name\":";
                jsonString(out, found->second);
            }
        }
        if (m.itemMs) out += format(",\"ms\":%llu", static_cast<unsigned long long>(m.itemMs[index]));
        out += '}';
    }
    out += "]}\n";
}

void renderPlain(std::string &out, const Message &m) {
    if (m.length == 0 || (messageFlags(m) & 0xFF) != KV_CLASS_TEXT) return;
    std::string text = decodeText(m.text, m.length, false, true, m.capitals);
    // out may already hold earlier lines. Comparing with this mark keeps the blank handling inside
    // the new line, so the text "  a  b " adds "a b" and a line feed.
    size_t before = out.size();
    for (char c : text)
        if (c != ' ' || (out.size() > before && out.back() != ' ')) out += c;
    // Runs of blanks were collapsed above, so at most one is left to remove.
    if (out.size() > before && out.back() == ' ') out.pop_back();
    // A text of blanks alone has added nothing and gets no line feed.
    if (out.size() > before) out += '\n';
}

}  // namespace khost
