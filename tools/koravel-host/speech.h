// speech.h - koravel-host's back half: each delivered message spoken by the
// eSpeak NG synthesiser into a WAV file, standard output or a player.
//
// The driver turns a message into an utterance (utterance.h), sets the
// synthesiser's voice for its speaker and character, synthesises it and
// streams the audio out as it comes, with the silences of pauses and waits
// cut in at their marks. The synthesiser's word and mark events give every
// item its time in the audio; with an events file each word and bookmark
// item is written there as one JSON line. Memory is fixed per message,
// whatever the input length.
//
// Without the synthesiser (a build that did not find it, the Windows
// build) speechAvailable() is false and speechOpen() fails with a message
// that says how to get it.
#ifndef KORAVEL_HOST_SPEECH_H
#define KORAVEL_HOST_SPEECH_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/koravel-host/render.h"
#include "tools/koravel-host/utterance.h"
#include "tools/koravel-host/wav.h"

namespace khost {

struct SpeechOptions {
    std::string wavPath;                  // WAV file, "-" for standard output, empty for none
    bool play = false;                    // pipe the audio to a player
    std::string eventsPath;               // JSON Lines of word and bookmark times, empty for none
    std::FILE *standardOutput = nullptr;  // the stream "-" means
    bool keepSynthesiser = false;         // started once, kept for the next run (a server's)
    uint64_t maxPauseMs = 60000;          // the longest silence of one pause or wait
};

// The item types the driver needs beyond the default mask: bookmarks,
// parameters, pauses, waits and the end reason; word items for events.
uint32_t speechItemMask(const SpeechOptions &options);

struct Speech {
    SpeechOptions options;
    uint32_t rate = 0;                 // the synthesiser's samples per second
    bool started = false;              // the synthesiser is initialised
    WavWriter sinks[2];                // the WAV file or standard output, the player
    int sinkCount = 0;
    std::FILE *wavFile = nullptr;      // opened here (not standard output)
    std::FILE *player = nullptr;       // the player's pipe
    std::string playerName;            // "aplay" or "paplay"
    std::FILE *events = nullptr;       // the events file
    VoiceState state;                  // settings in force between messages
    std::string voice;                 // the synthesiser voice set now
    uint64_t samples = 0;              // audio samples written in all
    uint64_t messages = 0;             // messages voiced
    double synthSeconds = 0;           // time spent synthesising
    uint64_t pausesCut = 0;            // pauses and waits cut to options.maxPauseMs
    uint64_t longestCut = 0;           // the longest of them, ms
    bool failed = false;               // output failed; see error
    std::string error;

    // The message being synthesised.
    const Utterance *utterance = nullptr;
    uint64_t messageStart = 0;         // sample where it starts
    uint64_t synthSamples = 0;         // samples the synthesiser delivered for it
    uint64_t silenceSamples = 0;       // silence cut in so far
    std::vector<std::pair<int, uint64_t>> wordEvents;  // (text position, sample) of each word event
    std::vector<uint64_t> cueSamples;  // sample of each mark, UINT64_MAX when not reported
    Utterance scratch;                 // reused for every message
};

// One message's audio, as speechMessage reports it.
struct SpeechResult {
    std::vector<int64_t> itemMs;       // time of each item of the message in the audio, ms
    std::string markup;                // what the synthesiser received (empty when silent)
    std::string voice;                 // the voice it spoke with
};

// Whether this build has the synthesiser.
bool speechAvailable();

// The synthesiser this build speaks with ("eSpeak NG 1.51"), or "none".
std::string speechSynthesiser();

// Why speech is not available and how to get it (one line).
const char *speechMissing();

// Starts the synthesiser and opens the outputs. 0, or -1 with error set.
int speechOpen(Speech &speech, const SpeechOptions &options, std::string &error);

// Voices one message (after the module delivered it) and writes its events.
// 0, or -1 when the audio or events could not be written (speech.error).
int speechMessage(Speech &speech, const Message &message, SpeechResult &result);

// Finishes the WAV header, closes the player and the files, stops the
// synthesiser. 0, or -1 with error set.
int speechClose(Speech &speech, std::string &error);

}  // namespace khost

#endif
