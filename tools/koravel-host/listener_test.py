#!/usr/bin/env python3
"""What a listener hears and a reader sees from koravel-host: capitals,
pauses and bookmarks at sentence ends, voices, spelled text, characters the
host character set lacks, tokens too long for the module.

Each case is one CTest test (see CMakeLists.txt); the speech cases read the
WAV back. Run a case by hand with
  listener_test.py --host build/default/tools/koravel-host/koravel-host \
                   --examples examples CASE
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speech_test  # noqa: E402  (the WAV reader and the runners)
from speech_test import Audio, check, path  # noqa: E402
import runcases  # noqa: E402  (the cases of a program test, run by name)

ARGS = None


def run(args, stdin=b""):
    return speech_test.run(args, stdin)


def ok_run(args, stdin=b""):
    return speech_test.ok_run(args, stdin)


def has_ssml():
    """Whether this build reads SSML (the Windows build has no parser)."""
    return "SSML: none" not in run(["--version"])[1].decode("utf-8", "replace").splitlines()[0]


def plain(args, text):
    out, err = ok_run(["--format", "plain"] + args, text.encode("utf-8"))
    return out.decode("utf-8"), err


def spoken(args, text, name):
    """The markup of every message, the events and the audio."""
    wav, events = path(name + ".wav"), path(name + ".events")
    out, _ = ok_run(["--format", "json", "--wav", wav, "--events", events] + args, text.encode("utf-8"))
    markup = [json.loads(line).get("spoken", "") for line in out.decode("utf-8").splitlines()]
    with open(events, encoding="utf-8") as f:
        return markup, [json.loads(line) for line in f], Audio(wav)


def case_capitals():
    """Accented capitals come back in every rendering; nothing else changes case."""
    cases = [
        ("L’ÉCOLE EST FERMÉE.", "L'ÉCOLE EST FERMÉE."),
        ("À demain. Être ou ne pas être.", "À demain.\nÊtre ou ne pas être."),
        ("ÇA VA ? OÙ ÇA ? L’ÎLE, LA CÔTE, L’ÉTÉ.", "ÇA VA ?\nOÙ ÇA ?\nL'ÎLE, LA CÔTE, L'ÉTÉ."),
        ("à l’école, été.", "à l'école, été."),
        ("Été \\e\\spell=on\\É\\e\\spell=off\\ là.", "Été e accent aigu là."),  # spelled names stay
        ("Il est \\eN3ÉTÉ.", "Il est ÉTÉ."),
    ]
    for text, want in cases:
        got, _ = plain(["-e"], text)
        check(got == want + "\n", "plain text of %r" % text, got)
    # The readable and JSON renderings decode the same way; the raw bytes stay the module's.
    out, _ = ok_run(["--format", "json"], "L’ÉCOLE.".encode("utf-8"))
    m = json.loads(out)
    check(m["text"] == "L'ÉCOLE." and m["hex"].startswith("4c2782"), "JSON text and hex", m)
    out, _ = ok_run([], "L’ÉCOLE.".encode("utf-8"))
    check("| L'ÉCOLE." in out.decode("utf-8"), "text rendering", out)
    # SSML input and a file read in small pieces.
    if has_ssml():
        out, _ = ok_run(["--ssml", "--format", "plain"], "<speak>À LA UNE : ÉTÉ.</speak>".encode("utf-8"))
        check(out.decode("utf-8") == "À LA UNE : ÉTÉ.\n", "SSML", out)
    src = path("caps.txt")
    with open(src, "wb") as f:
        f.write(("Mot. " * 3000 + "L’ÉCOLE EST FERMÉE.\n").encode("utf-8"))
    out, _ = ok_run(["--format", "plain", "--read-size", "7", src])
    check(out.decode("utf-8").splitlines()[-1] == "L'ÉCOLE EST FERMÉE.", "file in pieces", out[-80:])


def case_capitals_heard():
    """The synthesiser gets the capital, and reads the word instead of spelling it."""
    markup, _, loud = spoken([], "L’ÉCOLE EST FERMÉE.", "caps")
    check(markup[0].startswith("L'ÉCOLE EST FERMÉE."), "what the synthesiser got", markup)
    _, _, quiet = spoken([], "L’école est fermée.", "lower")
    ratio = loud.seconds() / quiet.seconds()
    check(0.9 < ratio < 1.1, "capitals read as the same words (%.2f s vs %.2f s)" % (loud.seconds(), quiet.seconds()))


def case_pause_after_stop():
    """A pause or bookmark between "parti." and "Elle" is heard, from SSML or typed."""
    base = spoken([], "Il est parti. Elle est restée.", "base")[2].seconds()
    cases = [
        (["--ssml"], '<speak>Il est parti.<break time="2s"/>Elle est restée.</speak>', 2, 2.0),
        (["--ssml"], '<speak>Il est parti. <break time="2s"/>Elle est restée.</speak>', 2, 2.0),
        (["-e"], "Il est parti.\\e\\pau=2000\\Elle est restée.", 1, 2.0),
        (["-e"], "Il est bon\\e\\pau=1000\\jour.", 1, 1.0),
        (["--ssml"], '<speak>Il est parti.<mark name="m"/>Elle est restée.</speak>', 2, 0),
        (["-e"], "Il est parti.\\eN7Elle est restée.", 1, 0),
        (["-e"], "Il est bon\\eN7jour.", 1, 0),
    ]
    for n, (args, text, messages, pause) in enumerate(cases):
        markup, events, audio = spoken(args, text, "pause%d" % n)
        check(len(markup) == messages, "%r: %d messages" % (text, len(markup)), markup)
        marks = [e for e in events if e["type"] == "bookmark"]
        if pause:
            check(audio.longest_silence() >= pause - 0.05, "%r: the pause is not heard" % text,
                  audio.longest_silence(), markup)
            if messages == 2:
                check(audio.seconds() >= base + pause - 0.3, "%r: %.2f s" % (text, audio.seconds()), markup)
        else:
            check(len(marks) == 1 and 300 < marks[0]["ms"] < audio.seconds() * 1000 - 200,
                  "%r: the bookmark has no time in the speech" % text, marks, markup)


def case_voice_end():
    """After the outermost </voice> the default voice speaks again."""
    text = '<speak>Avant. <voice gender="male" variant="2">Homme.</voice> Après la voix.</speak>'
    _, events, _ = spoken(["--ssml"], text, "voice")
    voices = [e["voice"] for e in events if e["type"] == "word"]
    check(voices == ["fr", "fr+m2", "fr", "fr", "fr"], "voices by word", voices)
    # Inside a prosody the rate goes on after the voice.
    text = ('<speak><prosody rate="x-fast"><voice gender="female" variant="3">Elle.</voice> '
            'Après.</prosody></speak>')
    markup, events, _ = spoken(["--ssml"], text, "voice2")
    check([e["voice"] for e in events if e["type"] == "word"] == ["fr+f3", "fr"], "voices", events)
    check('rate="200%"' in markup[-1], "the rate after the voice", markup)
    # The sample's last paragraphs come back to the default voice.
    _, events, _ = spoken(["--ssml", os.path.join(ARGS.examples, "sample.ssml")], "", "sample")
    after = [e["voice"] for e in events if e["type"] == "word" and e["message"] > 10]
    check(after and set(after) == {"fr"}, "the sample after its voices", after)


def case_spelled_blank():
    """The blank before a spelled region is no part of it ("espace" was spelled)."""
    cases = [
        (["--ssml"], '<speak>Code : <say-as interpret-as="characters">XJ9</say-as>.</speak>',
         "Code : ixe jie neuf ."),
        (["--ssml"], '<speak>Code ; <say-as interpret-as="characters">AB</say-as> fin.</speak>',
         "Code ; ah bé fin."),
        (["-e"], "Code : \\e\\spell=on\\XJ9\\e\\spell=off\\.", "Code : ixe jie neuf ."),
        (["-e"], "Code ; \\e\\spell=on\\XJ9\\e\\spell=off\\.", "Code ; ixe jie neuf ."),
        # (the broad rule ends the sentence before a lower-case word after a full stop)
        (["-e"], "fin. \\e\\spell=on\\xj9\\e\\spell=off\\.", "fin.\nixe jie neuf ."),
        (["-e", "--sentences", "strict"], "fin. \\e\\spell=on\\xj9\\e\\spell=off\\.", "fin. ixe jie neuf ."),
        (["-e", "--sentences", "strict"], "Code : \\eN4\\e\\spell=on\\XJ9\\e\\spell=off\\.",
         "Code : ixe jie neuf ."),
        # A blank typed inside the region is spelled, as everywhere.
        (["-e"], "Code \\e\\spell=on\\ X\\e\\spell=off\\.", "Code espace ixe ."),
    ]
    for args, text, want in cases:
        if "--ssml" in args and not has_ssml():
            continue
        got, _ = plain(args, text)
        check(got == want + "\n", "%r" % text, got)


def case_lacking():
    """Windows-1252 characters the host set lacks are counted, and refused by --strict-encoding,
    where the module drops them: with verbalisation off, and for those it does not read."""
    text = "10 m², 3 µm, ± 5,\n10 ÷ 2, © 2024, § 4\n"
    # Verbalisation (on by default) reads these as words: nothing is dropped, nothing counted.
    out, err = plain(["--strict-encoding"], text)
    check(out.startswith("dix mètres carrés, trois micromètres, plus ou moins cinq") and "lacks" not in err,
          "read as words", out, err)
    out, err = plain([], "Note¹ et † fin.\n")
    check("2 characters that the host character set lacks were dropped by the module, first at 1:5" in err,
          "those it does not read are still counted", err)
    src = path("lacking.1252")
    with open(src, "wb") as f:
        f.write(text.encode("cp1252"))
    ssml = "<speak>10 m², 3 µm, ± 5,\n10 ÷ 2, © 2024, § 4</speak>"
    summary = "koravel-host: 6 characters that the host character set lacks were dropped by the module, first at "
    for args, stdin, where in ((["--stats"], text, "1:5"), (["--input-encoding", "cp1252", src], "", "1:5"),
                               (["--ssml"], ssml, "1:12")):
        if "--ssml" in args and not has_ssml():
            continue
        args = ["--verbalise", "off"] + args
        out, err = plain(args, stdin)
        check(summary + where + " ('² µ ± ÷ © §')" in err, "%s: the summary" % args, err)
        check(out == "10 m, 3 m, 5, 10 2, 2024, . 4\n", "%s: what the module gives" % args, out)
        if "--stats" in args:
            check("0 characters changed by the best fit" in err, "the best fit changed nothing", err)
        rc, out, err = run(["--strict-encoding", "--format", "plain"] + args, stdin.encode("utf-8"))
        # What comes before the refused character is delivered first (an SSML
        # document is refused whole).
        check(rc == 2 and out == (b"" if "--ssml" in args else b"10 m\n") and "column %s: U+00B2 '²' is not in the host character set"
              % where.split(":")[1] in err, "%s --strict-encoding" % args, rc, out, err)
    # Letters, the bullet of a list and the degree sign are no such characters.
    out, err = plain(["--strict-encoding"], "Déjà l’été • 20 °C.\n")
    check(out.startswith("Déjà l'été") and "lacks" not in err, "letters pass", out, err)


def case_long_tokens():
    """Tokens over 256 bytes: a warning each with its place and length, a count in
    --stats; a web address over the limit is read as its scheme and domain."""
    url = "https://suivi.example.com/c?" + "utm_source=lettre&id=1234567890&" * 9 + "x=1"
    text = "Lisez " + url + " avant lundi.\nCode " + "A" * 300 + ". Fin.\n"
    warn_url = ("warning: line 1, column 7: a web address of %d bytes is longer than the module reads (256): "
                "read as https://suivi.example.com" % len(url))
    warn_code = "warning: line 2, column 6: a token of 301 bytes is longer than the module reads (256): dropped"
    want = "Lisez https://suivi.example.com avant lundi.\nCode\nFin.\n"
    src = path("long.txt")
    with open(src, "w", encoding="utf-8") as f:
        f.write(text)
    for args, stdin in ((["--stats"], text), (["--stats", "--read-size", "1", src], ""),
                        (["--stats", "-e", "--input-encoding", "cp1252", src], "")):
        out, err = plain(args, stdin)
        check(out == want, "%s: what is read" % args, out)
        check(warn_url in err and warn_code in err, "%s: the warnings" % args, err)
        check("2 tokens too long for the module" in err, "%s: the count in --stats" % args, err)
    # The same in an SSML document, placed in its source.
    ssml = "<speak>\n<p>Lisez %s avant lundi.</p>\n<p>Code %s. Fin.</p></speak>" % (url.replace("&", "&amp;"),
                                                                                    "A" * 300)
    if has_ssml():
        out, err = plain(["--ssml"], ssml)
        check(out == want, "SSML: what is read", out)
        check("line 2, column 10: a web address of %d bytes" % len(url) in err and
              "line 3, column 9: a token of 301 bytes" in err, "SSML: the warnings", err)
    # Two megabytes without a blank: one warning, and the words around it.
    big = path("big.txt")
    with open(big, "w") as f:
        f.write("Début " + "x" * 2000000 + " fin.\n")
    out, err = ok_run(["--format", "plain", big])
    check(out == b"D\xc3\xa9but fin.\n" and err.count("warning") == 1 and "2000000 bytes" in err,
          "a token of 2 MB", out, err)
    # Short tokens and addresses pass as they are, and nothing is said.
    out, err = plain([], "Voir https://www.example.com/tarifs et " + "x" * 255 + ".\n")
    check("https://www.example.com/tarifs" in out and "warning" not in err, "short tokens", out, err)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--sanitized", action="store_true", help="the host runs under sanitizers")
    parser.add_argument("case", nargs="?")
    ARGS = parser.parse_args()
    speech_test.ARGS = ARGS
    runcases.run(globals(), ARGS.case)


if __name__ == "__main__":
    main()
