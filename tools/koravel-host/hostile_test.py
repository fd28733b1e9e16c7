#!/usr/bin/env python3
"""koravel-host under hostile input, as a new user's files would be.

Each case is one CTest test (see CMakeLists.txt); the options are those of
host_test.py, whose helpers it uses. Every hostile run has a bound on its
time and, on the native build without sanitizers, on its peak memory; the
figures are printed. Big inputs are made on the fly in a temporary directory.
"""
import argparse
import os
import resource
import struct
import subprocess
import sys
import tempfile
import threading
import time

import host_test as ht
from host_test import check, json_messages, need, run
import runcases  # noqa: E402  (the cases of a program test, run by name)


def scale():
    """How much of the big inputs to make: less under sanitizers or an emulator."""
    return 0.05 if ht.ARGS.runner else 0.1 if ht.ARGS.sanitized else 1.0


def measured():
    return not ht.ARGS.runner and not ht.ARGS.sanitized


def has_speech():
    first = run(["--version"])[1].decode("utf-8", "replace").splitlines()[0]
    return "speech: none" not in first


def bounded(name, args, stdin_path=None, seconds=60, megabytes=256):
    """Runs the host with its input from stdin_path (or nothing) within the
    bounds, and prints its time and peak memory: (exit status, stdout or its
    number of lines when it is big, stderr)."""
    limit = seconds * (10 if ht.ARGS.runner else 4 if ht.ARGS.sanitized else 1)
    with open(stdin_path or os.devnull, "rb") as source, tempfile.TemporaryFile() as out, \
            tempfile.TemporaryFile() as err:
        started = time.monotonic()
        p = subprocess.Popen(ht.command(args), stdin=source, stdout=out, stderr=err)
        timer = threading.Timer(limit, p.kill)
        timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        timer.cancel()
        elapsed = time.monotonic() - started
        p.returncode = rc = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        # A big output is only counted: this process stays small, and so does
        # the memory its next child starts with.
        lines = 0
        while True:
            piece = out.read(1 << 20)
            if not piece:
                break
            lines += piece.count(b"\n")
        out.seek(0)
        out = out.read(1 << 20) if lines < 10000 else lines
        err = err.read(1 << 20).decode("utf-8", "replace")
    peak = usage.ru_maxrss if measured() else 0
    print("%-34s exit %d  %6.2f s  %s" % (name, rc, elapsed, ("%d MB" % (peak // 1024)) if peak else "-"))
    check(elapsed < limit, "%s: still running after %d s" % (name, limit))
    check(rc in (0, 1, 2), "%s: killed by a signal (status %d)" % (name, rc), err[-2000:])
    check(not peak or peak < megabytes * 1024, "%s: peak memory %d MB, over %d MB" % (name, peak // 1024, megabytes))
    return rc, out, err


def write(directory, name, pieces):
    """A file made of an iterable of byte strings."""
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        for piece in pieces:
            f.write(piece)
    return path


# ---- cases ---------------------------------------------------------------

def case_output_paths():
    # An output that is an input or the dictionary is refused before anything
    # is written: the file keeps its text.
    if not has_speech():
        print("skipped: this build has no speech")
        sys.exit(ht.SKIPPED)
    with tempfile.TemporaryDirectory() as d:
        text = os.path.join(d, "in.txt")
        dictionary = os.path.join(d, "d.dict")
        os.symlink(text, os.path.join(d, "link.txt"))
        for path, data in ((text, "Il part. Elle reste.\n"), (dictionary, "chat\tfélin\n")):
            with open(path, "w", encoding="utf-8") as f:
                f.write(data)
        cases = [
            (["-e", "--wav", text, text], "--wav '%s' is the input" % text),
            (["--wav", os.path.join(d, ".", "in.txt"), text], "is the input"),
            (["--wav", os.path.join(d, "link.txt"), text], "is the input"),
            (["--events", dictionary, "--dict", dictionary, text], "is the dictionary"),
            (["--wav", os.path.join(d, "a"), "--events", os.path.join(d, "a"), text], "name the same file"),
        ]
        for args, said in cases:
            rc, out, err = run(args)
            check(rc == 2 and said in err and len(err.splitlines()) == 1, "refused %s" % args, rc, err)
        with open(text, "rb") as redirected:  # standard input redirected from the file
            p = subprocess.run(ht.command(["--wav", text]), stdin=redirected, capture_output=True, timeout=60)
        check(p.returncode == 2 and b"is the input" in p.stderr, "refused --wav FILE < FILE", p.stderr)
        with open(text, encoding="utf-8") as f:
            check(f.read() == "Il part. Elle reste.\n", "the input was changed")
        with open(dictionary, encoding="utf-8") as f:
            check(f.read() == "chat\tfélin\n", "the dictionary was changed")
        check(not os.path.exists(os.path.join(d, "a")), "an output was opened before the refusal")
        # Devices are no input to destroy.
        rc, out, err = run(["--wav", "/dev/null", "--events", "/dev/null", "--format", "plain"], b"Oui.\n")
        check(rc == 0, "--wav /dev/null --events /dev/null", err)


def case_lookalikes():
    # Under -e a character that the best fit turns into a backslash or an "e"
    # is text: no command, its shape kept as the best fit gives it.
    need("transliteration")
    for text in ["Il part \uFF3Ce\\rate=9\\ demain.", "Il part \\\u0435\\rate=9\\ demain.",
                 "Il part \\e\uFF3Crate=9\\ demain.", "Il part \\e\uFF2E12 demain."]:
        rc, out, err = run(["-e", "--format", "json"], (text + "\n").encode("utf-8"))
        messages = json_messages(out)
        meanings = [i["meaning"] for m in messages for i in m["items"] if i["type"] != "message"]
        check(rc == 0 and meanings == [], "a command from %r" % text, meanings, err)
    rc, out, err = run(["-e", "--format", "json"], b"Il part \\e\\rate=9\\ demain.\n")
    check([i["meaning"] for i in ht.items_of(json_messages(out), "param")] == ["rate 9"], "a typed command", out)


def case_fault_after_text():
    # Invalid UTF-8 in mid-stream: everything before the bad byte is
    # delivered first, then the error (exit 2); the same for every read size.
    p = subprocess.Popen(ht.command(["--format", "plain"]), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    p.stdin.write(b"Il part. Elle reste. ")
    p.stdin.flush()
    time.sleep(0.5)
    out, err = p.communicate(b"Encore une. \xff fin.\n", timeout=60)
    check(p.returncode == 2 and out.decode() == "Il part.\nElle reste.\nEncore une.\n", "mid-stream fault", out, err)
    check(b"byte offset 33 (line 1, column 34)" in err, "the fault's place", err)
    text = "Un. Deux é\u0301 trois. Quatre\u2009".encode("utf-8")
    for data, args in ((text + b"\xc3", []), (text + b"\xe2\x82", []), (text, ["--strict-encoding"])):
        seen = set()
        for size in (1, 2, 3, 5, 64, 1024):
            rc, out, err = run(["--format", "json", "--read-size", str(size)] + args, data)
            seen.add((rc, out, err))
        check(len(seen) == 1 and next(iter(seen))[0] == 2, "faults differ by read size for %r" % data, *seen)


def ssml_doc(body, declaration='<?xml version="1.0"?>'):
    return (declaration + "<speak>" + body + "</speak>").encode("utf-8")


def case_ssml_details():
    need("ssml")
    # A declared encoding is honoured.
    doc = '<?xml version="1.0" encoding="ISO-8859-1"?><speak>Déjà là.</speak>'.encode("latin-1")
    rc, out, err = run(["--ssml", "--format", "plain"], doc)
    check(rc == 0 and out.decode("utf-8") == "Déjà là.\n", "ISO-8859-1 document", rc, out, err)
    # Many digits: no underflow, one '.' only, huge values cut with a warning.
    zeros = "0" * 330
    cases = [
        ('a <break time="0.%s5s"/> b' % zeros, [], 0),
        ('a <break time="1.2.3s"/> b', ["pause 500"], 1),
        ('a <break time="%s.25s"/> b' % ("0" * 300 + "1"), ["pause 1250"], 0),
        ('a <break time="99999999s"/> b <break time="%sms"/> c' % ("9" * 300), ["pause 10000000"] * 2, 1),
        ('<voice gender="robot">a</voice> <voice gender="robot">b</voice>', [], 1),
    ]
    for body, pauses, warnings in cases:
        rc, out, err = run(["--ssml", "--format", "json"], ssml_doc(body))
        got = [i["meaning"] for i in ht.items_of(json_messages(out), "pause")]
        check(rc == 0 and got == pauses and len(err.splitlines()) == warnings, "SSML %r" % body[:60], got, err)
    # Warnings: each value once, three per kind, the rest counted; values escaped and cut short.
    body = "".join('<prosody rate="x%d\u0085\u009b">a</prosody> <e%d>b</e%d> ' % (i, i, i) for i in range(500))
    rc, out, err = run(["--ssml", "--format", "plain"], ssml_doc(body))
    lines = err.splitlines()
    check(rc == 0 and len(lines) == 8, "bounded warnings", "\n".join(lines[:12]))
    check('rate="x0\\x85\\x9B"' in err and "\u0085" not in err and "\u009b" not in err, "escaped values", err)
    check("497 more warnings about <prosody> not shown" in err, "counted warnings", err)


def case_pause_cap():
    # One pause makes at most --max-pause of silence; the item keeps its value.
    if not has_speech():
        print("skipped: this build has no speech")
        sys.exit(ht.SKIPPED)
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "p.wav")
        for args, longest in (([], 60.0), (["--max-pause", "2000"], 2.0)):
            rc, out, err = run(["-e", "--wav", wav, "--format", "json"] + args, b"Il part. \\e\\pau=10000000\\ Fin.\n")
            check(rc == 0 and "1 pause longer than" in err and "--max-pause" in err, "pause warning", rc, err)
            check(["pause 10000000"] == [i["meaning"] for i in ht.items_of(json_messages(out), "pause")],
                  "the item's value", out)
            with open(wav, "rb") as f:
                header = f.read(44)
            rate, size = struct.unpack("<I", header[24:28])[0], struct.unpack("<I", header[40:44])[0]
            seconds = size / 2 / rate
            check(longest < seconds < longest + 5, "audio of %.1f s with %s" % (seconds, args))


def case_hostile_ssml():
    need("ssml")
    n = scale()
    with tempfile.TemporaryDirectory() as d:
        depth = 100000
        nested = write(d, "nested.ssml", [b"<speak>", b"<s>" * depth, b"Au fond.", b"</s>" * depth, b"</speak>"])
        rc, out, err = bounded("SSML nested 100,000 deep", ["--ssml", "--format", "plain"], nested, 30, 200)
        check(rc == 0 and out == b"Au fond.\n", "nested document", out[:200], err)
        laughs = ['<?xml version="1.0"?><!DOCTYPE speak [<!ENTITY l0 "ha">']
        laughs += ['<!ENTITY l%d "%s">' % (i, ("&l%d;" % (i - 1)) * 10) for i in range(1, 10)]
        laughs = write(d, "laughs.ssml", ["".join(laughs).encode(), b"]><speak>&l9;</speak>"])
        rc, out, err = bounded("billion laughs", ["--ssml", "--format", "plain"], laughs, 30, 100)
        check(rc == 2 and out == b"" and "amplification" in err, "billion laughs", err)
        attribute = write(d, "attribute.ssml", [b'<speak>Un <mark name="', b"x" * 10000000, b'"/>deux.</speak>'])
        rc, out, err = bounded("a 10 MB attribute", ["--ssml", "--format", "plain"], attribute, 30, 400)
        check(rc == 0 and out == b"Un deux.\n", "10 MB attribute", out[:200], err)
        digits = write(d, "digits.ssml", [b'<speak>Un <break time="', b"7" * 300, b'ms"/>deux.</speak>'])
        rc, out, err = bounded("<break time> with 300 digits", ["--ssml", "--format", "plain"], digits, 10, 100)
        check(rc == 0 and len(err.splitlines()) == 1 and "longest pause" in err, "300 digits", err)
        rc, out, err = bounded("/dev/zero as --ssml", ["--ssml", "/dev/zero"], None, 30, 200)
        check(rc == 2 and "longer than 16 MB" in err, "/dev/zero as --ssml", err)
        big = write(d, "big.ssml", [b"<speak>", b"Il part. " * int(17e6 / 9 * max(n, 1)), b"</speak>"])
        rc, out, err = bounded("SSML over the limit (17 MB)", ["--ssml", big], None, 30, 200)
        check(rc == 2 and out == b"" and "longer than 16 MB" in err, "SSML over the limit", err)
        if measured():
            # Memory exhaustion is an error with a message, not an abort.
            near = write(d, "near.ssml", [b"<speak>", b"Il part. " * 1500000, b"</speak>"])
            limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (300 << 20, 300 << 20))
            p = subprocess.run(ht.command(["--ssml", near]), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=limit, timeout=60)
            err = p.stderr.decode("utf-8", "replace")
            print("%-34s exit %d" % ("13.5 MB of SSML in 300 MB", p.returncode))
            check(p.returncode == 2 and "out of memory" in err and len(err.splitlines()) == 1, "out of memory", err)
        # An entity or DOCTYPE naming a canary that nobody may open: a FIFO,
        # which would block whoever opened it.
        canary = os.path.join(d, "canary")
        os.mkfifo(canary)
        for doc in ['<!DOCTYPE speak [<!ENTITY c SYSTEM "file://%s">]><speak>&c;</speak>' % canary,
                    '<!DOCTYPE speak SYSTEM "%s"><speak>Oui.</speak>' % canary,
                    '<!DOCTYPE speak [<!ENTITY %% c SYSTEM "%s"> %%c;]><speak>Oui.</speak>' % canary]:
            path = write(d, "doc.ssml", [doc.encode()])
            rc, out, err = bounded("canary: %s" % doc[:28], ["--ssml", "--format", "plain"], path, 20, 100)
            check(rc in (0, 2) and canary not in out.decode(), "canary document %r" % doc, rc, err)


def case_hostile_text():
    n = scale()
    with tempfile.TemporaryDirectory() as d:
        megabytes = int(100 * n)
        line = "Le chat dort sur le canapé et la pluie tombe. ".encode("utf-8") * 2000
        one = write(d, "line.txt", [line] * (megabytes * 1000000 // len(line)))
        rc, out, err = bounded("%d MB on one line" % megabytes, ["--format", "plain"], one, 120, 64)
        check(rc == 0 and out == megabytes * 1000000 // len(line) * 2000, "one line", err)
        rc, out, err = bounded("/dev/zero as --dict", ["--dict", "/dev/zero"], None, 30, 64)
        check(rc == 2 and "/dev/zero:1: a line longer than 4096 bytes" in err, "/dev/zero dictionary", err)
        long_dict = write(d, "long.dict", [b"chat\tf\xc3\xa9lin\n", b"#" * 5000 + b"\n"])
        rc, out, err = run(["--dict", long_dict], b"x\n")
        check(rc == 2 and long_dict + ":2: a line longer than 4096 bytes" in err, "long dictionary line", err)
        # A NUL and invalid UTF-8 at every position of a short text.
        text = ("Il a dit « oui ». Elle reste là.\n" if not ht.ARGS.runner else "Oui « là ». Fin.\n").encode("utf-8")
        started = time.monotonic()
        for i in range(len(text)):
            rc, out, err = run(["--format", "plain"], text[:i] + b"\0" + text[i:])
            inside = 0x80 <= text[i] < 0xC0  # a NUL that cuts a character short is invalid UTF-8
            check(rc == (2 if inside else 0), "a NUL at %d: exit %d" % (i, rc), err)
            rc, out, err = run(["--format", "plain"], text[:i] + b"\xff" + text[i + 1:])
            start = i  # the fault is at the character the bad byte cuts short
            while inside and 0x80 <= text[start] < 0xC0:
                start -= 1
            check(rc == 2 and "byte offset %d " % start in err, "invalid UTF-8 at %d" % i, rc, err)
            # The same as the text cut there, when that is whole UTF-8.
            try:
                text[:i].decode("utf-8")
            except UnicodeDecodeError:
                continue
            check(out == run(["--format", "plain"], text[:i])[1], "text before %d lost" % i, out)
        print("%-34s %6.2f s for %d runs" % ("NUL / invalid UTF-8 everywhere", time.monotonic() - started,
                                              2 * len(text)))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--host", required=True, help="the koravel-host program")
    p.add_argument("--examples", required=True, help="the examples directory")
    p.add_argument("--runner", default="", help="emulator to run the host with (e.g. wine)")
    p.add_argument("--sanitized", action="store_true", help="the host runs under sanitizers")
    p.add_argument("case", nargs="?", help="the case to run; all when missing")
    ht.ARGS = p.parse_args()
    runcases.run(globals(), ht.ARGS.case)


if __name__ == "__main__":
    main()
