// speech.cc - the eSpeak NG driver of koravel-host.
#include "tools/koravel-host/speech.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef KORAVEL_HAVE_ESPEAK
#include <espeak-ng/speak_lib.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace khost {

// Voices messages through eSpeak NG and sends the samples to a WAV file, a player or both; without
// the library, stubs report that speech is missing. speechOpen comes first, then speechMessage for
// each message in order, then speechClose. During a message the synthesiser calls back into
// synthCallback, which reaches the driver through gSpeaking and hands audio to emit. The running
// count s.samples, advanced by emit, is the clock from which item times are worked out. The first
// failure stays in s.failed and s.error, and later calls go on returning -1.
uint32_t speechItemMask(const SpeechOptions &options) {
    uint32_t mask = IT_MESSAGE | IT_BOOKMARK | IT_PARAM | IT_PAUSE | IT_WAIT | IT_END;
    if (!options.eventsPath.empty()) mask |= IT_WORD;
    return mask;
}

#ifndef KORAVEL_HAVE_ESPEAK

bool speechAvailable() { return false; }

std::string speechSynthesiser() { return "none"; }

const char *speechMissing() {
#ifdef _WIN32
    return "this Windows build of koravel-host has no synthesiser: speech (--wav, --play, --events) needs the "
           "Linux build with eSpeak NG (apt-get install libespeak-ng-dev espeak-ng-data, then rebuild)";
#else
    return "this koravel-host was built without the eSpeak NG synthesiser: install it "
           "(apt-get install libespeak-ng-dev espeak-ng-data) and rebuild";
#endif
}

int speechOpen(Speech &, const SpeechOptions &, std::string &error) {
    error = speechMissing();
    return -1;
}

int speechMessage(Speech &, const Message &, SpeechResult &) { return -1; }

// speechOpen opens nothing in this build, so closing succeeds and leaves the error string as it
// was.
int speechClose(Speech &, std::string &) { return 0; }

#else

