#!/usr/bin/env python3
"""The generator of the finder's word tables refuses lists it cannot pack.

  gen_verbal_test.py GEN_VERBAL.py VERBAL.txt

Each case edits the real list a little, runs the generator on the copy and
expects it to fail with a message naming the fault; the real list must pack.
"""
import os
import subprocess
import sys
import tempfile


def run(gen, text, tmp):
    path = os.path.join(tmp, "verbal.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    out = os.path.join(tmp, "out")
    os.makedirs(out, exist_ok=True)
    p = subprocess.run([sys.executable, gen, path, out], capture_output=True, text=True)
    return p.returncode, p.stderr


def main():
    gen, data = sys.argv[1], sys.argv[2]
    real = open(data, encoding="utf-8").read()

    def swap(old, new):
        assert old in real, old
        return real.replace(old, new, 1)

    cases = [
        ("a duplicate key", swap("Mlle\tMademoiselle\t=\t-\n", "Mme\tMademoiselle\t=\t-\n"), "duplicate key"),
        ("an unknown flag", swap("Mgr\tMonseigneur\t=\t-\n", "Mgr\tMonseigneur\t=\tbefore\n"), "unknown flag"),
        ("three columns", swap("Mgr\tMonseigneur\t=\t-\n", "Mgr\tMonseigneur\t=\n"), "KEY<TAB>ONE"),
        ("a character outside the code page", swap("Mgr\tMonseigneur", "Mgr\tMonseigneŭr"), "outside Windows-1252"),
        ("a line before any section", "Mgr\tMonseigneur\t=\t-\n" + real, "before any section"),
        ("an unknown section", swap("@table VB_SYMBOLS", "@list VB_SYMBOLS"), "a section is"),
        ("a lower-case key without a stop read anywhere", swap("bd\tboulevard\t=\tname\n", "bd\tboulevard\t=\t-\n"),
         "needs the flag name"),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        code, err = run(gen, real, tmp)
        if code != 0:
            print(f"FAIL: the real list does not pack: {err}")
            failures += 1
        for what, text, message in cases:
            code, err = run(gen, text, tmp)
            if code == 0 or message not in err:
                print(f"FAIL: {what}: exit {code}, {err.strip()!r}")
                failures += 1
    print(f"{len(cases) + 1 - failures} of {len(cases) + 1} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
