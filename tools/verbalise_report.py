#!/usr/bin/env python3
"""What verbalisation does to real text: the novels through koravel-host with
verbalisation on and off.

  tools/verbalise_report.py [--host PATH] [--classes PATH] [--novels DIR]
                            [--sample 20] [--seed 21] [--expect CLASS,...]

Each novel is converted to Windows-1252 with the Python package's best fit
and read by koravel-host (--input-encoding cp1252 --format json, word items
on) twice: --verbalise on and --verbalise off. A word item of the "on" run
whose input span the "off" run does not have, or whose words differ, is a
verbalised expression: its input and its words are shown, and its class is
what the library's finder says of its input span (build/default's
verbal-classes). Every other word must come out the same in both runs: the
report counts the words that do not, and exits with 1 when there are any (or
when a class given with --expect was not found).
"""
import argparse
import bisect
import collections
import json
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CONTEXT = 48  # bytes of input either side of a span, for the finder and the display


def to_cp1252(text):
    """Windows-1252 bytes for the host to read as they are (--input-encoding cp1252), so that
    the module's input positions are offsets into them. Not the host's best fit: the few
    characters the novels hold outside Windows-1252, and the ellipsis the module would drop,
    are written as the best fit writes them; anything else left is a '?'."""
    for a, b in (("\u2026", "..."), ("\u202f", "\u00a0"), ("\u2007", "\u00a0"), ("\u2010", "-"),
                 ("\u2011", "-"), ("\u2212", "-"), ("\ufeff", ""), ("\u200b", "")):
        text = text.replace(a, b)
    return text.encode("cp1252", "replace")


def words_of(host, data, verbalise):
    """(inPos, inLen) -> output bytes of each word item, in order."""
    with tempfile.NamedTemporaryFile(suffix=".txt") as f:
        f.write(data)
        f.flush()
        out = subprocess.run([host, "--input-encoding", "cp1252", "--format", "json", "--mask", "0xfffb",
                              "--verbalise", verbalise, f.name],
                             stdout=subprocess.PIPE, check=True).stdout
    words = collections.OrderedDict()
    for line in out.decode("utf-8").splitlines():
        m = json.loads(line)
        if m["class"] != "text" or not m["items"]:
            continue
        text = bytes.fromhex(m["hex"])
        base = m["items"][0]["outPos"]
        for item in m["items"]:
            if item["type"] == "word":
                start = item["outPos"] - base
                words[(item["inPos"], item["inLen"])] = text[start:start + item["outLen"]]
    return words


def host_text(b):
    # The host character set is close to code page 850 for the letters French uses.
    return b.decode("cp850", "replace")


def classify(classes, data, spans):
    if not classes or not spans:
        return [("?", "")] * len(spans)
    lines = []
    for pos, length in spans:
        a = max(0, pos - CONTEXT)
        piece = data[a:pos + length + CONTEXT]
        lines.append("%d %d %s" % (pos - a, pos - a + length, piece.hex()))
    out = subprocess.run([classes], input=("\n".join(lines) + "\n").encode(), stdout=subprocess.PIPE,
                         check=True).stdout.decode("cp1252", "replace").splitlines()
    return [tuple((o.split("\t", 1) + [""])[:2]) for o in out]


