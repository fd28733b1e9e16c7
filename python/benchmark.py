#!/usr/bin/env python3
"""Throughput of the Python package beside koravel-host, in one run.

  KORAVEL_LIBRARY=build/default/libkoravel.so.2 /usr/bin/python3 python/benchmark.py \
      --host build/default/tools/koravel-host/koravel-host [--megabytes 2]

The text is examples/sample.txt repeated (commands written out, Windows-1252).
Each figure is the best of three rounds, in MB (10^6 input bytes) per second:
koravel-host writing JSON, the package over bytes and over str (with the best
fit), and a corpus of 32 documents over four threads and four processes,
each worker with its own instance.
"""
import argparse
import concurrent.futures
import contextlib
import os
import queue
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import koravel  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_worker_module = None


def _start_worker():
    global _worker_module
    _worker_module = koravel.Module()


def _count(doc):
    return sum(1 for _ in _worker_module.messages(doc))


def best(run, rounds=3):
    return min(run() for _ in range(rounds))


def timed(work):
    started = time.perf_counter()
    work()
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", help="koravel-host, to measure beside the package")
    parser.add_argument("--megabytes", type=float, default=2.0)
    args = parser.parse_args()
    with open(os.path.join(ROOT, "examples", "sample.txt"), encoding="utf-8") as f:
        sample = f.read().replace("\\e", "\x1b")
    unit = koravel.bestfit.encode(sample)
    copies = max(32, int(args.megabytes * 1e6 / len(unit)) // 32 * 32)
    data = unit * copies
    text = data.decode("cp1252")
    docs = [unit * (copies // 32)] * 32  # the same text as 32 documents
    mb = len(data) / 1e6

    def package(source):
        def run():
            with koravel.Module() as module:
                for message in module.messages(source):
                    message.as_json()
        return run

    def threads():
        with contextlib.ExitStack() as stack:
            idle = queue.SimpleQueue()
            for _ in range(4):
                idle.put(stack.enter_context(koravel.Module()))

            def count(doc):
                module = idle.get()
                try:
                    return sum(1 for _ in module.messages(doc))
                finally:
                    idle.put(module)
            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                list(pool.map(count, docs))

    def processes():
        with concurrent.futures.ProcessPoolExecutor(4, initializer=_start_worker) as pool:
            list(pool.map(_count, docs))

    rows = []
    with tempfile.NamedTemporaryFile(suffix=".txt") as f:
        f.write(data)
        f.flush()
        if args.host:
            command = [args.host, "--input-encoding", "cp1252", "--format", "json", f.name]
            rows.append(("koravel-host --format json", best(lambda: timed(
                lambda: subprocess.run(command, stdout=subprocess.DEVNULL, check=True)))))
        rows.append(("package, bytes", best(lambda: timed(package(data)))))
        rows.append(("package, str (best fit)", best(lambda: timed(package(text)))))
        rows.append(("corpus, 4 threads", best(lambda: timed(threads))))
        rows.append(("corpus, 4 processes", best(lambda: timed(processes))))
    print("%.1f MB of text, library %s" % (mb, koravel.library_path()))
    for name, seconds in rows:
        print("  %-28s %7.2f MB/s" % (name, mb / seconds))


if __name__ == "__main__":
    main()
