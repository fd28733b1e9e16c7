#!/usr/bin/env python3
"""Tests of koravel-host --serve: the server started on a free loopback
port and driven as a client would, every answer checked against what the
command line prints for the same input.

Each case is one CTest test (see CMakeLists.txt). Run a case by hand with
  serve_test.py --host build/default/tools/koravel-host/koravel-host CASE
Traffic goes to 127.0.0.1 only; every wait is bounded.
"""
import argparse
import base64
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import tempfile
import time
import runcases  # noqa: E402  (the cases of a program test, run by name)

ARGS = None
TMP = tempfile.mkdtemp(prefix="koravel-serve-")
SKIP = 77

SAMPLE = "Il a 3 chats. \\eN12Elle reste, dit-il.\n\nC'est fini\u2026 vraiment ?"
LONG = "Il \u00e9tait une fois un petit chat qui dormait au soleil. " * 300  # seconds of speech


def check(cond, what, *details):
    if not cond:
        print("FAIL:", what)
        for d in details:
            print(d if isinstance(d, str) else repr(d))
        sys.exit(1)


def cli_wav(args, stdin):
    """The WAV file the command line writes (a file: its header holds the sizes)."""
    wav = os.path.join(TMP, "cli.wav")
    cli(args + ["--wav", wav], stdin)
    with open(wav, "rb") as f:
        return f.read()


