// utterance.h - what the synthesiser receives for one message.
//
// A message's text in the host character set, with its in-text control
// sequences and its output items, becomes one SSML string for the
// synthesiser (UTF-8):
//   - spelled regions pass as they are: the module has already written the
//     letters' names ("ah bé trois"), which the synthesiser reads as words
//     (its own letter-by-letter reading would spell the names again);
//   - the euro and degree signs, which the host character set spells "EUR"
//     and "DEG", are read as "euros" and "degrés";
//   - addresses (e-mail and web, or address pronunciation) have their
//     separators read out as words ("arobase", "point", "barre oblique"...),
//     except inside a spelled region;
//   - rate, pitch and volume changes inside the message open a <prosody>
//     element relative to the settings the message started with;
//   - bookmarks, pauses, waits and parameter changes become <mark> elements
//     named by their item's index, so that the synthesiser reports their
//     audio time (pauses and waits are then made as silence at that point);
//   - word items are tied to the character position of their word, which
//     the synthesiser's word events report;
//   - the end reason gives the clause ending: punctuation of the sentence
//     end when the text lacks it, a comma for a cut (the voice continues).
// Plain-word sections, verbatim sections, quote, part-of-speech and P
// commands have no counterpart in the markup and pass as plain text.
//
// Pure functions: no synthesiser is needed to build or test an utterance.
#ifndef KORAVEL_HOST_UTTERANCE_H
#define KORAVEL_HOST_UTTERANCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "koravel.h"
#include "tools/koravel-host/render.h"

namespace khost {

// The voice settings the items change; they carry over from message to
// message until changed again or reset.
struct VoiceState {
    int rate = 5;            // 1 to 9
    int pitch = 5;           // 1 to 9
    int volume = 5;          // 1 to 9
    int character = 0;       // the host's character code (0 normal ... 8 loud)
    int gender = 0;          // speaker: 0 none (the default voice), 1 male, 2 female
    int speaker = 0;         // speaker number 1 to 9, 0 none
};

// How one message is to be voiced.
enum UtterKind {
    UTTER_SPEECH = 0,  // speak markup
    UTTER_BEEP = 1,    // a beep (tone 0..9 in toneValue)
    UTTER_TONE = 2,    // a tone (0..15 in toneValue)
    UTTER_SILENT = 3   // nothing to hear: text name, ART message, reset, empty text
};

// What happens at one <mark> of the markup.
enum UtterCueKind {
    CUE_BOOKMARK = 0,  // report the time only
    CUE_SILENCE = 1,   // make silenceMs of silence here
    CUE_PARAM = 2      // a setting changed here (time only)
};

struct UtterCue {
    size_t item = 0;          // index of the item in the message's list (0 is the message item)
    UtterCueKind kind = CUE_BOOKMARK;
    uint64_t silenceMs = 0;   // CUE_SILENCE: the length of the silence
};

struct Utterance {
    UtterKind kind = UTTER_SILENT;
    int toneValue = 0;                 // UTTER_BEEP, UTTER_TONE
    std::string markup;                // the SSML text, UTF-8
    std::vector<UtterCue> cues;        // one per <mark>; the mark's name is its index here
    std::vector<size_t> wordItems;     // indices of the message's word items, in order
    std::vector<size_t> wordChars;     // for each word item: 1-based character position of its word in markup
    uint32_t endReason = KV_END_FULL_STOP;  // from the end item; a full stop when there is none
    bool endPause = true;              // a sentence pause after the message (not after a cut)
    uint64_t endSilenceMs = 0;         // silence after that (a paragraph end)
    bool hasText = false;              // the markup holds text to speak (not only marks)
    VoiceState start;                  // the settings the message starts with (voice, rate...)
};

// The 1-9 settings as the synthesiser's percentages of its normal rate,
// pitch and volume (the documented mapping tables).
int utterRatePercent(int setting);
int utterPitchPercent(int setting);    // signed: -40 to +40
int utterVolumePercent(int setting);

// The synthesiser voice for a speaker ("fr" for none, "fr+m2", "fr+f3"...)
// and a character (WHISPER and COMPUTER pick a variant of their own).
std::string utterVoiceName(const VoiceState &state);

// The pitch range (0 monotone, 50 normal, 100 widest) of a character.
int utterPitchRange(int character);

// Builds the utterance for message, starting from state and leaving in
// state the settings in force after it.
void utterBuild(const Message &message, VoiceState &state, Utterance &out);

// Clause-ending punctuation for an end reason: ".", "?", "!", "...", ":",
// ";", "," for a cut, or "" (one unit in word or spell mode).
const char *utterEnding(uint32_t endReason);

}  // namespace khost

#endif
