#!/usr/bin/env python3
"""Differential run of two koravel-host builds.

Runs both programs over the same inputs under the same option sets and
compares standard output and exit status byte for byte. Inputs are raw
Windows-1252 files (each read with and without escapes); option sets cover
the four reading modes, with and without a dictionary, and 1-byte reads.

    diffrun.py --old HOST [--old-lib DIR] --new HOST [--new-lib DIR] \
               [--dict FILE] [--jobs N] [--extra-args "..."] [--new-args "..."] INPUT...

Exit 0 when every run matches, 1 otherwise (the first differences are
listed).
"""
import argparse
import concurrent.futures
import itertools
import os
import subprocess
import sys


def run(host, libdir, args):
    env = dict(os.environ)
    if libdir:
        env["LD_LIBRARY_PATH"] = libdir
    p = subprocess.run([host] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, env=env, timeout=600)
    return p.returncode, p.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--old", required=True)
    ap.add_argument("--old-lib")
    ap.add_argument("--new", required=True)
    ap.add_argument("--new-lib")
    ap.add_argument("--dict")
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--extra-args", default="", help="options given to both programs")
    ap.add_argument("--new-args", default="",
                    help="options given to the new program only (one the old does not know, "
                         "set to what the old does: --verbalise off)")
    ap.add_argument("--no-byte-reads", action="store_true",
                    help="skip the 1-byte read runs for inputs over 64 KB")
    ap.add_argument("inputs", nargs="+")
    a = ap.parse_args()

    modes = ["spell", "word", "sentence", "terminator"]
    dicts = [None] + ([a.dict] if a.dict else [])
    reads = [None, "1"]
    jobs = []
    for path, mode, d, r, esc in itertools.product(a.inputs, modes, dicts, reads, [False, True]):
        if r == "1" and a.no_byte_reads and os.path.getsize(path) > 65536:
            continue
        args = ["--input-encoding", "cp1252", "--format", "json", "--mask", "0xffff",
                "--readmode", mode] + a.extra_args.split()
        if d:
            args += ["--dict", d]
        if r:
            args += ["--read-size", r]
        if esc:
            args += ["-e"]
        args.append(path)
        jobs.append(args)

    def compare(args):
        return args, run(a.old, a.old_lib, args), run(a.new, a.new_lib, args + a.new_args.split())

    bad = 0
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as ex:
        for args, old, new in ex.map(compare, jobs):
            if old != new:
                bad += 1
                if bad <= 10:
                    print("DIFFERS:", " ".join(args), "exit", old[0], new[0])
    print(f"{len(a.inputs)} inputs, {len(jobs)} runs, {bad} differing")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