def cli(args, stdin):
    p = subprocess.run([ARGS.host] + args, input=stdin.encode() if isinstance(stdin, str) else stdin,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    check(p.returncode == 0, "command line %s: exit %d" % (args, p.returncode), p.stderr.decode())
    return p.stdout


class Server:
    """koravel-host --serve on a free port of 127.0.0.1, stopped at the end."""

    def __init__(self, *options):
        self.proc = subprocess.Popen([ARGS.host, "--serve", "127.0.0.1:0"] + list(options),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stderr.readline().decode()
        check("serving http://127.0.0.1:" in line, "the server did not start", line,
              self.proc.stderr.read().decode() if self.proc.poll() is not None else "")
        self.port = int(line.split("127.0.0.1:")[1].split("/")[0])
        self.log = []
        threading.Thread(target=lambda: self.log.extend(self.proc.stderr), daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                check(False, "the server did not stop on SIGTERM")

    def request(self, method, path, body=None, content_type=None, timeout=60):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        headers = {"Content-Type": content_type} if content_type else {}
        if isinstance(body, str):
            body = body.encode()
        conn.request(method, path, body=body, headers=headers)
        resp = conn.getresponse()
        data = resp.read()
        conn.close()
        return resp.status, dict((k.lower(), v) for k, v in resp.getheaders()), data

    def ok(self, method, path, body=None, content_type=None):
        status, headers, data = self.request(method, path, body, content_type)
        check(status == 200, "%s %s: status %d" % (method, path, status), data.decode("utf-8", "replace"))
        return headers, data


def error_of(status, headers, data, expected):
    """An error answer: its JSON body, after checking the status it names."""
    check(status == expected, "status %d, expected %d" % (status, expected), data)
    check(headers.get("content-type", "").startswith("application/json"), "error not JSON", headers)
    body = json.loads(data)
    check(body.get("status") == expected and body.get("error"), "error body", body)
    return body


# Requests and the command line options that print the same thing.
MESSAGE_CASES = [
    # (query, content type, body, command line)
    ("?escapes=on&mask=0x1fffb", None, SAMPLE, ["-e", "--mask", "0x1fffb"]),
    ("?readmode=word&escapes=1", "text/plain; charset=utf-8", SAMPLE, ["--readmode", "word", "-e"]),
    ("", None, SAMPLE, []),
    ("?sentences=strict&mask=65535", None, "Il vient - 3 fois. 12 chats\u2026 (oui)", ["--sentences", "strict", "--mask", "65535"]),
    ("?readmode=spell", None, "ABC d\u00e9j\u00e0", ["--readmode", "spell"]),
    ("?readmode=terminator", None, "une ligne\ndeux lignes\n", ["--readmode", "terminator"]),
    # What the host keeps of a text's input: the capitals it gives back, a
    # token held at the end (it may be a web address), a token over the limit.
    ("", None, "L\u2019\u00c9COLE EST FERM\u00c9E. \u00c0 DEMAIN.", []),
    ("", None, "Voir http://example.fr", []),
    ("?escapes=on", None, "Lisez https://suivi.example.com/c?" + "a" * 300 + " ou h", ["-e"]),
    ("?escapes=on", None, "Fin\\e", ["-e"]),
    ("?mask=0x1fffb", "application/ssml+xml",
     '<speak><s>Un <mark name="ici"/>deux.</s><break time="300ms"/><prosody rate="fast">Trois.</prosody></speak>',
     ["--ssml", "--mask", "0x1fffb"]),
]


def case_messages():
    # One instance serves every case in turn: nothing carries over between requests.
    with Server("--serve-pool", "1") as server:
        for query, ctype, body, args in MESSAGE_CASES * 2:
            headers, data = server.ok("POST", "/v1/messages" + query, body, ctype)
            check(headers.get("content-type") == "application/x-ndjson", "content type", headers)
            check(headers.get("transfer-encoding") == "chunked", "not streamed", headers)
            expected = cli(["--format", "json"] + args, body)
            check(data == expected, "messages differ from the command line for %s" % args,
                  data.decode(), expected.decode())
        # The same settings in a JSON body.
        body = json.dumps({"text": SAMPLE, "escapes": True, "mask": 0x1FFFB, "readmode": "word"})
        _, data = server.ok("POST", "/v1/messages", body, "application/json")
        check(data == cli(["--format", "json", "-e", "--mask", "0x1fffb", "--readmode", "word"], SAMPLE),
              "JSON body settings")
        body = json.dumps({"ssml": "<speak>Oui.</speak>"})
        _, data = server.ok("POST", "/v1/messages", body, "application/json")
        check(data == cli(["--format", "json", "--ssml"], "<speak>Oui.</speak>"), "JSON body SSML")
        _, data = server.ok("POST", "/v1/messages", "")
        check(data == b"", "an empty text gives no message", data)
    # The command line's options are every request's defaults; a request overrides them.
    with Server("-e", "--mask", "0x1fffb", "--readmode", "word") as server:
        _, data = server.ok("POST", "/v1/messages", SAMPLE)
        check(data == cli(["--format", "json", "-e", "--mask", "0x1fffb", "--readmode", "word"], SAMPLE),
              "defaults from the command line")
        _, data = server.ok("POST", "/v1/messages?readmode=sentence&escapes=off", SAMPLE)
        check(data == cli(["--format", "json", "--mask", "0x1fffb"], SAMPLE), "request overrides")
    # Every instance looks words up in the dictionary given.
    sample_dict = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "sample.dict")
    text = "Il pèse 5 kg. Mme Dupont arrive."
    with Server("--dict", sample_dict, "--serve-pool", "2") as server:
        expected = cli(["--format", "json", "--dict", sample_dict], text)
        check(b"kilogrammes" in expected, "the dictionary case does not use the dictionary", expected)
        for _ in range(3):
            check(server.ok("POST", "/v1/messages", text)[1] == expected, "dictionary")


def case_speech():
    # The synthesiser keeps a little state from one request to the next (it
    # cannot be restarted in a process): a server's first speech request is
    # the command line's to the byte, later ones to a few samples.
    text = "Bonjour \u00e0 tous. \\eN7Il est midi."
    with Server("-e") as server:
        headers, wav = server.ok("POST", "/v1/speech", text)
        check(headers.get("content-type") == "audio/wav", "content type", headers)
        check(wav == cli_wav(["-e"], text), "WAV differs from the command line's")
        check(wav[:4] == b"RIFF" and len(wav) > 10000, "not a WAV with speech", wav[:44])
        _, again = server.ok("POST", "/v1/speech", text)
        check(again[8:40] == wav[8:40] and abs(len(again) - len(wav)) < 200, "the second WAV", len(again), len(wav))
        _, ssml = server.ok("POST", "/v1/speech", "<speak>Oui.</speak>", "application/ssml+xml")
        expected = cli_wav(["--ssml"], "<speak>Oui.</speak>")
        check(ssml[:4] == b"RIFF" and abs(len(ssml) - len(expected)) < 2000, "SSML speech", len(ssml), len(expected))
    with Server("-e") as server:
        _, data = server.ok("POST", "/v1/speech?events=1", text)
        answer = json.loads(data)
        events = cli(["-e", "--wav", os.path.join(TMP, "events.wav"), "--events", "-"], text)
        check(answer["events"] == [json.loads(line) for line in events.splitlines()], "events differ",
              answer["events"], events.decode())
        check(base64.b64decode(answer["audio"]) == cli_wav(["-e", "--events", os.devnull], text),
              "the events' audio differs from the command line's")
        kinds = [e["type"] for e in answer["events"]]
        check("bookmark" in kinds and kinds.count("word") >= 5, "events", kinds)
        times = [e["ms"] for e in answer["events"]]
        check(times == sorted(times) and times[-1] > 500, "times", times)


def case_sentences():
    # Offsets count characters of the text sent, whatever the conversion did
    # (an ellipsis becomes three bytes, an emoji none, an escape one).
    text = "  Bonjour \U0001F600 \u00e0 vous. Ça va\u2026 Oui ! \\eN3Très bien\n\nFin"
    with Server("-e") as server:
        _, data = server.ok("POST", "/v1/sentences", text)
        sentences = json.loads(data)["sentences"]
        got = [(s["text"], s["reason"]) for s in sentences]
        check(got == [("Bonjour \U0001F600 \u00e0 vous.", "full stop"), ("Ça va\u2026", "ellipsis"),
                      ("Oui !", "exclamation"), ("\\eN3Très bien", "paragraph"), ("Fin", "input")],
              "sentences", got)
        for s in sentences:
            check(text[s["start"]:s["end"]] == s["text"], "offsets of %r" % s["text"], s)
        # A sentence longer than a message is one sentence.
        long_text = "Il " + "marche et " * 200 + "rentre."
        _, data = server.ok("POST", "/v1/sentences?escapes=off", long_text)
        sentences = json.loads(data)["sentences"]
        check(len(sentences) == 1 and sentences[0]["end"] == len(long_text), "long sentence", sentences)
        _, data = server.ok("POST", "/v1/sentences", "<speak><p>Un.</p><p>Deux</p></speak>",
                            "application/ssml+xml")
        check([s["text"] for s in json.loads(data)["sentences"]] == ["Un.", "Deux"], "SSML sentences", data)


def case_errors():
    with Server("--serve-max-body", "2000") as server:
        cases = [
            # (method, path, body, content type, status, what the message says)
            ("POST", "/v1/messages", "<speak>Un <b>deux</speak>", "application/ssml+xml", 400, "mismatched tag"),
            ("POST", "/v1/speech", "<speak>&ext;</speak>", "application/ssml+xml", 400, "line 1"),
            ("POST", "/v1/messages", b"Caf\xe9 cr\xe8me", None, 400, "invalid UTF-8"),
            ("POST", "/v1/messages?readmode=fast", "Oui.", None, 400, "readmode"),
            ("POST", "/v1/messages?mask=0x80000000", "Oui.", None, 400, "mask"),
            ("POST", "/v1/messages?volume=3", "Oui.", None, 400, "unknown setting"),
            ("POST", "/v1/messages?events=1", "Oui.", None, 400, "unknown setting"),
            ("POST", "/v1/sentences?escapes=maybe", "Oui.", None, 400, "escapes"),
            ("POST", "/v1/messages", "[1]", "application/json", 400, "JSON object"),
            ("POST", "/v1/messages", '{"text": 3}', "application/json", 400, "\"text\""),
            ("POST", "/v1/messages", '{"text": "Oui.", "speed": 2}', "application/json", 400, "unknown setting"),
            ("POST", "/v1/messages", "Oui.", "image/png", 415, "expected"),
            ("POST", "/v1/messages", "Oui.", "text/plain; charset=latin1", 415, "UTF-8"),
            ("POST", "/v1/messages", "x" * 2001, None, 413, "limit"),
            ("GET", "/v1/nothing", None, None, 404, "no such"),
        ]
        for method, path, body, ctype, status, words in cases:
            answer = error_of(*server.request(method, path, body, ctype), status)
            check(words in answer["error"], "%s %s: message" % (method, path), answer)
        answer = error_of(*server.request("POST", "/v1/messages", "<speak>\n  <s>Un</p>\n</speak>",
                                          "application/ssml+xml"), 400)
        check((answer.get("line"), answer.get("column")) == (2, 10), "line and column", answer)
        # The server answers after every error.
        server.ok("GET", "/healthz")


def case_verbalise():
    # Sent to the module as "set verbalise on|off"; a module that refuses it is a 400.
    with Server("--serve-pool", "1") as server:
        status, headers, data = server.request("POST", "/v1/messages?verbalise=on", "Il a 3 chats.")
        if status == 400:
            check("set verbalise on" in json.loads(data)["error"], "refusal message", data)
            _, after = server.ok("POST", "/v1/messages", "Il a 3 chats.")
            check(after == cli(["--format", "json"], "Il a 3 chats."), "the instance after a refusal")
            print("skipped: this module refuses \"set verbalise\"")
            sys.exit(SKIP)
        check(status == 200, "verbalise on", data)
        check(b"trois" in data, "verbalised", data)
        _, off = server.ok("POST", "/v1/messages?verbalise=off", "Il a 3 chats.")
        check(off == cli(["--format", "json", "--verbalise", "off"], "Il a 3 chats.") and b"trois" not in off,
              "verbalise off", off)
        _, plain = server.ok("POST", "/v1/messages", "Il a 3 chats.")
        check(plain == cli(["--format", "json"], "Il a 3 chats."), "verbalise carried to the next request")
        # Each request reads as the command line does with the same setting,
        # whatever the server's default and the request before.
        text = "Le 1er mai, 10 m\u00b2 pour 3,50 \u20ac."
        for query, args in [("?verbalise=off", ["--verbalise", "off"]), ("", []), ("?verbalise=on", []),
                            ("?verbalise=off", ["--verbalise", "off"])]:
            _, data = server.ok("POST", "/v1/messages" + query, text)
            check(data == cli(["--format", "json"] + args, text), "verbalise%s" % query, data.decode())
        check(b"1er" in cli(["--format", "json", "--verbalise", "off"], text), "the off case reads as written")
    with Server("--serve-pool", "1", "--verbalise", "off") as server:
        for query, args in [("", ["--verbalise", "off"]), ("?verbalise=on", []), ("", ["--verbalise", "off"])]:
            _, data = server.ok("POST", "/v1/messages" + query, text)
            check(data == cli(["--format", "json"] + args, text), "server off, verbalise%s" % query, data.decode())
    # Strict mode refuses a character the host set lacks only where the module drops it:
    # with the request's verbalise off, not on.
    with Server("--serve-pool", "1", "--strict-encoding") as server:
        status, headers, data = server.request("POST", "/v1/messages?verbalise=off", "10 m\u00b2.")
        check("not in the host character set" in error_of(status, headers, data, 400)["error"], "strict, off", data)
        _, data = server.ok("POST", "/v1/messages?verbalise=on", "10 m\u00b2.")
        check(data == cli(["--format", "json", "--strict-encoding"], "10 m\u00b2."), "strict, on", data.decode())


def case_busy():
    # One instance, no queue: a second request while it speaks is told to come back.
    with Server("--serve-pool", "1", "--serve-queue", "0") as server:
        result = {}
        talker = threading.Thread(target=lambda: result.update(long=server.request("POST", "/v1/speech", LONG)))
        talker.start()
        deadline = time.time() + 10
        while time.time() < deadline and json.loads(server.ok("GET", "/healthz")[1])["free"] != 0:
            time.sleep(0.01)
        status, headers, data = server.request("POST", "/v1/messages", "Oui.")
        error_of(status, headers, data, 503)
        check(headers.get("retry-after") == "1", "Retry-After", headers)
        talker.join(60)
        check(result["long"][0] == 200, "the long request", result["long"][0])
        server.ok("POST", "/v1/messages", "Oui.")
    # Past the time limit: a whole answer is 503, a stream ends with an error line.
    with Server("--serve-pool", "1", "--serve-time-limit", "1") as server:
        error_of(*server.request("POST", "/v1/speech", LONG * 3), 503)
        # A client reading slowly holds the stream past the limit on any machine.
        started = time.time()
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        conn.request("POST", "/v1/messages?readmode=spell&mask=0x1ffff", body=("Une phrase. " * 80000).encode())
        resp = conn.getresponse()
        check(resp.status == 200, "streamed status", resp.status)
        pieces = []
        while time.time() - started < 1.5:
            pieces.append(resp.read(65536))
            time.sleep(0.05)
        pieces.append(resp.read())
        conn.close()
        data = b"".join(pieces)
        check(time.time() - started < 10, "the stream went on past the limit")
        last = json.loads(data.splitlines()[-1])
        check("time limit" in last.get("error", ""), "no error line after a cut stream", data[-200:])
        server.ok("POST", "/v1/messages", "Oui.")  # the instance serves again
        # A client that stops sending its body is let go.
        sock = socket.create_connection(("127.0.0.1", server.port), timeout=10)
        sock.sendall(b"POST /v1/messages HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nIl a")
        started = time.time()
        try:
            while sock.recv(4096):
                pass
        except socket.timeout:
            check(False, "the connection hangs")
        sock.close()
        check(time.time() - started < 5, "the server held a stalled connection %.1f s" % (time.time() - started))


def case_stop():
    # SIGTERM: the request in progress is finished, then the server exits 0.
    server = Server("--serve-pool", "2")
    result = {}
    talker = threading.Thread(target=lambda: result.update(long=server.request("POST", "/v1/speech", LONG)))
    talker.start()
    deadline = time.time() + 10
    while time.time() < deadline and json.loads(server.ok("GET", "/healthz")[1])["free"] != 1:
        time.sleep(0.01)
    server.proc.send_signal(signal.SIGTERM)
    talker.join(60)
    status, _, wav = result["long"]
    check(status == 200 and wav == cli_wav([], LONG), "the request in progress was not finished", status)
    check(server.proc.wait(timeout=30) == 0, "exit status after SIGTERM", server.proc.returncode)
    try:
        socket.create_connection(("127.0.0.1", server.port), timeout=2).close()
        check(False, "the server still listens after stopping")
    except OSError:
        pass


def case_info():
    with Server() as server:
        _, data = server.ok("GET", "/v1/version")
        version = json.loads(data)
        shown = cli(["--version"], "").decode()
        check(shown.startswith(version["program"] + "\n") and version["module"] in shown, "version", version, shown)
        _, data = server.ok("GET", "/healthz")
        health = json.loads(data)
        check(health["status"] == "ok" and health["instances"] == 4 and health["free"] == 4, "health", health)
        headers, page = server.ok("GET", "/")
        check(headers["content-type"].startswith("text/html"), "page type", headers)
        source = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.html"), "rb").read()
        check(page == source, "the page served is not page.html")


def case_options():
    bad = [["--serve", "80808"], ["--serve", "::1:80"], ["--serve", ":80"], ["--serve", "x"],
           ["--serve-pool", "65"], ["--serve-pool", "0"], ["--serve-time-limit", "0"],
           ["--serve", "0", "file.txt"], ["--serve", "0", "--wav", "x.wav"]]
    for args in bad:
        p = subprocess.run([ARGS.host] + args, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        check(p.returncode == 2 and p.stderr, "%s: exit %d" % (args, p.returncode), p.stderr.decode())
    # A port alone listens on the loopback address only.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    proc = subprocess.Popen([ARGS.host, "--serve", str(port)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        line = proc.stderr.readline().decode()
        check("serving http://127.0.0.1:%d/" % port in line, "default address", line)
    finally:
        proc.send_signal(signal.SIGTERM)
        check(proc.wait(timeout=30) == 0, "exit after SIGTERM")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("case", nargs="?")
    ARGS = parser.parse_args()
    runcases.run(globals(), ARGS.case)


if __name__ == "__main__":
    main()
