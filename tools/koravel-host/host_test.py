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
import subprocess
import sys
import tempfile

ARGS = None
# Golden outputs of examples/sample.txt: the module's own (strict) sentence
# rule in both formats, and the host's default (broad) rule with the end
# items that say why each message ended.
GOLDEN = {
    "text": ("sample.golden.txt", "text", ["--sentences", "strict"]),
    "json": ("sample.golden.jsonl", "json", ["--sentences", "strict"]),
    "broad": ("sample.broad.golden.txt", "text", ["--mask", "0x1fff9"]),
}


def golden_args(fmt, extra=("--sentences", "strict")):
    ex = ARGS.examples
    return list(extra) + ["-e", "--dict", os.path.join(ex, "sample.dict"), "--format", fmt,
                          os.path.join(ex, "sample.txt")]


def run(args, stdin=b""):
    cmd = (ARGS.runner.split() if ARGS.runner else []) + [ARGS.host] + args
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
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
    path = os.path.join(ARGS.examples, name)
    out = ok_run(golden_args(fmt, extra)).decode("utf-8")
    with open(path, encoding="utf-8", newline="") as f:
        want = f.read()
    diff = "".join(difflib.unified_diff(want.splitlines(True), out.splitlines(True),
                                        name, "koravel-host output"))
    check(out == want, "output differs from %s (regenerate on purpose with ./koravel golden)" % name,
          diff[:6000])


def case_sentences():
    # The host reads with the broad rule unless told strict; the end items
    # (mask bit 0x10000) say why each message ended, last in its items.
    data = "Il a payé ses dettes. 200 vols ont été annulés ? Oui\n".encode("utf-8")
    mask = ["--format", "json", "--mask", "0x1fff9"]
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
    d = temp_file("# test\n\nchat\tfélin\r\ncanapé\tsofa\n".encode("utf-8"), ".dict")
    got = texts(json_messages(ok_run(["--format", "json", "--dict", d], "Le Chat dort sur le canapé.\n".encode("utf-8"))))
    check(got and "félin" in got[0] and "sofa" in got[0], "dictionary replacements missing", got)


def case_unmappable():
    # Each character without a Windows-1252 form is reported once, where it first occurs.
    data = "Le 中 et\nle 中, puis ☃.\n".encode("utf-8")
    rc, out, err = run(["--format", "json"], data)
    check(rc == 0, "exit status %d" % rc, err)
    lines = err.splitlines()
    check(len(lines) == 2, "expected two warnings", err)
    check("line 1, column 4" in lines[0] and "U+4E2D" in lines[0], "first warning", lines[0])
    check("line 2, column 12" in lines[1] and "U+2603" in lines[1], "second warning", lines[1])
    check(texts(json_messages(out))[0].count("?") == 3, "replacements missing", out)


def case_errors():
    # One clear line on standard error, a non-zero status, no partial output.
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
        ("truncated UTF-8", [], b"Bonjour \xc3", 2, "byte offset 8"),
        ("invalid UTF-8 late", [], head + b"\xc3\x28 fin.\n", 2, "byte offset %d" % len(head)),
    ]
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
    out = ok_run(["--version"]).decode("cp1252")
    check(out.startswith("KELVO V2.03\n"), "version banner", out)
    out = ok_run(["--help"]).decode("utf-8")
    for option in ("--readmode", "--sentences", "--mask", "--dict", "--read-size", "--format", "--escapes",
                   "--input-encoding", "--stats", "Examples"):
        check(option in out, "--help does not mention " + option)


def update_golden():
    for name, fmt, extra in GOLDEN.values():
        rc, out, err = run(golden_args(fmt, extra))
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
    p.add_argument("case", nargs="?", help="the case to run; all when missing")
    ARGS = p.parse_args()
    if ARGS.update_golden:
        update_golden()
        return
    cases = {k[5:]: v for k, v in globals().items() if k.startswith("case_")}
    for name in [ARGS.case] if ARGS.case else sorted(cases):
        if name not in cases:
            sys.exit("unknown case %r; cases: %s" % (name, ", ".join(sorted(cases))))
        cases[name]()
    print("ok")


if __name__ == "__main__":
    main()