namespace {

constexpr int kBufferMs = 200;            // the synthesiser's audio chunk length
constexpr uint64_t kBeepMs = 150;
constexpr uint64_t kToneMs = 300;
constexpr uint64_t kNoTime = UINT64_MAX;

// The synthesiser's callback takes no data word of ours: the driver that is
// synthesising now (one at a time, the synthesiser being process-wide).
Speech *gSpeaking = nullptr;

// The synthesiser's rate while it is kept started between runs, else 0:
// the library does not start again cleanly once stopped in a process.
int gKeptRate = 0;

void stopSynthesiser(const Speech &s) {
    if (!s.options.keepSynthesiser) espeak_Terminate();
}

// The count grows even with no sink or after a failed write, so item times stay right when only an
// events file is asked for.
void emit(Speech &s, const int16_t *samples, size_t count) {
    if (!count) return;
    // The write stands before the test of s.failed, so one broken sink does not keep the other
    // from getting its audio, and the first error text is kept.
    for (int i = 0; i < s.sinkCount; ++i)
        if (wavWrite(s.sinks[i], samples, count) != 0 && !s.failed) {
            s.failed = true;
            s.error = s.sinks[i].file == s.player ? "the player (" + s.playerName + ") stopped taking audio"
                                                  : "cannot write the audio";
        }
    s.samples += count;
}

void emitSilence(Speech &s, uint64_t count) {
    static const int16_t kZeros[1024] = {};
    while (count) {
        // Long pauses go out in blocks of the fixed buffer: 3307 samples make three blocks of 1024
        // and one of 235.
        size_t n = count < 1024 ? static_cast<size_t>(count) : 1024;
        emit(s, kZeros, n);
        count -= n;
    }
}

// Multiplies before dividing to keep the precision, and rounds down: at 22050 samples per second,
// 150 ms gives 3307 samples.
uint64_t samplesOf(const Speech &s, uint64_t ms) { return ms * s.rate / 1000; }

int64_t msOf(const Speech &s, uint64_t sample) { return static_cast<int64_t>(wavMilliseconds(sample, s.rate)); }

// A sine of the given frequency, faded in and out, at a third of full scale.
void emitTone(Speech &s, double hertz, uint64_t ms) {
    // The fade lasts 5 ms at each end, 110 samples at a rate of 22050. It keeps the tone from
    // starting or stopping with a click.
    uint64_t total = samplesOf(s, ms), fade = s.rate / 200;
    int16_t chunk[512];
    const double step = 2 * 3.14159265358979 * hertz / s.rate;
    for (uint64_t done = 0; done < total;) {
        size_t n = 0;
        for (; n < 512 && done < total; ++n, ++done) {
            double gain = 1.0;
            if (done < fade) gain = static_cast<double>(done) / fade;
            if (total - done < fade) gain = static_cast<double>(total - done) / fade;
            // The phase comes from done, which counts over the whole tone and not within the
            // chunk, so the wave runs on unbroken from one chunk to the next.
            chunk[n] = static_cast<int16_t>(10000.0 * gain * std::sin(step * static_cast<double>(done)));
        }
        emit(s, chunk, n);
    }
}

uint64_t absoluteSample(const Speech &s, int sample) {
    // The synthesiser's sample numbers start at 0 for each message and know nothing of the
    // silences cut in. With the message starting at 10000 and 2205 samples of silence so far, its
    // sample 500 is 12705 in the output.
    return s.messageStart + s.silenceSamples + static_cast<uint64_t>(sample < 0 ? 0 : sample);
}

// The samples of one pause's silence, cut to the longest allowed.
uint64_t pauseSamples(Speech &s, uint64_t ms) {
    if (ms > s.options.maxPauseMs) {
        ++s.pausesCut;
        // Keeps the length asked for, before the cut: a pause of 90000 ms with a limit of 60000
        // records 90000 here and yields 60000 ms of silence.
        s.longestCut = std::max(s.longestCut, ms);
        ms = s.options.maxPauseMs;
    }
    return samplesOf(s, ms);
}

// Writes the synthesiser's audio, cutting the silence of a pause or wait in
// at its mark, and notes the word and mark events.
int synthCallback(short *wav, int count, espeak_EVENT *event) {
    Speech &s = *gSpeaking;
    const Utterance &u = *s.utterance;
    // Samples of this chunk already passed on. A chunk of 4410 samples with a pause mark 1000
    // samples in goes out as 1000 samples, the silence, then the other 3410.
    int written = 0;
    for (; event && event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        if (event->type == espeakEVENT_WORD) {
            s.wordEvents.emplace_back(event->text_position, absoluteSample(s, event->sample));
        } else if (event->type == espeakEVENT_MARK && event->id.name) {
            char *end = nullptr;
            unsigned long cue = std::strtoul(event->id.name, &end, 10);
            // Mark names are read as decimal indexes into u.cues; a name with other characters
            // after the number, or an index past the end, is passed over.
            if (*end || cue >= u.cues.size()) continue;
            if (u.cues[cue].kind == CUE_SILENCE && wav) {
                // The mark's sample, within this chunk.
                int64_t at = static_cast<int64_t>(event->sample) - static_cast<int64_t>(s.synthSamples);
                // Both limits keep the position between what is already written and the chunk's
                // end, so the length given to emit cannot go negative and no sample is sent twice.
                if (at < written) at = written;
                if (at > count) at = count;
                emit(s, reinterpret_cast<const int16_t *>(wav) + written, static_cast<size_t>(at - written));
                written = static_cast<int>(at);
            }
            // Taken before this mark's own silence is added, so a pause is timed at its start,
            // while the events after it are shifted by its length.
            s.cueSamples[cue] = absoluteSample(s, event->sample);
            if (u.cues[cue].kind == CUE_SILENCE) {
                uint64_t n = pauseSamples(s, u.cues[cue].silenceMs);
                emitSilence(s, n);
                s.silenceSamples += n;
            }
        }
    }
    if (wav && count > written) emit(s, reinterpret_cast<const int16_t *>(wav) + written, static_cast<size_t>(count - written));
    // Advanced only after the event loop, which needs the count as it stood at the start of this
    // chunk to place the marks within it.
    if (count > 0) s.synthSamples += static_cast<uint64_t>(count);
    // A result of 1 tells eSpeak NG to give up the rest of the text, since the output can no
    // longer take it.
    return s.failed ? 1 : 0;
}

bool onPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    if (!path) return false;
    for (const char *p = path;;) {
        const char *colon = std::strchr(p, ':');
        std::string dir(p, colon ? static_cast<size_t>(colon - p) : std::strlen(p));
        // An empty entry in PATH stands for the current directory.
        if (dir.empty()) dir = ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (!colon) return false;
        p = colon + 1;
    }
}

