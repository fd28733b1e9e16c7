#!/usr/bin/env python3
"""Load test of koravel-host --serve: 64 clients for 60 s of mixed requests
on 127.0.0.1, driven by wrk.

  bench/serve_load.py [--host build/bench/tools/koravel-host/koravel-host]
                      [--clients 64] [--seconds 60] [--pool 8] [--queue 64]

Prints requests per second, the median and 99th-percentile latency, the
answers by status (none but 503s past the queue are expected), the answers
that differ from the command line's for the same input, and the server's
resident memory after a warm-up and at the end. A benchmark, not a test: it
loads the machine hard for its whole run. Exit status 1 when an answer was
wrong or a request failed other than with 503.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SAMPLE = "Il a 3 chats. \\eN12Elle reste, dit-il.\n\nC'est fini\u2026 vraiment ? \\e\\rate=7\\Oui."
SSML = ('<speak><p><s>Le train part \u00e0 <mark name="h"/>8 h 30.</s><s>Il arrive \u00e0 midi.</s></p>'
        '<break time="250ms"/><prosody rate="slow">Bon voyage !</prosody></speak>')
SHORT = "Bonjour \u00e0 tous."


def paragraph():
    """A paragraph of a French novel when the novels are there, else a generated one."""
    novels = os.path.join(ROOT, "..", "shared", "data", "fr-novels")
    for candidate in (novels, os.path.join(ROOT, "..", "..", "shared", "data", "fr-novels")):
        if os.path.isdir(candidate):
            for name in sorted(os.listdir(candidate)):
                if name.endswith(".txt"):
                    with open(os.path.join(candidate, name), encoding="utf-8", errors="replace") as f:
                        text = f.read(200000)
                    parts = [p for p in text.split("\n\n") if 800 < len(p) < 3000]
                    if parts:
                        return parts[len(parts) // 2]
    return "Le soir tombait sur la ville, et les passants rentraient chez eux. " * 20


def cli(host, args, text):
    p = subprocess.run([host] + args, input=text.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120, check=True)
    return p.stdout


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=os.path.join(ROOT, "build", "bench", "tools", "koravel-host", "koravel-host"))
    parser.add_argument("--clients", type=int, default=64)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--pool", type=int, default=8)
    parser.add_argument("--queue", type=int, default=64)
    args = parser.parse_args()
    if not shutil.which("wrk"):
        sys.exit("serve_load: wrk is needed (apt-get install wrk)")
    work = tempfile.mkdtemp(prefix="koravel-load-")
    para = paragraph()

    # The mix: (method, path, content type, body, expected answer), the
    # answers from the command line with the same settings.
    host = args.host
    mix = [
        ("POST", "/v1/messages?escapes=on&mask=0x1fffb", "text/plain", SAMPLE,
         cli(host, ["--format", "json", "-e", "--mask", "0x1fffb"], SAMPLE)),
        ("POST", "/v1/messages", "text/plain", para, cli(host, ["--format", "json"], para)),
        ("POST", "/v1/messages?readmode=word", "text/plain", para,
         cli(host, ["--format", "json", "--readmode", "word"], para)),
        ("POST", "/v1/messages?mask=0x1ffff", "application/ssml+xml", SSML,
         cli(host, ["--format", "json", "--ssml", "--mask", "0x1ffff"], SSML)),
        ("POST", "/v1/messages?readmode=spell&sentences=strict", "text/plain", SHORT,
         cli(host, ["--format", "json", "--readmode", "spell", "--sentences", "strict"], SHORT)),
        ("POST", "/v1/sentences", "text/plain", para, None),  # the quiet server's answer, below
        ("POST", "/v1/messages?escapes=on&mask=0x1fffb", "text/plain", SAMPLE, None),
        ("POST", "/v1/speech", "text/plain", SHORT, None),
        ("GET", "/v1/version", "-", None, None),
        ("GET", "/healthz", "-", None, None),
    ]
    mix[6] = mix[0]
    wav = os.path.join(work, "short.wav")
    cli(host, ["--wav", wav], SHORT)
    speech_size = os.path.getsize(wav)

    server = subprocess.Popen([host, "--serve", "127.0.0.1:0", "--serve-pool", str(args.pool),
                               "--serve-queue", str(args.queue)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        line = server.stderr.readline().decode()
        port = int(re.search(r"127\.0\.0\.1:(\d+)/", line).group(1))
        base = "http://127.0.0.1:%d" % port

        def post(path, ctype, body):
            req = urllib.request.Request(base + path, data=body.encode(), headers={"Content-Type": ctype})
            with urllib.request.urlopen(req, timeout=60) as resp:
                return resp.read()

        # The quiet server's sentences; a warm-up of every kind before memory is read.
        mix[5] = mix[5][:4] + (post("/v1/sentences", "text/plain", para),)
        for _ in range(20):
            for method, path, ctype, body, _want in mix:
                if method == "POST":
                    post(path, ctype, body)

        manifest = os.path.join(work, "manifest.tsv")
        with open(manifest, "w") as m:
            for i, (method, path, ctype, body, want) in enumerate(mix):
                body_file = want_file = "-"
                if body is not None:
                    body_file = os.path.join(work, "body%d" % i)
                    with open(body_file, "wb") as f:
                        f.write(body.encode())
                if want is not None or "speech" in path:
                    want_file = os.path.join(work, "want%d" % i)
                    with open(want_file, "wb") as f:
                        f.write(str(speech_size).encode() if "speech" in path else want)
                m.write("\t".join([method, path, ctype, body_file, want_file]) + "\n")
        env = dict(os.environ, KORAVEL_LOAD_MANIFEST=manifest)

        def wrk(seconds):
            return subprocess.run(["wrk", "-t%d" % args.threads, "-c%d" % args.clients, "-d%ds" % seconds,
                                   "--timeout", "30s", "--latency", "-s", os.path.join(HERE, "serve_load.lua"), base],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=seconds + 120)

        # A short run at full concurrency first: every connection thread has
        # then allocated once, so that the memory read after it is the floor.
        wrk(min(5, args.seconds))
        rss_start = rss_kib(server.pid)
        started = time.time()
        run = wrk(args.seconds)
        elapsed = time.time() - started
        rss_end = rss_kib(server.pid)
        out = run.stdout.decode("utf-8", "replace")
        found = re.search(r"^RESULT (.*)$", out, re.M)
        if not found:
            print(out)
            sys.exit("serve_load: wrk gave no result")
        result = json.loads(found.group(1))
        statuses = result["statuses"]
        bad_status = sum(n for s, n in statuses.items() if s not in ("200", "503"))
        print("koravel-host --serve under load: %d clients, %d s, %d instances, queue %d (wrk %.0f s)"
              % (args.clients, args.seconds, args.pool, args.queue, elapsed))
        print("  requests: %d, %.0f per second" % (result["requests"], result["requests"] / result["seconds"]))
        print("  latency: p50 %.2f ms, p99 %.2f ms, max %.2f ms" % (result["p50_ms"], result["p99_ms"],
                                                                     result["max_ms"]))
        print("  answers by status: %s; socket errors %d, timeouts %d"
              % (json.dumps(statuses, sort_keys=True), result["socket_errors"], result["timeouts"]))
        print("  answers that differ from the command line's: %d" % result["wrong"])
        print("  server memory (RSS): %.1f MiB after the warm-up, %.1f MiB at the end (%+.1f%%)"
              % (rss_start / 1024, rss_end / 1024, 100.0 * (rss_end - rss_start) / rss_start))
        wrong = re.search(r"^WRONG (.*)$", out, re.M)
        if wrong:
            print("  first wrong answer: " + wrong.group(1))
        failed = result["wrong"] or bad_status or result["socket_errors"] or result["timeouts"]
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=60)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
