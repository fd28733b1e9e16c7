// render.h - how koravel-host shows a message: its text decoded from the host
// character set, its class and its output items, as a readable block or as
// one JSON object.
//
// Pure functions over the bytes and items the module delivered; they append
// to a string so that a message is written out whole or not at all.
#ifndef KORAVEL_HOST_RENDER_H
#define KORAVEL_HOST_RENDER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "koravel.h"

namespace khost {

// One delivered message as the host received it.
struct Message {
    uint64_t number = 0;            // 1 for the first message of the run
    const uint8_t *text = nullptr;  // text buffer (host character set)
    size_t length = 0;              // text length
    const OutputItem *items = nullptr;  // first item, the message item; may be none
    const uint8_t *counts = nullptr;    // count buffer: items per text position; may be none
    const int64_t *itemMs = nullptr;    // when spoken: each item's time in the audio (ms), in item order
    const char *spoken = nullptr;       // when spoken: what the synthesiser received, or none
    const std::map<uint32_t, std::string> *markNames = nullptr;  // bookmark names by number; may be none
    bool haveSource = false;            // sourceStart and sourceEnd hold the message's source bytes
    uint64_t sourceStart = 0;           // first byte of the document the message comes from
    uint64_t sourceEnd = 0;             // the byte after its last
    const uint8_t *capitals = nullptr;  // per text byte: 1 where it stands for an input capital (capFind); may be none
};

// The message flags of the first item, or 0 when it is not a message item.
uint32_t messageFlags(const Message &message);

// UTF-8 form of message text. In-text control sequences become tags:
// <cmd:/>, <cmd:/+>, <cmd:/~>, <cmd:">, <cmd:@N>, <cmd:P3>, <mode:S>,
// <mode:A>, <addr:ad>, </addr:ad> (and "ur" for web addresses). Bytes the
// host set does not define show as <xNN>. A text-name message carries its
// name in Windows-1252 (textName). Plain leaves out the control sequences
// and undefined bytes, and shows line ends as spaces. capitals (capFind,
// one per byte; may be none) gives the folded capitals back.
std::string decodeText(const uint8_t *text, size_t length, bool textName, bool plain = false,
                       const uint8_t *capitals = nullptr);

// "text", "text name", "beep 3", "tone c", "ART", "reset", with
// ", speaker female 3" when the flags name a speaker.
std::string describeFlags(uint32_t flags);

// The class alone: "text", "text name", "beep", "tone", "ART", "reset".
std::string className(uint32_t flags);

// "message", "word", "bookmark", "param", "pause", "wait", "end", or "type-N".
std::string itemTypeName(int32_t type);

// The name of an end reason: "full stop", "question", ... "unit"; "reason N"
// for a value the module does not define.
std::string endReasonName(uint32_t reason);

// The item's value in words: "rate 5", "bookmark 12", "pause 500",
// "character whisper", "wait 3", "end question"; for the message item its flags.
std::string describeItem(const OutputItem &item);

// Appends the readable block of message, ending with an empty line. A
// spoken message also shows what the synthesiser received ("say | ") and
// each item's time ("at N ms"); in JSON "spoken" and each item's "ms".
void renderText(std::string &out, const Message &message);

// Appends message as one JSON object and a line feed. "counts" lists the
// [offset, items] pairs of the count buffer that are not 0.
void renderJson(std::string &out, const Message &message);

// Appends the text of a text message as one line, without control
// sequences, blanks collapsed to one space and none at either end; nothing
// for other messages or an empty text.
void renderPlain(std::string &out, const Message &message);

// Appends text as a JSON string literal (text is UTF-8).
void jsonString(std::string &out, const std::string &text);

}  // namespace khost

#endif