void writeEvents(Speech &s, const Message &m, const SpeechResult &r) {
    // Counts every item, also those not written, because r.itemMs has one entry for each item of
    // the message.
    size_t index = 0;
    for (const OutputItem *t = m.items; t; t = t->next, ++index) {
        if (t->type != IT_WORD && t->type != IT_BOOKMARK) continue;
        std::string line = t->type == IT_WORD ? "{\"type\":\"word\"" : "{\"type\":\"bookmark\"";
        // The numbers at their widest take about 126 bytes, so they fit. The voice and mark names
        // have no such bound and are appended to the string through jsonString instead.
        char fields[160];
        std::snprintf(fields, sizeof fields, ",\"message\":%llu,\"inPos\":%d,\"outPos\":%d,\"value\":%u,\"ms\":%lld,\"voice\":",
                      static_cast<unsigned long long>(m.number), t->inPos, t->outPos, t->value,
                      static_cast<long long>(r.itemMs[index]));
        line += fields;
        jsonString(line, r.voice);
        if (t->type == IT_BOOKMARK && m.markNames) {
            // A named mark of an SSML document keeps its name beside its number.
            auto found = m.markNames->find(t->value);
            if (found != m.markNames->end()) {
                line += ",\"name\":";
                jsonString(line, found->second);
            }
        }
        line += "}\n";
        if (std::fwrite(line.data(), 1, line.size(), s.events) != line.size() && !s.failed) {
            s.failed = true;
            s.error = "cannot write the events file '" + s.options.eventsPath + "'";
        }
    }
}

void setVoice(Speech &s, const VoiceState &state) {
    std::string name = utterVoiceName(state);
    if (name != s.voice) {
        if (espeak_SetVoiceByName(name.c_str()) != EE_OK) {
            name = "fr";
            espeak_SetVoiceByName(name.c_str());
        }
        // Holds the voice really set. After the fall back to "fr", a later message asking for the
        // missing voice tries it again.
        s.voice = name;
    }
    // Set outside the test above, so a change of character that leaves the voice name the same
    // still takes effect.
    espeak_SetParameter(espeakRANGE, utterPitchRange(state.character), 0);
}

}  // namespace

bool speechAvailable() { return true; }

std::string speechSynthesiser() {
    const char *version = espeak_Info(nullptr);
    std::string name = "eSpeak NG ";
    // The version string may carry a build suffix after a blank.
    for (const char *p = version ? version : ""; *p && *p != ' '; ++p) name += *p;
    return name;
}

const char *speechMissing() { return ""; }

