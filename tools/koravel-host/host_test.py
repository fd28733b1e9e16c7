#!/usr/bin/env python3
"""Command-line tests of koravel-host: golden outputs, streaming, settings, errors.

Each case is one CTest test (see CMakeLists.txt). Run a case by hand with
  host_test.py --host build/default/tools/koravel-host/koravel-host \
               --examples examples CASE
and rewrite the golden files on purpose with --update-golden.
"""
import argparse
import difflib
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import runcases  # noqa: E402  (the cases of a program test, run by name)

ARGS = None
# Golden outputs of examples/sample.txt: the module's own (strict) sentence
# rule in both formats, and the host's default (broad) rule with the end
# items that say why each message ended.
GOLDEN = {
    "text": ("sample.golden.txt", "text", ["--sentences", "strict"]),
    "json": ("sample.golden.jsonl", "json", ["--sentences", "strict"]),
    "broad": ("sample.broad.golden.txt", "text", ["--mask", "0x1fff9"]),
}
SSML_GOLDEN = {"text": "sample.ssml.golden.txt", "json": "sample.ssml.golden.jsonl"}
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for the case


def golden_args(fmt, extra=("--sentences", "strict")):
    ex = ARGS.examples
    return list(extra) + ["-e", "--dict", os.path.join(ex, "sample.dict"), "--format", fmt,
                          os.path.join(ex, "sample.txt")]


def ssml_golden_args(fmt):
    ex = ARGS.examples
    return ["--ssml", "--dict", os.path.join(ex, "sample.dict"), "--format", fmt,
            os.path.join(ex, "sample.ssml")]


def features():
    """What this build has, from the first line of --version."""
    first = run(["--version"])[1].decode("utf-8", "replace").splitlines()[0]
    return {"transliteration": "transliteration: none" not in first, "ssml": "SSML: none" not in first}


def need(feature):
    if not features()[feature]:
        print("skipped: this build has no", feature)
        sys.exit(SKIPPED)


def command(args):
    return (ARGS.runner.split() if ARGS.runner else []) + [ARGS.host] + args