def report(args):
    novels = sorted(f for f in os.listdir(args.novels) if f.endswith(".txt"))
    total = collections.Counter()
    examples = []
    changed_elsewhere = []
    counts = {"words on": 0, "words off": 0}
    for name in novels:
        with open(os.path.join(args.novels, name), encoding="utf-8") as f:
            data = to_cp1252(f.read())
        on = words_of(args.host, data, "on")
        off = words_of(args.host, data, "off")
        counts["words on"] += len(on)
        counts["words off"] += len(off)
        verbal = [(span, words) for span, words in on.items() if off.get(span) != words]
        # Input covered by a verbalised expression.
        covered = []
        for (pos, length), _ in verbal:
            covered.append((pos, pos + length))
        covered.sort()
        starts = [a for a, _ in covered]

        def inside(span):
            pos, length = span
            k = bisect.bisect_right(starts, pos) - 1
            return k >= 0 and pos + length <= covered[k][1]

        for span, words in off.items():
            if span not in on and not inside(span):
                changed_elsewhere.append((name, span, words, None))
            elif span in on and on[span] != words and not inside(span):
                changed_elsewhere.append((name, span, words, on[span]))
        classes = classify(args.classes, data, [span for span, _ in verbal])
        per = collections.Counter(c for c, _ in classes)
        total.update(per)
        for (span, words), (cls, _) in zip(verbal, classes):
            pos, length = span
            examples.append((name, cls, data[pos:pos + length], words,
                             data[max(0, pos - 24):pos], data[pos + length:pos + length + 24]))
        print("%s: %d expressions verbalised (%s)" % (
            name, len(verbal), ", ".join("%s %d" % kv for kv in per.most_common())))
    print()
    print("Expressions verbalised, by class (%d texts):" % len(novels))
    for cls, n in total.most_common():
        print("  %-14s %6d" % (cls, n))
    print("  %-14s %6d" % ("all", sum(total.values())))
    print()
    rng = random.Random(args.seed)
    print("%d chosen at random (seed %d): written -> said" % (min(args.sample, len(examples)), args.seed))
    for name, cls, written, words, before, after in rng.sample(examples, min(args.sample, len(examples))):
        print("  [%s] %s: ...%s[%s]%s... -> %s" % (
            cls, name.split("_")[0], before.decode("cp1252", "replace").replace("\n", " "),
            written.decode("cp1252", "replace"), after.decode("cp1252", "replace").replace("\n", " "),
            host_text(words)))
    print()
    print("One of each class, chosen at random too:")
    by_class = collections.defaultdict(list)
    for e in examples:
        by_class[e[1]].append(e)
    for cls in sorted(by_class):
        name, cls, written, words, before, after = rng.choice(by_class[cls])
        print("  [%s] %s: ...%s[%s]%s... -> %s" % (
            cls, name.split("_")[0], before.decode("cp1252", "replace").replace("\n", " "),
            written.decode("cp1252", "replace"), after.decode("cp1252", "replace").replace("\n", " "),
            host_text(words)))
    print()
    print("Word items: %d with verbalisation on, %d off" % (counts["words on"], counts["words off"]))
    print("Words outside the expressions that changed: %d" % len(changed_elsewhere))
    for name, span, words, now in changed_elsewhere[:20]:
        print("  %s at %s: %r -> %r" % (name, span, host_text(words), host_text(now) if now is not None else None))
    missing = [c for c in args.expect.split(",") if c and c not in total]
    if missing:
        print("Classes expected and not found: %s" % ", ".join(missing))
    return 1 if changed_elsewhere or missing else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", default=os.path.join(ROOT, "build/default/tools/koravel-host/koravel-host"),
                   help="the koravel-host program to run (default: the default preset's)")
    p.add_argument("--classes", default=os.path.join(ROOT, "build/default/tools/verbal-classes/verbal-classes"),
                   help="the path of the verbal-classes program, which names each expression's class "
                        "(default: the default preset's); without it classes show as ?")
    p.add_argument("--novels", default=os.path.join(ROOT, "..", "shared", "data", "fr-novels"),
                   help="a folder of UTF-8 .txt files (default: the novels beside the checkout)")
    p.add_argument("--sample", type=int, default=20, help="how many expressions to show, chosen at random")
    p.add_argument("--seed", type=int, default=21, help="the seed of that choice")
    p.add_argument("--expect", default="", help="classes that must be found, separated by commas (for tests)")
    args = p.parse_args()
    if not os.path.isdir(args.novels):
        sys.exit("no novels in %s (use --novels)" % args.novels)
    if not os.path.exists(args.classes):
        print("(no %s: classes shown as ?)" % args.classes, file=sys.stderr)
        args.classes = None
    return report(args)


if __name__ == "__main__":
    sys.exit(main())