int speechOpen(Speech &s, const SpeechOptions &options, std::string &error) {
    s.options = options;
    // Looked up before the synthesiser starts, so a missing player returns with nothing to undo.
    if (options.play) {
        if (onPath("aplay")) s.playerName = "aplay";
        else if (onPath("paplay")) s.playerName = "paplay";
        else {
            error = "--play needs a player and none is installed (neither aplay nor paplay): install one "
                    "(apt-get install alsa-utils) or write a file with --wav FILE";
            return -1;
        }
    }
    int rate = gKeptRate ? gKeptRate
                         : espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kBufferMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        error = "the eSpeak NG synthesiser did not start (is espeak-ng-data installed?)";
        return -1;
    }
    s.rate = static_cast<uint32_t>(rate);
    s.started = true;
    // Noted before the voice check and the outputs: if one of those fails, stopSynthesiser leaves
    // the library running, and the next speechOpen must find its rate here and not initialise it
    // again.
    if (options.keepSynthesiser) gKeptRate = rate;
    if (espeak_SetVoiceByName("fr") != EE_OK) {
        error = "eSpeak NG has no French voice: install espeak-ng-data";
        stopSynthesiser(s);
        s.started = false;
        return -1;
    }
    s.voice = "fr";
    espeak_SetSynthCallback(synthCallback);

    if (!options.wavPath.empty()) {
        std::FILE *file = options.wavPath == "-" ? options.standardOutput : std::fopen(options.wavPath.c_str(), "wb");
        if (!file) {
            error = "cannot write '" + options.wavPath + "': " + std::strerror(errno);
            stopSynthesiser(s);
            s.started = false;
            return -1;
        }
        // Only a file opened here is recorded, so speechClose never closes the caller's standard
        // output.
        if (options.wavPath != "-") s.wavFile = file;
        wavOpen(s.sinks[s.sinkCount++], file, s.rate);
    }
    if (!options.eventsPath.empty()) {
        s.events = options.eventsPath == "-" ? options.standardOutput : std::fopen(options.eventsPath.c_str(), "wb");
        if (!s.events) {
            error = "cannot write '" + options.eventsPath + "': " + std::strerror(errno);
            // speechClose overwrites the string it is given with s.error, so it gets a spare one
            // and the caller keeps the message set just above.
            std::string ignored;
            speechClose(s, ignored);
            return -1;
        }
    }
    if (options.play) {
        // A player that stops must not kill the host: writes then fail.
        signal(SIGPIPE, SIG_IGN);
        const char *command = s.playerName == "aplay" ? "aplay -q -t wav -" : "paplay";
        s.player = popen(command, "w");
        if (!s.player) {
            error = "cannot start " + s.playerName + ": " + std::strerror(errno);
            std::string ignored;
            speechClose(s, ignored);
            return -1;
        }
        wavOpen(s.sinks[s.sinkCount++], s.player, s.rate);
    }
    for (int i = 0; i < s.sinkCount; ++i)
        if (s.sinks[i].failed) {
            error = "cannot write the audio";
            std::string ignored;
            speechClose(s, ignored);
            return -1;
        }
    return 0;
}