def run(args, stdin=b""):
    p = subprocess.run(command(args), input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def check(cond, what, *details):
    if not cond:
        print("FAIL:", what)
        for d in details:
            print(d)
        sys.exit(1)


def ok_run(args, stdin=b""):
    rc, out, err = run(args, stdin)
    check(rc == 0, "exit status %d for %s" % (rc, args), err)
    check(err == "", "unexpected standard error for %s" % args, err)
    return out


def json_messages(out):
    """Parses JSON Lines output; every line must be one whole object."""
    check(out == b"" or out.endswith(b"\n"), "output does not end with a whole line")
    messages = []
    for n, line in enumerate(out.decode("utf-8").splitlines(), 1):
        try:
            messages.append(json.loads(line))
        except ValueError as e:
            check(False, "line %d is not JSON: %s" % (n, e), line[:200])
    return messages


def texts(messages):
    return [m["text"] for m in messages if m["length"] > 0]


def items_of(messages, kind):
    return [i for m in messages for i in m["items"] if i["type"] == kind]


def temp_file(data, suffix=".txt"):
    f = tempfile.NamedTemporaryFile(delete=False, suffix=suffix)
    f.write(data)
    f.close()
    return f.name


# ---- cases ---------------------------------------------------------------

def case_golden_text():
    golden("text")


def case_golden_json():
    golden("json")


def case_golden_broad():
    golden("broad")


def golden(which):
    name, fmt, extra = GOLDEN[which]
    golden_file(name, golden_args(fmt, extra))


def golden_file(name, args):
    path = os.path.join(ARGS.examples, name)
    out = ok_run(args).decode("utf-8")
    with open(path, encoding="utf-8", newline="") as f:
        want = f.read()
    diff = "".join(difflib.unified_diff(want.splitlines(True), out.splitlines(True),
                                        name, "koravel-host output"))
    check(out == want, "output differs from %s (regenerate on purpose with ./koravel golden)" % name,
          diff[:6000])


def case_ssml_golden_text():
    need("ssml")
    golden_file(SSML_GOLDEN["text"], ssml_golden_args("text"))


def case_ssml_golden_json():
    need("ssml")
    golden_file(SSML_GOLDEN["json"], ssml_golden_args("json"))


def case_sentences():
    # The host reads with the broad rule unless told strict; the end items
    # (mask bit 0x10000) say why each message ended, last in its items.
    data = "Il a payé ses dettes. 200 vols ont été annulés ? Oui\n".encode("utf-8")
    mask = ["--format", "json", "--mask", "0x1fff9", "--verbalise", "off"]
    broad = json_messages(ok_run(mask, data))
    strict = json_messages(ok_run(mask + ["--sentences", "strict"], data))
    got = [t.strip() for t in texts(broad)]
    check(got == ["Il a payé ses dettes.", "200 vols ont été annulés ?", "Oui"],
          "broad by default: a digit starts a sentence", got)
    got = [t.strip() for t in texts(strict)]
    check(got == ["Il a payé ses dettes. 200 vols ont été annulés ?", "Oui"],
          "--sentences strict: a digit continues", got)
    ends = [[i["meaning"] for i in m["items"] if i["type"] == "end"] for m in broad]
    check(ends == [["end full stop"], ["end question"], ["end input"]], "end items", ends)
    for m in broad:
        last, first = m["items"][-1], m["items"][0]
        check(last["type"] == "end" and last["inLen"] == 0 and last["outLen"] == 0 and
              last["inPos"] == first["inPos"] + first["inLen"] and
              last["outPos"] == first["outPos"] + m["length"], "end item placement", m)
    check(not items_of(json_messages(ok_run(["--format", "json"], data)), "end"),
          "end items under the default mask")
    out = ok_run(["--mask", "0x1fff9"], data).decode("utf-8")
    check("end full stop" in out and "end question" in out, "text format shows the end items", out)


def case_broad_sentences():
    # Where the host's broad rule ends sentences and where the strict one
    # does: units after numbers, elided abbreviations and those that stand
    # before numbers, list lines without final punctuation, straight closing
    # quotes, lower-case starts.
    rows = [
        ("Il est 16 h. Le train part.\n", ["Il est 16 h.", "Le train part."],
         ["Il est 16 h. Le train part."]),
        ("Il mesure 1,80 m. Le train part.\n", ["Il mesure 1,80 m.", "Le train part."],
         ["Il mesure 1,80 m. Le train part."]),
        ("Il marche d'env. 3 km. Voir art. 12 du Code. Fin\n",
         ["Il marche d'env. 3 km.", "Voir art. 12 du Code.", "Fin"],
         ["Il marche d'env. 3 km.", "Voir art. 12 du Code.", "Fin"]),
        ("- Les mineurs doivent fournir une autorisation\nMerci de votre compréhension\n",
         ["- Les mineurs doivent fournir une autorisation", "Merci de votre compréhension"],
         ["- Les mineurs doivent fournir une autorisation Merci de votre compréhension"]),
        ('Il faut savoir. " Elle part. "Non", dit-il.\n',
         ['Il faut savoir. "', "Elle part.", '"Non", dit-il.'],
         ["Il faut savoir.", '" Elle part.', '"Non", dit-il.']),
        ("le lyrisme. c'est-à-dire la suite\n", ["le lyrisme.", "c'est-à-dire la suite"],
         ["le lyrisme. c'est-à-dire la suite"]),
    ]
    for text, broad, strict in rows:
        data = text.encode("utf-8")
        for args, want in (([], broad), (["--sentences", "strict"], strict)):
            # Verbalisation off, so that the text shows as it was written.
            got = [t.strip() for t in texts(json_messages(ok_run(["--format", "json", "--verbalise", "off"] + args,
                                                                 data)))]
            check(got == want, "%s on %r" % (args or "broad", text), got)


def case_json_lines():
    # Every message is one object with its raw bytes, its text and its items.
    for m in (json_messages(ok_run(golden_args("json"))) +
              json_messages(ok_run(["--mask", "0xffff"] + golden_args("json"))) +
              json_messages(ok_run(["--mask", "0x1ffff"] + golden_args("json", ())))):
        for key in ("message", "class", "length", "hex", "text", "items"):
            check(key in m, "message without %r" % key, m)
        check(len(bytes.fromhex(m["hex"])) == m["length"], "hex and length disagree", m)
        check(m["items"] and m["items"][0]["type"] == "message", "first item is not the message item", m)
        for item in m["items"]:
            for key in ("code", "inPos", "inLen", "outPos", "outLen", "value", "meaning"):
                check(isinstance(item.get(key), (int, str)), "item without %r" % key, item)
        # The count buffer counts the items at each offset from the message item.
        want = {}
        for item in m["items"]:
            offset = item["outPos"] - m["items"][0]["outPos"]
            if 0 <= offset < m["length"]:
                want[offset] = want.get(offset, 0) + 1
        check({o: c for o, c in m["counts"]} == want, "counts disagree with the items", m)


def case_read_size():
    # Reads of 1 or 3 bytes give exactly the output of whole reads.
    for fmt in ("text", "json"):
        whole = ok_run(golden_args(fmt))
        for size in ("1", "3"):
            piecewise = ok_run(["--read-size", size] + golden_args(fmt))
            check(piecewise == whole, "--read-size %s changes the %s output" % (size, fmt))


def case_stdin():
    args = golden_args("text")
    with open(args[-1], "rb") as f:
        data = f.read()
    check(ok_run(args[:-1], data) == ok_run(args), "standard input and file give different output")


def case_cp1252():
    # The same text given in Windows-1252 passes through unchanged.
    args = golden_args("json")
    with open(args[-1], encoding="utf-8") as f:
        data = f.read().encode("cp1252")
    out = ok_run(["--input-encoding", "cp1252"] + args[:-1] + [temp_file(data)])
    check(out == ok_run(args), "cp1252 input gives other output than the same text in UTF-8")


def case_terminator():
    # In terminator mode every line is a message of its own, punctuated or not.
    lines = ["Bonjour à tous", "Voici la deuxième ligne.", "Et la troisième sans point", "Fin"]
    data = ("\n".join(lines) + "\n").encode("utf-8")
    got = [t.strip() for t in texts(json_messages(ok_run(["--readmode", "terminator", "--format", "json"], data)))]
    check(got == lines, "terminator mode: expected one message per line", "got %r" % got)


def case_escapes():
    data = b"Un mot \\eN12 puis un autre. \\e\\rate=5\\Et la suite.\n"
    plain = json_messages(ok_run(["--format", "json"], data))
    escaped = json_messages(ok_run(["-e", "--format", "json"], data))
    check(not items_of(plain, "bookmark"), "without -e, \\e made a command", plain)
    marks = [i["meaning"] for i in items_of(escaped, "bookmark") + items_of(escaped, "param")]
    check(marks == ["bookmark 12", "rate 5"], "with -e: expected bookmark 12 and rate 5", marks)
    check(all("\\" not in t for t in texts(escaped)), "a command reached the text", texts(escaped))


def case_mask():
    data = "Le chat dort sur le canapé.\n".encode("utf-8")
    default = json_messages(ok_run(["--format", "json"], data))
    words = json_messages(ok_run(["--format", "json", "--mask", "0xffff"], data))
    check(not items_of(default, "word"), "word items under the default mask")
    check(len(items_of(words, "word")) == 6, "--mask 0xffff: expected 6 word items", words)
    check(json_messages(ok_run(["--format", "json", "--mask", "65535"], data)) == words,
          "decimal and hex masks differ")


def case_dictionary():
    d = temp_file("# test\n\nchat\tfélin\r\ncanapé\tsofa\nmme\tmadame\n".encode("utf-8"), ".dict")
    got = texts(json_messages(ok_run(["--format", "json", "--dict", d], "Le Chat dort sur le canapé.\n".encode("utf-8"))))
    check(got and "Félin" in got[0] and "sofa" in got[0], "dictionary replacements missing", got)
    # The replacement takes the capital of the token it replaces, not elsewhere.
    got = ok_run(["--format", "plain", "--dict", d], "Mme Garnier est là. Elle voit mme Roux.\n".encode("utf-8"))
    check(got.decode("utf-8") == "Madame Garnier est là.\nElle voit madame Roux.\n", "dictionary case", got)


# Text as people type it: (input, the same text as the best fit should give
# it, summary words). The module must read both alike.
BEST_FIT = [
    ("«\u202Foui\u202F» 10\u202F% 1\u2007000", "«\u00A0oui\u00A0» 10\u00A0% 1\u00A0000", "4 narrow or figure"),
    ("a\u2003b\u2009c\u3000d", "a b c d", "3 Unicode spaces became a space, first at 1:2"),
    ("é\u200Bté\uFEFF", "été", "2 zero-width characters were removed"),
    ("Et alors\u2026 bon", "Et alors... bon", "ellipsis became"),
    ("Saint\u2011Malo \u22125", "Saint-Malo -5", "2 hyphens or minus signs"),
    ("Un\u2028deux\u2029Trois.", "Un\ndeux\n\nTrois.", "2 line or paragraph separators"),
    ("C'est génial 😀 On y va.", "C'est génial  On y va.", "first at 1:14 ('😀')"),
    ("A😀B", "A B", "1 character without a reading"),
]
TRANSLITERATED = [
    ("Erdős à Москва.", "Erdos à Moskva.", "7 characters were transliterated to Latin, first at 1:4"),
]


def case_best_fit():
    # Never '?': each class of the table, with its summary line on standard error.
    cases = BEST_FIT + (TRANSLITERATED if features()["transliteration"] else [])
    for text, want, summary in cases:
        rc, out, err = run(["--format", "json"], (text + "\n").encode("utf-8"))
        check(rc == 0, "exit status %d for %r" % (rc, text), err)
        got = texts(json_messages(out))
        expected = texts(json_messages(ok_run(["--format", "json"], (want + "\n").encode("utf-8"))))
        check(got == expected, "best fit of %r" % text, "got  %r" % got, "want %r" % expected)
        check(all("?" not in t for t in got), "a '?' in %r" % got)
        check(summary in err and len(err.splitlines()) == 1, "summary for %r" % text, err)
    if not features()["transliteration"]:
        rc, out, err = run(["--format", "plain"], "Москва\n".encode("utf-8"))
        check(rc == 0 and "this build has no transliteration" in err, "no transliteration said", err)


def case_strict_encoding():
    # Every character the best fit would change is an error with its place.
    for text, where in [("Déjà\n« oui\u202F»", "line 2, column 6: U+202F"), ("ok Erdős", "line 1, column 7: U+0151"),
                        ("😀", "line 1, column 1: U+1F600")]:
        rc, out, err = run(["--strict-encoding"], text.encode("utf-8"))
        check(rc == 2 and where in err and len(err.splitlines()) == 1, "--strict-encoding on %r" % text, rc, err)
    check(ok_run(["--strict-encoding", "--format", "plain"], "Déjà vu. « Oui », 5 € l'œuf.".encode("utf-8")) != b"",
          "--strict-encoding refuses Windows-1252 text")


def case_live():
    # Standard input is read as it arrives: a line typed in terminator mode is
    # answered before the next one is written; one end of file ends the run.
    p = subprocess.Popen(command(["--readmode", "terminator", "--format", "plain"]), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    got = []
    reader = threading.Thread(target=lambda: got.extend(iter(p.stdout.readline, b"")))
    reader.start()
    p.stdin.write("Première ligne\n".encode("utf-8"))
    p.stdin.flush()
    deadline = time.time() + 20
    while not got and time.time() < deadline:
        time.sleep(0.02)
    first = list(got)
    p.stdin.write("Seconde ligne\n".encode("utf-8"))
    p.stdin.close()
    rc = p.wait(timeout=60)
    reader.join()
    err = p.stderr.read().decode("utf-8", "replace")
    check(first == ["Première ligne\n".encode("utf-8")], "the first line was not answered before the second came",
          first, err)
    check(rc == 0 and got == [l.encode("utf-8") for l in ("Première ligne\n", "Seconde ligne\n")],
          "live output", rc, got, err)


def case_terminal_eof():
    # On a terminal one end of file (Ctrl-D at the start of a line) ends the run.
    if ARGS.runner or not hasattr(os, "openpty"):
        print("skipped: needs a native terminal")
        sys.exit(SKIPPED)
    import pty
    leader, follower = pty.openpty()
    p = subprocess.Popen(command(["--format", "plain"]), stdin=follower, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    os.close(follower)
    os.write(leader, "Il part. Elle reste.\n".encode("utf-8"))
    time.sleep(0.3)
    os.write(leader, b"\x04")
    try:
        rc = p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        check(False, "one end of file did not end the run")
    os.close(leader)
    out = p.stdout.read()
    check(rc == 0 and out == b"Il part.\nElle reste.\n", "terminal input", rc, out, p.stderr.read())


def case_plain():
    # One line per text message, the decoded text without control sequences.
    plain = ok_run(["--format", "plain"] + golden_args("json")[:-3] + golden_args("json")[-1:]).decode("utf-8")
    messages = json_messages(ok_run(golden_args("json")))
    want = []
    for m in messages:
        if m["class"] == "text" and m["length"]:
            t = m["text"]
            for tag in ("<addr:ad>", "</addr:ad>", "<addr:ur>", "</addr:ur>"):
                t = t.replace(tag, "")
            want.append(" ".join(w for w in t.split(" ") if w))
    check(plain.splitlines() == want, "plain lines", plain, want)
    check("<" not in plain, "a tag in plain output", plain)


def case_verbalise():
    # On by default here: numbers and abbreviations reach the output as
    # words, in every format, and a word item spans the digits' input and
    # the words; --verbalise off leaves them as written.
    data = "Il a 12 ans.\n".encode("utf-8")
    on = ok_run(["--format", "plain"], data).decode("utf-8").strip()
    off = ok_run(["--format", "plain", "--verbalise", "off"], data).decode("utf-8").strip()
    check(on == "Il a douze ans.", "verbalised by default", on)
    check(off == "Il a 12 ans.", "--verbalise off", off)
    check(ok_run(["--verbalise=on", "--format", "plain"], data).decode("utf-8").strip() == on, "--verbalise=on")
    messages = json_messages(ok_run(["--format", "json", "--mask", "0xfffb"], data))
    words = [(i["inPos"], i["inLen"], m["text"][i["outPos"] - m["items"][0]["outPos"]:][:i["outLen"]])
             for m in messages for i in m["items"] if i["type"] == "word"]
    check((5, 2, "douze") in words, "word items of the expressions", words)
    rc, out, err = run(["--verbalise", "yes"], data)
    check(rc == 2 and "bad --verbalise" in err and not out, "bad --verbalise value", err)


def ssml_run(body, args=(), whole=False):
    doc = body if whole else '<?xml version="1.0"?>\n<speak version="1.1" xml:lang="fr-FR">' + body + "</speak>\n"
    return run(["--ssml", "--format", "json"] + list(args), doc.encode("utf-8"))


def case_ssml_elements():
    need("ssml")
    # Each element through the module: (body, texts, item meanings wanted in order).
    cases = [
        ("<p>Un.</p><p>Deux sans point</p>", ["Un.", "Deux sans point"], []),
        ("<s>Premier sans point</s><s>second</s>", ["Premier sans point", "second"], []),
        ('Il part. <break time="500ms"/>Elle reste. <break strength="strong"/>Fin.', None, ["pause 500", "pause 750"]),
        ('<prosody rate="fast" pitch="+4st" volume="loud">Vite.</prosody> Puis lent.', None,
         ["rate 7", "pitch 7", "volume 7", "volume 5", "pitch 5", "rate 5"]),
        ('<prosody rate="-25%">Lent.</prosody>', None, ["rate 3", "rate 5"]),
        ('Un <mark name="debut"/>deux <mark name="42"/>trois.', None, ["bookmark debut", "bookmark 42"]),
        ('<voice gender="female" variant="3">Elle parle.</voice>', None, []),
        ('<sub alias="Société nationale">SNCF</sub> roule.', ["Société nationale roule."], []),
        ('<audio src="x.wav">Un son.</audio>', ["Un son."], []),
        ('<phoneme alphabet="ipa" ph="tomat">tomate</phoneme>.', ["tomate."], []),
    ]
    for body, want_texts, want_items in cases:
        rc, out, err = ssml_run(body)
        check(rc == 0 and err == "", "SSML %r: exit %d" % (body, rc), err)
        messages = json_messages(out)
        got_texts = [t.strip() for t in texts(messages)]
        if want_texts is not None:
            check(got_texts == want_texts, "SSML %r texts" % body, got_texts)
        meanings = [i["meaning"] for m in messages for i in m["items"] if i["type"] != "message"]
        check(meanings == want_items, "SSML %r items" % body, meanings)
        for m in messages:
            check("ssmlPos" in m and "ssmlLen" in m, "no SSML span", m)
    # The spelled region, the speaker and a named mark's number.
    rc, out, err = ssml_run('<say-as interpret-as="characters">RER</say-as> B. '
                            '<voice gender="male" variant="2">Lui.</voice> <mark name="x"/>Fin.')
    messages = json_messages(out)
    check("<mode:S>" in messages[0]["text"], "no spelled region", messages[0])
    check(any(m["meaning"] == "text, speaker male 2" for m in messages), "no speaker", messages)
    marks = items_of(messages, "bookmark")
    check(marks and marks[0]["name"] == "x" and marks[0]["value"] == 1, "named mark", marks)
    # A message's span in the document holds its words.
    doc = '<speak>Il part. <break time="200ms"/>Elle reste.</speak>'
    rc, out, err = ssml_run(doc, whole=True)
    spans = [doc.encode()[m["ssmlPos"]:m["ssmlPos"] + m["ssmlLen"]].decode() for m in json_messages(out)]
    check(spans == ["Il part. ", '<break time="200ms"/>Elle reste.'], "SSML spans", spans)
    # An unknown element: one warning, its content read.
    rc, out, err = ssml_run("<emphasis>Très</emphasis> <emphasis>bien</emphasis>.")
    check(rc == 0 and len(err.splitlines()) == 1 and "unknown element <emphasis>" in err, "unknown element", err)
    check(texts(json_messages(out))[0].strip() == "Très bien.", "unknown element's content", out)


def case_ssml_malformed():
    need("ssml")
    # One error line with line and column, exit 2, nothing printed.
    for doc, where in [("<speak>\n<p>Un.</speak>", "line 2, column 9: mismatched tag"),
                       ("<speak>Un & deux</speak>", "line 1, column 12: not well-formed"),
                       ("Un texte", "line 1, column 1: syntax error")]:
        rc, out, err = ssml_run(doc, whole=True)
        check(rc == 2 and out == b"" and len(err.splitlines()) == 1 and where in err, "malformed %r" % doc, rc, out, err)


def case_ssml_external_entity():
    need("ssml")
    # An external entity is never loaded: the secret it names shows nowhere.
    secret = temp_file(b"SECRET-4711\n")
    doc = ('<?xml version="1.0"?>\n<!DOCTYPE speak [<!ENTITY s SYSTEM "file://%s">]>\n'
           "<speak>Voici &s; fin.</speak>\n" % secret)
    rc, out, err = ssml_run(doc, whole=True)
    check(rc == 2 and out == b"" and "never loaded" in err and "SECRET" not in err, "external entity", rc, out, err)
    # A declared DTD is not fetched either; the document reads.
    doc = ('<!DOCTYPE speak PUBLIC "-//W3C//DTD SYNTHESIS 1.0//EN" "http://www.w3.org/TR/speech-synthesis/synthesis.dtd">'
           "<speak>Bonjour.</speak>")
    rc, out, err = ssml_run(doc, whole=True)
    check(rc == 0 and texts(json_messages(out)) == ["Bonjour."], "DOCTYPE", rc, err)


def case_commands_help():
    out = ok_run(["--help-commands"]).decode("utf-8")
    for keyword in ("RATE", "PIT", "VOL", "SPK", "WAIT", "RST", "BEEP", "TONE", "ART", "MRK", "PAU", "PP",
                    "SPELL", "PRON", "CHR", "PRN", "POS"):
        check("\\%s" % keyword in out, "--help-commands does not list " + keyword, out)
    check("\\vol=80\\ is volume 9" in out, "the out-of-range example", out)
    # And the module does what it says.
    got = [i["meaning"] for i in items_of(json_messages(ok_run(["-e", "--format", "json"], b"\\e\\vol=80\\Fort.\n")), "param")]
    check(got == ["volume 9"], "vol=80", got)


def case_progress():
    # On a terminal the progress line is cleared before a message is written,
    # so that no message starts inside it.
    if ARGS.runner or not hasattr(os, "openpty"):
        print("skipped: needs a native terminal")
        sys.exit(SKIPPED)
    import pty
    path = temp_file(("Il part. Elle reste, puis revient vers 10 h. " * 40 + "\n").encode() * 3000)
    leader, follower = pty.openpty()
    p = subprocess.Popen(command(["--format", "plain", path]), stdin=subprocess.DEVNULL, stdout=follower,
                         stderr=follower)
    os.close(follower)
    screen = b""
    while True:
        try:
            piece = os.read(leader, 65536)
        except OSError:
            break
        if not piece:
            break
        screen += piece
    rc = p.wait()
    os.close(leader)
    check(rc == 0, "exit status %d" % rc)
    check(b"MB read" in screen, "no progress line shown", screen[-300:])
    for line in screen.replace(b"\r\n", b"\n").split(b"\n"):
        shown = line.split(b"\r")[-1].replace(b"\x1b[K", b"")
        check(b"MB read" not in shown or
              re.fullmatch(rb"koravel-host: [0-9.]+ MB read( \([0-9]+%\))?, [0-9]+ messages", shown),
              "output ran into the progress line", line[:200])


def case_flat_memory():
    # Memory stays flat on a long UTF-8 stream full of characters outside
    # Windows-1252, streamed through a pipe and never stored.
    if ARGS.runner or ARGS.sanitized:
        print("skipped: memory is measured on the native build without sanitizers")
        sys.exit(SKIPPED)
    line = "Le vieux Erdős parle à Москва 😀 de l’été… « oui » 10\u202f% — très bien ! 中文 ok.\n".encode("utf-8")

    def peak(megabytes):
        p = subprocess.Popen(command(["--format", "plain"]), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        def feed():
            block = line * 4096
            for _ in range(int(megabytes * 1e6 / len(block)) + 1):
                p.stdin.write(block)
            p.stdin.close()
        feeder = threading.Thread(target=feed)
        feeder.start()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        feeder.join()
        p.stderr.read()
        check(p.returncode == 0, "exit status %d for %d MB" % (p.returncode, megabytes))
        return usage.ru_maxrss  # kilobytes
    small, large = peak(1), peak(int(os.environ.get("KORAVEL_FLAT_MB", "20")))
    print("peak RSS: 1 MB -> %d KB, large -> %d KB" % (small, large))
    check(large < small + 4096, "memory grows with the input", small, large)


def case_errors():
    # One clear line on standard error, a non-zero status; what came before
    # an input fault is delivered first.
    bad_dict = temp_file(b"chat\tfelin\nsans tabulation\n", ".dict")
    head = "Une phrase tout à fait correcte. ".encode("utf-8") * 400
    cases = [
        ("missing file", ["/nonexistent/texte.txt"], b"", 2, "cannot open"),
        ("unknown option", ["--bogus"], b"", 2, "unknown option"),
        ("bad mask", ["--mask", "abc"], b"", 2, "bad --mask"),
        ("bad hex mask", ["--mask", "0x"], b"", 2, "bad --mask"),
        ("negative mask", ["--mask", "-1"], b"", 2, "bad --mask"),
        ("mask too big", ["--mask", "0x80000000"], b"", 2, "bad --mask"),
        ("mask without value", ["--mask"], b"", 2, "needs a value"),
        ("bad readmode", ["--readmode", "Word"], b"", 2, "bad --readmode"),
        ("bad sentence rule", ["--sentences", "loose"], b"", 2, "bad --sentences"),
        ("bad read size", ["--read-size", "0"], b"", 2, "bad --read-size"),
        ("bad encoding", ["--input-encoding", "latin9"], b"", 2, "bad --input-encoding"),
        ("two files", ["a.txt", "b.txt"], b"", 2, "more than one"),
        ("missing dictionary", ["--dict", "/nonexistent/d.tsv"], b"x\n", 2, "cannot open dictionary"),
        ("bad dictionary line", ["--dict", bad_dict], b"x\n", 2, bad_dict + ":2:"),
        ("invalid UTF-8", [], b"Bonjour. Voici \xff la suite.\n", 2, "byte offset 15"),
        ("invalid UTF-8 advice", [], b"Caf\xe9\n", 2, "use --input-encoding cp1252"),
        ("bad format", ["--format", "xml"], b"", 2, "expected text, json or plain"),
        ("truncated UTF-8", [], b"Bonjour \xc3", 2, "byte offset 8"),
        ("invalid UTF-8 late", [], head + b"\xc3\x28 fin.\n", 2, "byte offset %d" % len(head)),
    ]
    if features()["ssml"]:
        cases.append(("ssml with escapes", ["--ssml", "-e"], b"", 2, "--ssml takes neither --escapes"))
    else:
        cases.append(("no ssml", ["--ssml"], b"", 2, "no XML parser"))
    for fmt in ("text", "json"):
        for name, args, stdin, status, text in cases:
            rc, out, err = run(["--format", fmt] + args, stdin)
            check(rc == status, "%s: exit status %d, expected %d" % (name, rc, status), err)
            check(len(err.splitlines()) == 1 and text in err, "%s: expected one line with %r" % (name, text), err)
            if fmt == "json":
                json_messages(out)


def case_stats():
    args = golden_args("text")
    rc, out, err = run(["--stats"] + args)
    check(rc == 0 and out == ok_run(args), "--stats changes the output or the status", err)
    check(len(err.splitlines()) == 2 and "12 messages" in err and "MB/s" in err, "--stats report", err)


def case_version_help():
    out = ok_run(["--version"]).decode("cp1252").splitlines()
    check(out[0].startswith("koravel-host ") and "transliteration: " in out[0] and "SSML: " in out[0] and
          out[1] == "KELVO V2.03", "version: the program's, what it has, the module's banner", out)
    out = ok_run(["--help"]).decode("utf-8")
    for option in ("--readmode", "--sentences", "--verbalise", "--mask", "--dict", "--read-size", "--format", "--escapes",
                   "--input-encoding", "--stats", "--ssml", "--strict-encoding", "--help-commands",
                   "plain", "Examples"):
        check(option in out, "--help does not mention " + option)


def update_golden():
    runs = [(name, golden_args(fmt, extra)) for name, fmt, extra in GOLDEN.values()]
    if features()["ssml"]:
        runs += [(name, ssml_golden_args(fmt)) for fmt, name in SSML_GOLDEN.items()]
    for name, args in runs:
        rc, out, err = run(args)
        if rc != 0:
            sys.exit("koravel-host failed (%d): %s" % (rc, err))
        with open(os.path.join(ARGS.examples, name), "wb") as f:
            f.write(out)
        print("wrote", os.path.join(ARGS.examples, name))


def main():
    global ARGS
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--host", required=True, help="the koravel-host program")
    p.add_argument("--examples", required=True, help="the examples directory")
    p.add_argument("--runner", default="", help="emulator to run the host with (e.g. wine)")
    p.add_argument("--update-golden", action="store_true", help="rewrite the golden files")
    p.add_argument("--sanitized", action="store_true", help="the host runs under sanitizers")
    p.add_argument("case", nargs="?", help="the case to run; all when missing")
    ARGS = p.parse_args()
    if ARGS.update_golden:
        update_golden()
        return
    runcases.run(globals(), ARGS.case)


if __name__ == "__main__":
    main()
