#!/usr/bin/env python3
"""Throughput and sentence ends of the Python package beside its peers, in one run.

  KORAVEL_LIBRARY=build/default/libkoravel.so.2 \\
  KORAVEL_EXTENSION_DIR=build/default/python/koravel /usr/bin/python3 python/benchmark.py \\
      [--host build/default/tools/koravel-host/koravel-host] [--megabytes 32] \\
      [--novels ../shared/data/fr-novels] [--sbd ../shared/data/sbd-dev]

The text is the three French novels, repeated to the size asked. Every
figure is in MB (10^6 bytes of the text in Windows-1252, the bytes the
module reads) per second, the best of three rounds (five for the threads):
  - the library on those bytes, driven by the extension's host without a
    Python step per message (Module.spans over bytes): the library's own speed;
  - koravel.sentences() over the str (the best fit included);
  - messages() over the str with every item type, each message's items made;
  - four threads with four Modules, each with a quarter of the text, beside
    one thread doing the same four quarters;
  - koravel-host --format json (with --host);
  - the peers where Debian packages them: ICU's sentence BreakIterator
    (python3-icu) and NLTK's Punkt (python3-nltk; Debian ships no trained
    French model, so Punkt runs with its untrained defaults, and trained
    here on the novels themselves, in about 2 s; nothing is downloaded).
With --sbd, precision and recall on the sentence-end development set, with
its scorer, for the module (both rules) and the peers.
"""
import argparse
import concurrent.futures
import glob
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import koravel  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

try:
    import icu
except ImportError:
    icu = None
try:
    from nltk.tokenize.punkt import PunktSentenceTokenizer, PunktTrainer
except ImportError:
    PunktSentenceTokenizer = None


def best(run, rounds=3):
    times = []
    for _ in range(rounds):
        started = time.perf_counter()
        run()
        times.append(time.perf_counter() - started)
    return min(times)


def icu_ends(text):
    """End offsets (in UTF-16 units) of ICU's French sentences."""
    breaker = icu.BreakIterator.createSentenceInstance(icu.Locale("fr"))
    breaker.setText(text)
    return list(breaker)


def sbd_scores(sbd, splitters):
    """{name: scorer's JSON} on the development set."""
    with open(os.path.join(sbd, "ud_fr_dev.cp1252.txt"), "rb") as f:
        paragraphs = f.read().split(b"\n")[:-1]
    scores = {}
    for name, ends in splitters.items():
        lines = [" ".join(str(e) for e in ends(p)) for p in paragraphs]
        with tempfile.NamedTemporaryFile("w", suffix=".pred", delete=False) as pred:
            pred.write("\n".join(lines) + "\n")
        try:
            out = subprocess.run([sys.executable, os.path.join(sbd, "score.py"), pred.name, "--json"],
                                 stdout=subprocess.PIPE, check=True).stdout
        finally:
            os.unlink(pred.name)
        scores[name] = json.loads(out)
    return scores


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", help="koravel-host, to measure beside the package")
    parser.add_argument("--megabytes", type=float, default=32.0)
    shared = next((d for d in (os.path.join(ROOT, "..", "shared"), os.path.join(ROOT, "..", "..", "shared"))
                   if os.path.isdir(d)), os.path.join(ROOT, "..", "shared"))
    parser.add_argument("--novels", default=os.path.join(shared, "data", "fr-novels"))
    parser.add_argument("--sbd", help="the sentence-end development set (its score.py)")
    args = parser.parse_args()
    paths = sorted(glob.glob(os.path.join(args.novels, "*.txt")))
    if not paths:
        parser.error("no novels (*.txt) in %s; give --novels" % args.novels)
    novels = "".join(open(p, encoding="utf-8").read() for p in paths)
    unit = koravel.bestfit.encode(novels)
    copies = max(1, int(args.megabytes * 1e6 / len(unit) + 0.999))
    text = novels * copies
    data = unit * copies
    mb = len(data) / 1e6
    quarter = len(text) // 4
    quarters = [text[i * quarter:(i + 1) * quarter] for i in range(4)]

    rows = []

    def row(name, seconds, note=""):
        rows.append((name, mb / seconds, note))
        print("  %-44s %8.1f MB/s %s" % (name, mb / seconds, note), flush=True)

    print("%.1f MB of text (%d copies of the novels), library %s" % (mb, copies, koravel.library_path()))
    # On a shared machine the threads' figure depends on the cores others leave free.
    print("%d cores, load average %.1f" % (os.cpu_count(), os.getloadavg()[0]))
    with koravel.Module(sentences="broad") as module:
        library = best(lambda: module.spans(data))
    row("library (bytes, extension's host)", library)
    str_time = best(lambda: koravel.sentences(text))
    row("koravel.sentences(str)", str_time, "(%.2f x the library)" % (library / str_time))

    def all_items():
        with koravel.Module(mask=0x1FFFF) as module:
            for message in module.messages(text):
                message.items
    row("messages(str), every item type", best(all_items, rounds=1))

    modules = [koravel.Module(sentences="broad") for _ in range(4)]
    try:
        one = best(lambda: [modules[0].spans(q) for q in quarters], rounds=5)
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            four = best(lambda: list(pool.map(lambda mq: mq[0].spans(mq[1]), zip(modules, quarters))), rounds=5)
    finally:
        for m in modules:
            m.close()
    row("spans(str), one thread, 4 quarters", one)
    row("spans(str), four threads, four Modules", four, "(%.2f x one thread)" % (one / four))

    if args.host:
        with tempfile.NamedTemporaryFile(suffix=".txt") as f:
            f.write(text.encode("utf-8"))
            f.flush()
            command = [args.host, "--format", "json", f.name]
            row("koravel-host --format json", best(lambda: subprocess.run(
                command, stdout=subprocess.DEVNULL, check=True), rounds=1))
    if icu is not None:
        row("ICU BreakIterator (fr), str", best(lambda: icu_ends(text), rounds=1))
    punkts = {}
    if PunktSentenceTokenizer is not None:
        punkts["NLTK Punkt (untrained)"] = PunktSentenceTokenizer()
        # Trained here, on the novels themselves (no model is downloaded).
        trainer = PunktTrainer()
        trainer.INCLUDE_ALL_COLLOCS = True
        trainer.train(novels, finalize=True)
        punkts["NLTK Punkt (trained on the novels)"] = PunktSentenceTokenizer(trainer.get_params())
        for name, punkt in punkts.items():
            row(name + ", str", best(lambda: list(punkt.span_tokenize(text)), rounds=1))

    if args.sbd:
        def ours(rule):
            module = koravel.Module(sentences=rule)
            return module, lambda p: [e for _s, e in module.spans(p)]
        broad, broad_ends = ours("broad")
        strict, strict_ends = ours("strict")
        splitters = {"koravel broad": broad_ends, "koravel strict": strict_ends}
        if icu is not None:
            # One character per byte: the offsets are the same.
            splitters["ICU BreakIterator (fr)"] = lambda p: icu_ends(p.decode("cp1252"))
        for name, punkt in punkts.items():
            splitters[name] = lambda p, punkt=punkt: [e for _s, e in punkt.span_tokenize(p.decode("cp1252"))]
        try:
            scores = sbd_scores(args.sbd, splitters)
        finally:
            broad.close()
            strict.close()
        print("sentence ends on %s:" % os.path.basename(os.path.normpath(args.sbd)))
        for name, s in scores.items():
            print("  %-36s P %.4f  R %.4f  F1 %.4f" % (name, s["precision"], s["recall"], s["f1"]))


if __name__ == "__main__":
    main()
