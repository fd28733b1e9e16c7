#!/usr/bin/env python3
"""koravel-sbd prints one line per paragraph with the scanner's piece ends.

  sbd_tool_test.py TOOL...   (the tool, after its runner when cross-built)

Offsets count from each paragraph's first byte and include the blank that
confirmed the end (the scorer moves them back over blanks).
"""
import subprocess
import sys
import tempfile

CASES = [
    # paragraph, expected line
    (b"Il part. Elle reste.", "9 20"),
    (b"M. Dupont part. Il reste.", "16 25"),                 # listed title
    (b"", ""),                                              # nothing handed over
    (b"Voir J.-P. Bruneau, etc. Les autres aussi.", "25 42"),  # initials, etc. ends
    (b"Tel: 01 23 45. Fin: 12 mai.", "15 20 27"),            # listed colon form, then a digit after a colon
    (b"Le Dr. Martin \xe9crit. \xc9mile r\xe9pond.", "21 34"),  # Windows-1252 capital
]


def main():
    tool = sys.argv[1:]
    with tempfile.NamedTemporaryFile("wb", suffix=".txt") as f:
        f.write(b"".join(p + b"\n" for p, _ in CASES))
        f.flush()
        run = subprocess.run(tool + [f.name], capture_output=True)
        stdin = subprocess.run(tool, input=b"Il part. Elle reste.\n", capture_output=True)
    lines = run.stdout.decode("ascii").split("\n")
    failures = 0
    if run.returncode != 0 or len(lines) != len(CASES) + 1 or lines[-1] != "":
        print(f"FAIL: exit {run.returncode}, {len(lines) - 1} lines for {len(CASES)} paragraphs")
        return 1
    for (paragraph, expected), got in zip(CASES, lines):
        if got != expected:
            print(f"FAIL: {paragraph!r}: {got!r}, expected {expected!r}")
            failures += 1
    if stdin.returncode != 0 or stdin.stdout != b"9 20\n":
        print(f"FAIL: standard input: exit {stdin.returncode}, {stdin.stdout!r}")
        failures += 1
    # The sentence rule: strict unless asked; broad ends before a digit and,
    # after a word's full stop, before a lower-case word; the length cuts of
    # the chunker never show.
    digits = b"Il a pay\xe9. 200 vols. " + b"mot " * 400 + b"fin.\n"
    for args, expected in (([], b"1625\n"), (["--sentences", "strict"], b"1625\n"),
                           (["--sentences=broad"], b"11 21 1625\n")):
        got = subprocess.run(tool + args, input=digits, capture_output=True)
        if got.returncode != 0 or got.stdout != expected:
            print(f"FAIL: {args}: exit {got.returncode}, {got.stdout!r}, expected {expected!r}")
            failures += 1
    bad = subprocess.run(tool + ["--sentences", "loose"], input=b"x\n", capture_output=True)
    if bad.returncode != 2:
        print(f"FAIL: --sentences loose: exit {bad.returncode}")
        failures += 1
    missing = subprocess.run(tool + ["/nonexistent/paragraphs.txt"], capture_output=True)
    if missing.returncode == 0:
        print("FAIL: a missing file is reported as success")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
