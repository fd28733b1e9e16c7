#!/usr/bin/env python3
"""The list generator refuses every list that breaks the packed format.

  gen_lists_test.py GEN_LISTS.py DATA_DIR

Each case edits the real lists a little, runs the generator on the copy and
expects it to fail with a message naming the fault; the real lists must pack.
"""
import os
import subprocess
import sys
import tempfile


def run(gen, abbrev, spelled, tmp):
    a = os.path.join(tmp, "abbrev.txt")
    s = os.path.join(tmp, "spelled.txt")
    with open(a, "w", encoding="utf-8") as f:
        f.write(abbrev)
    with open(s, "w", encoding="utf-8") as f:
        f.write(spelled)
    out = os.path.join(tmp, "out")
    os.makedirs(out, exist_ok=True)
    p = subprocess.run([sys.executable, gen, a, s, out], capture_output=True, text=True)
    return p.returncode, p.stderr


def main():
    gen, data = sys.argv[1], sys.argv[2]
    abbrev = open(os.path.join(data, "abbrev.txt"), encoding="utf-8").read()
    spelled = open(os.path.join(data, "spelled.txt"), encoding="utf-8").read()

    def swap_abbrev(old, new):
        assert f"\n{old}\n" in abbrev, old
        return abbrev.replace(f"\n{old}\n", f"\n{new}\n", 1), spelled

    def swap_spelled(old, new):
        assert old in spelled, old
        return abbrev, spelled.replace(old, new, 1)

    cases = [
        ("a missing entry", swap_abbrev("Mgr.", ""), "keys of 4 bytes"),
        ("a duplicate", swap_abbrev("Mgr.", "Mme."), "duplicate"),
        ("a space in a key", swap_abbrev("Mgr.", "M r."), "outside 0x21-0xFE"),
        ("a key of 11 bytes", swap_abbrev("Téléphone:", "Téléphones:"), "11 bytes"),
        ("no final punctuation", swap_abbrev("Mgr.", "Mgrs"), "full stop or colon"),
        ("a first byte never looked up", swap_abbrev("Mgr.", "(gr."), "never looks up"),
        ("a character outside the code page", swap_abbrev("Mgr.", "Mğr."), "outside Windows-1252"),
        ("a name over 40 bytes", swap_spelled("\tarobase\n", "\t" + "a" * 41 + "\n"), "at most 40"),
        ("a name shorter than its key", swap_spelled("101\te\teuh\n", "101\te\teu\n"), "shorter than its key"),
        ("a wrong character column", swap_spelled("101\te\t", "101\tf\t"), "character column"),
        ("a missing key", swap_spelled("233\té\te accent aigu\n", ""), "keys of 3 bytes"),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        code, err = run(gen, abbrev, spelled, tmp)
        if code != 0:
            print(f"FAIL: the real lists do not pack: {err}")
            failures += 1
        for what, (a, s), message in cases:
            code, err = run(gen, a, s, tmp)
            if code == 0 or message not in err:
                print(f"FAIL: {what}: exit {code}, {err.strip()!r}")
                failures += 1
    print(f"{len(cases) + 1 - failures} of {len(cases) + 1} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
