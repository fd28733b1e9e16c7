#!/usr/bin/env python3
"""Speech tests of koravel-host: the WAV a listener gets, read back.

Each case is one CTest test (see CMakeLists.txt). Run a case by hand with
  speech_test.py --host build/default/tools/koravel-host/koravel-host \
                 --examples examples CASE
The texts are short so that every case runs in seconds.
"""
import argparse
import array
import json
import os
import struct
import subprocess
import sys
import tempfile
import wave
import runcases  # noqa: E402  (the cases of a program test, run by name)

ARGS = None
TMP = tempfile.mkdtemp(prefix="koravel-speech-")


def run(args, stdin=b"", env=None):
    cmd = (ARGS.runner.split() if ARGS.runner else []) + [ARGS.host] + args
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=300, env=env)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def check(cond, what, *details):
    if not cond:
        print("FAIL:", what)
        for d in details:
            print(d)
        sys.exit(1)


def ok_run(args, stdin=b"", env=None):
    rc, out, err = run(args, stdin, env)
    check(rc == 0, "exit status %d for %s" % (rc, args), err)
    return out, err


def path(name):
    return os.path.join(TMP, name)


class Audio:
    """A WAV file read back: its format, samples and what they sound like."""

    def __init__(self, data_or_path):
        if isinstance(data_or_path, bytes):
            self.raw = data_or_path
        else:
            with open(data_or_path, "rb") as f:
                self.raw = f.read()
        check(self.raw[:4] == b"RIFF" and self.raw[8:16] == b"WAVEfmt ", "not a WAV file", self.raw[:16])
        fmt, channels, self.rate, _, _, bits = struct.unpack("<HHIIHH", self.raw[20:36])
        check((fmt, channels, bits) == (1, 1, 16), "not 16-bit mono PCM", (fmt, channels, bits))
        check(self.raw[36:40] == b"data", "no data chunk after the format")
        self.declared = struct.unpack("<I", self.raw[40:44])[0]
        self.samples = array.array("h")
        body = self.raw[44:]
        self.samples.frombytes(body[:len(body) // 2 * 2])
        if sys.byteorder == "big":
            self.samples.byteswap()

    def seconds(self):
        return len(self.samples) / self.rate

    def rms(self, start=0, end=None):
        part = self.samples[start:end]
        return (sum(s * s for s in part) / max(1, len(part))) ** 0.5

    def longest_silence(self, threshold=200):
        """Seconds of the longest run of samples below threshold."""
        best = run_ = 0
        for s in self.samples:
            run_ = run_ + 1 if -threshold < s < threshold else 0
            best = max(best, run_)
        return best / self.rate

    def pitch_contour(self):
        """Fundamental frequency (Hz) every 15 ms where the audio is loud and
        voiced: normalised autocorrelation over 30 ms, 70 to 400 Hz."""
        x, rate = self.samples[::2], self.rate // 2
        win, step = int(0.03 * rate), int(0.015 * rate)
        contour = []
        for start in range(0, len(x) - win - rate // 70, step):
            seg = x[start:start + win]
            e0 = sum(v * v for v in seg)
            if e0 < win * 300 ** 2:
                continue
            best, best_lag = 0.0, 0
            for lag in range(rate // 400, rate // 70):
                seg2 = x[start + lag:start + lag + win]
                c = sum(p * q for p, q in zip(seg, seg2))
                r = c / ((e0 * sum(v * v for v in seg2)) ** 0.5 or 1)
                if r > best:
                    best, best_lag = r, lag
            if best > 0.75:
                contour.append(rate / best_lag)
        return contour


def speak(text, name, extra=()):
    """Speaks text (with escapes) into a WAV file; the audio and the events."""
    wav, events = path(name + ".wav"), path(name + ".events")
    ok_run(["-e", "--wav", wav, "--events", events] + list(extra), text.encode("utf-8"))
    with open(events, encoding="utf-8") as f:
        lines = [json.loads(line) for line in f]
    return Audio(wav), lines


# ---- cases ---------------------------------------------------------------

def case_sample_wav():
    ex = ARGS.examples
    wav = path("sample.wav")
    out, err = ok_run(["-e", "--dict", os.path.join(ex, "sample.dict"), "--wav", wav, "--stats",
                       os.path.join(ex, "sample.txt")])
    a = Audio(wav)
    check(a.declared == len(a.raw) - 44, "the header's data size is not the file's", a.declared, len(a.raw))
    check(struct.unpack("<I", a.raw[4:8])[0] == len(a.raw) - 8, "the RIFF size is not the file's")
    check(a.rate in (16000, 22050, 24000, 44100, 48000), "odd sample rate", a.rate)
    check(20 < a.seconds() < 120, "the sample should last about 40 s", a.seconds())
    check(a.rms() > 500, "the audio is (nearly) silent", a.rms())
    check("real-time factor" in err and "audio %.2f s" % a.seconds() in err, "stats without the audio", err)
    # The messages still show, each with what the synthesiser got.
    text = out.decode("utf-8")
    check(text.count("  say | ") == 12, "not every message shows its markup", text)
    check("arobase" in text and "<prosody rate=\"140%\"" in text, "address or rate missing from the markup", text)


def case_wav_stdout():
    text = "Il part. Elle reste.".encode("utf-8")
    out, _ = ok_run(["--wav", "-"], text)
    a = Audio(out)
    check(a.declared == 0xFFFFFFFF, "a pipe keeps the open size", a.declared)
    ok_run(["--wav", path("file.wav")], text)
    check(Audio(path("file.wav")).samples == a.samples, "the same speech on a pipe and in a file")


def case_pause():
    plain, _ = speak("Il part. Elle reste.", "nopause")
    paused, _ = speak("Il part. \\e\\pau=1500\\Elle reste.", "pause")
    grown = paused.seconds() - plain.seconds()
    check(1.4 < grown < 1.65, "a 1500 ms pause should add about 1.5 s", grown)
    check(paused.longest_silence() >= 1.5, "no 1.5 s stretch of silence", paused.longest_silence())
    # Inside a sentence, the silence lands between the words.
    inner, events = speak("Il part \\e\\pau=800\\ demain matin.", "inner", ["--mask", "0xffff"])
    check(inner.longest_silence() >= 0.8, "no 0.8 s silence inside the sentence", inner.longest_silence())
    words = [e["ms"] for e in events if e["type"] == "word"]
    gaps = [b - a for a, b in zip(words, words[1:])]
    check(max(gaps) >= 800, "the words around the pause are not 800 ms apart", words)


def case_rate():
    text = "Il fallait descendre quarante-deux cartons avant midi."
    slow, _ = speak("\\e\\rate=1\\" + text, "rate1")
    normal, _ = speak(text, "rate5")
    fast, _ = speak("\\e\\rate=9\\" + text, "rate9")
    check(fast.seconds() < normal.seconds() < slow.seconds(), "rate 9 < 5 < 1 in length",
          fast.seconds(), normal.seconds(), slow.seconds())
    check(fast.seconds() < 0.6 * slow.seconds(), "rate 9 should be much shorter than rate 1",
          fast.seconds(), slow.seconds())
    # Pitch and volume change the sound, not the length.
    loud, _ = speak("\\e\\vol=9\\" + text, "vol9")
    soft, _ = speak("\\e\\vol=1\\" + text, "vol1")
    check(loud.rms() > 3 * soft.rms(), "volume 9 should be much louder than volume 1", loud.rms(), soft.rms())


def case_bookmarks():
    text = "\\eN1Il part demain. \\eN2Elle reste \\eN3ici, \\eN4avec nous."
    a, events = speak(text, "marks")
    marks = [e for e in events if e["type"] == "bookmark"]
    check([m["value"] for m in marks] == [1, 2, 3, 4], "bookmarks out of order", marks)
    times = [m["ms"] for m in marks]
    check(all(x < y for x, y in zip(times, times[1:])), "bookmark times do not rise", times)
    check(times[0] == 0 and times[-1] < a.seconds() * 1000, "bookmark times outside the audio", times)
    check(len({m["message"] for m in marks}) == 2, "the bookmarks sit in two messages", marks)
    for m in marks:
        check(set(m) == {"type", "message", "inPos", "outPos", "value", "ms", "voice"}, "event fields", m)


def case_ssml_mark_names():
    # Named SSML marks were numbered for the module, and the events file gave
    # only the numbers: the listener's application could not find its marks.
    wav, events = path("names.wav"), path("names.events")
    doc = '<speak>Il part <mark name="depart"/>demain. <mark name="7"/>Elle reste.</speak>'
    ok_run(["--ssml", "--wav", wav, "--events", events], doc.encode("utf-8"))
    with open(events, encoding="utf-8") as f:
        marks = [e for e in map(json.loads, f) if e["type"] == "bookmark"]
    check([m.get("name") for m in marks] == ["depart", None], "mark names in the events", marks)
    check(marks[1]["value"] == 7, "a numeric name stays the bookmark number", marks)


def case_speaker():
    text = "Bonjour. \\e\\spk=M2\\Et le piano ? \\e\\spk=F3\\Il partira demain. Bien."
    _, events = speak(text, "speakers")
    voices = {}
    for e in events:
        voices.setdefault(e["message"], set()).add(e["voice"])
    check([voices[m] for m in sorted(voices)] == [{"fr"}, {"fr+m2"}, {"fr+f3"}, {"fr+f3"}],
          "voices by message (the speaker stays until changed)", voices)


def trailing_silence_ms(audio, ms):
    """Milliseconds of silence just before the time ms."""
    i, n = ms * audio.rate // 1000 - 1, 0
    while i > 0 and abs(audio.samples[i]) < 200:
        i, n = i - 1, n + 1
    return n * 1000 // audio.rate


def case_end_reason():
    """The end reason sets the clause ending: a question rises where a
    statement falls, a cut for length runs on, a paragraph pauses longer."""
    out, _ = ok_run(["--format", "json", "--wav", path("q.wav")], "Il vient\n\nIl part ?".encode("utf-8"))
    messages = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    ends = [[i["value"] for i in m["items"] if i["type"] == "end"] for m in messages]
    check(ends == [[7], [2]], "end reasons: paragraph, question", ends)
    check([m["spoken"] for m in messages] == ["Il vient.", "Il part ?"], "clause endings", messages)
    q = Audio(path("q.wav"))
    gap = trailing_silence_ms(q, messages[1]["items"][0]["ms"])
    check(gap >= 650, "a paragraph end should pause for the sentence pause and 400 ms more", gap)

    # A long text without punctuation is cut for length: the cut ends on a
    # comma with no sentence pause, the last sentence with one.
    words = "le chat de la voisine mange une souris grise dans le jardin fleuri".split()
    text = " ".join(words[i % len(words)] for i in range(120)) + "."
    out, _ = ok_run(["--format", "json", "--wav", path("cut.wav")], text.encode("utf-8"))
    messages = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    check(len(messages) >= 2, "the text should be cut", len(messages))
    first_end = [i for i in messages[0]["items"] if i["type"] == "end"]
    check(first_end and first_end[0]["value"] in (12, 13, 14), "a cut for length", first_end)
    check(messages[0]["spoken"].endswith(","), "a cut continues on a comma", messages[0]["spoken"][-20:])
    cut = Audio(path("cut.wav"))
    run_on = trailing_silence_ms(cut, messages[1]["items"][0]["ms"])
    full_stop = trailing_silence_ms(cut, int(cut.seconds() * 1000))
    check(run_on < 60 and full_stop >= 250, "a cut runs on, a full stop pauses", run_on, full_stop)
    # The synthesiser's French question ends only a little higher: measure
    # the last voiced frames of the same words as statement and question.
    ends = {}
    for name, text in (("statement", "Il vient."), ("question", "Il vient ?")):
        contour = speak(text, name)[0].pitch_contour()
        check(len(contour) > 5, "too little voiced audio for %s" % name, contour)
        ends[name] = sum(contour[-3:]) / 3
    check(ends["question"] > 1.02 * ends["statement"], "the question should end higher", ends)


def case_markup():
    """What the synthesiser receives for spelled text, an address and a rate change."""
    text = "Code \\e\\spell=on\\AB\\e\\spell=off\\ puis \\e\\rate=9\\vite. \\e\\rate=5\\Écrivez à a.b@c.fr demain."
    out, _ = ok_run(["-e", "--format", "json", "--wav", path("m.wav")], text.encode("utf-8"))
    spoken = [json.loads(line)["spoken"] for line in out.decode("utf-8").splitlines()]
    check(len(spoken) == 2, "two messages", spoken)
    # The module spells; the names are read as words, not spelled again.
    check("ah bé" in spoken[0] and "say-as" not in spoken[0], "spelled letters", spoken[0])
    check('<prosody rate="200%" pitch="+0%" volume="100%">vite.</prosody>' in spoken[0], "rate inside", spoken[0])
    check("a point b arobase c point fr" in " ".join(spoken[1].split()), "address separators", spoken[1])
    check("prosody" not in spoken[1], "rate 5 is the normal rate again", spoken[1])


def case_events_json():
    text = "Il part. \\eN7Elle reste."
    out, _ = ok_run(["-e", "--format", "json", "--mask", "0xffff", "--wav", path("j.wav"),
                     "--events", path("j.events")], text.encode("utf-8"))
    items = [(m["message"], i) for line in out.decode("utf-8").splitlines()
             for m in [json.loads(line)] for i in m["items"]]
    check(all("ms" in i for _, i in items), "an item without its time", items)
    with open(path("j.events"), encoding="utf-8") as f:
        events = [json.loads(line) for line in f]
    from_json = [(n, i["type"], i["inPos"], i["ms"]) for n, i in items if i["type"] in ("word", "bookmark")]
    from_events = [(e["message"], e["type"], e["inPos"], e["ms"]) for e in events]
    check(from_json == from_events, "the events file and the JSON items disagree", from_json, from_events)
    check([e["type"] for e in events] == ["word", "word", "bookmark", "word", "word"], "events", events)


def case_play():
    text = "Il part.".encode("utf-8")
    bin_dir = path("bin")
    os.makedirs(bin_dir, exist_ok=True)
    env = dict(os.environ, PATH=bin_dir)
    rc, _, err = run(["--play"], text, env)
    check(rc == 2 and "none is installed" in err, "--play without a player", rc, err)
    got = path("played.wav")
    player = os.path.join(bin_dir, "aplay")
    with open(player, "w") as f:
        f.write("#!/bin/sh\nexec /bin/cat > '%s'\n" % got)
    os.chmod(player, 0o755)
    ok_run(["--play"], text, env)
    a = Audio(got)
    check(a.seconds() > 0.3 and a.rms() > 500, "the player got no speech", a.seconds())
    # A player that stops early is an error, not a silent success.
    with open(player, "w") as f:
        f.write("#!/bin/sh\nexit 3\n")
    rc, _, err = run(["--play"], text * 20, env)
    check(rc == 1 and "aplay" in err, "a failing player must fail the run", rc, err)


def case_errors():
    text = "Il part.".encode("utf-8")
    cases = [
        (["--wav"], 2, "needs a value"),
        (["--wav="], 2, "needs a file name"),
        (["--wav", "-", "--events", "-"], 2, "standard output"),
        (["--wav", os.path.join(TMP, "no", "such", "dir.wav")], 1, "cannot write"),
        (["--wav", "/dev/full"], 1, "cannot write the audio"),
    ]
    for args, status, message in cases:
        if "/dev/full" in args and not os.path.exists("/dev/full"):
            continue
        rc, _, err = run(args, text)
        check(rc == status and message in err, "%s: exit %d, %r" % (args, rc, err))


def case_unavailable():
    """A build without the synthesiser says how to get it."""
    for args in (["--wav", "out.wav"], ["--play"], ["--events", "out.events"]):
        rc, out, err = run(args, "Il part.".encode("utf-8"))
        check(rc == 2 and "libespeak-ng-dev" in err and out == b"", "%s without the synthesiser" % args, rc, err)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--sanitized", action="store_true", help="the host runs under sanitizers")
    parser.add_argument("case", nargs="?")
    ARGS = parser.parse_args()
    runcases.run(globals(), ARGS.case)


if __name__ == "__main__":
    main()