int speechMessage(Speech &s, const Message &m, SpeechResult &r) {
    auto started = std::chrono::steady_clock::now();
    Utterance &u = s.scratch;
    utterBuild(m, s.state, u);
    size_t itemCount = 0;
    for (const OutputItem *t = m.items; t; t = t->next) ++itemCount;

    s.utterance = &u;
    // Must be taken before any audio of this message is emitted: the times of its word and mark
    // events are offsets from it.
    s.messageStart = s.samples;
    s.synthSamples = 0;
    s.silenceSamples = 0;
    s.wordEvents.clear();
    s.cueSamples.assign(u.cues.size(), kNoTime);
    r.markup.clear();
    r.voice = s.voice;

    switch (u.kind) {
    case UTTER_SPEECH:
        setVoice(s, u.start);
        r.voice = s.voice;
        r.markup = u.markup;
        if (u.hasText) {
            // Set only around espeak_Synth, which in synchronous mode makes its callbacks before
            // it returns.
            gSpeaking = &s;
            unsigned flags = espeakCHARS_UTF8 | espeakSSML | (u.endPause ? espeakENDPAUSE : 0);
            espeak_ERROR said =
                espeak_Synth(u.markup.c_str(), u.markup.size() + 1, 0, POS_CHARACTER, 0, flags, nullptr, nullptr);
            gSpeaking = nullptr;
            // When the callback stopped the synthesis because an output failed, that first error
            // is the one kept.
            if (said != EE_OK && !s.failed) {
                s.failed = true;
                s.error = "the synthesiser failed on message " + std::to_string(m.number) + " (eSpeak NG error " +
                          std::to_string(static_cast<int>(said)) + ")";
            }
        } else {
            // Only marks: their silences, one after the other.
            for (size_t c = 0; c < u.cues.size(); ++c) {
                // With no text there are no mark events, so the time is read from the running
                // count. Pauses of 500 and 200 ms put their marks at 0 and 500 ms from the
                // message's start.
                s.cueSamples[c] = s.samples;
                if (u.cues[c].kind == CUE_SILENCE) emitSilence(s, pauseSamples(s, u.cues[c].silenceMs));
            }
        }
        break;
    // Beeps rise by 110 Hz a step, so value 2 is 1100 Hz; tones rise by semitones from 440 Hz, so
    // value 12 is an octave up, 880 Hz.
    case UTTER_BEEP: emitTone(s, 880.0 + 110.0 * u.toneValue, kBeepMs); break;
    case UTTER_TONE: emitTone(s, 440.0 * std::pow(2.0, u.toneValue / 12.0), kToneMs); break;
    case UTTER_SILENT: break;
    }

    // Every item's time: words from the word events by text position, marks
    // from their mark events, the end item at the end of the speech (before
    // a paragraph's silence), the rest at the start.
    uint64_t spokenEnd = s.samples;
    emitSilence(s, samplesOf(s, u.endSilenceMs));
    // A default for all items; the loops below replace it where a better time is known. A mark
    // that was never reported keeps it.
    r.itemMs.assign(itemCount, msOf(s, s.messageStart));
    size_t index = 0, word = 0, event = 0;
    for (size_t c = 0; c < u.cues.size(); ++c)
        if (s.cueSamples[c] != kNoTime) r.itemMs[u.cues[c].item] = msOf(s, s.cueSamples[c]);
    for (const OutputItem *t = m.items; t; t = t->next, ++index) {
        if (t->type == IT_END) r.itemMs[index] = msOf(s, spokenEnd);
        if (t->type != IT_WORD || word >= u.wordItems.size()) continue;
        // Takes the first event at or after the word's position. With events at 1, 5 and 12, a
        // word at 5 gets the second and a word at 7 the third. The event index never goes back, so
        // this relies on ascending positions, and an event stays available to the next word.
        size_t position = u.wordChars[word++];
        while (event < s.wordEvents.size() && static_cast<size_t>(s.wordEvents[event].first) < position) ++event;
        r.itemMs[index] = event < s.wordEvents.size() ? msOf(s, s.wordEvents[event].second) : msOf(s, s.samples);
    }
    if (s.events) writeEvents(s, m, r);
    // A player hears each message as soon as it is made (live input).
    if (s.player && std::fflush(s.player) != 0 && !s.failed) {
        s.failed = true;
        s.error = "the player (" + s.playerName + ") stopped taking audio";
    }
    ++s.messages;
    s.synthSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return s.failed ? -1 : 0;
}

// Also serves a speechOpen that failed halfway: each part is closed only if it was opened, and its
// field is then cleared, so a second call closes nothing twice.
int speechClose(Speech &s, std::string &error) {
    // The writers are finished while their streams are still open, and s.player must still be set
    // here to tell which sink failed.
    for (int i = 0; i < s.sinkCount; ++i)
        if (wavFinish(s.sinks[i]) != 0 && !s.failed) {
            s.failed = true;
            s.error = s.sinks[i].file == s.player ? "the player (" + s.playerName + ") stopped taking audio"
                                                  : "cannot write the audio";
        }
    s.sinkCount = 0;
    // fclose comes before the test of s.failed, so the file is closed even after an earlier
    // failure.
    if (s.wavFile && std::fclose(s.wavFile) != 0 && !s.failed) {
        s.failed = true;
        s.error = "cannot write '" + s.options.wavPath + "'";
    }
    s.wavFile = nullptr;
    if (s.player) {
        // pclose waits for the player to exit, so the call can last until it has played what it
        // was sent.
        int status = pclose(s.player);
        s.player = nullptr;
        if (status != 0 && !s.failed) {
            s.failed = true;
            s.error = "the player (" + s.playerName + ") failed";
        }
    }
    if (s.events) {
        bool bad = std::fflush(s.events) != 0;
        // fclose stands before the old value of bad, so a failed flush does not leave the file
        // open.
        if (s.events != s.options.standardOutput) bad = std::fclose(s.events) != 0 || bad;
        if (bad && !s.failed) {
            s.failed = true;
            s.error = "cannot write the events file '" + s.options.eventsPath + "'";
        }
        s.events = nullptr;
    }
    if (s.started) stopSynthesiser(s);
    s.started = false;
    error = s.error;
    return s.failed ? -1 : 0;
}

#endif

}  // namespace khost
