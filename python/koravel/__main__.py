"""python3 -m koravel: sentences (or messages) of files or standard input.

    python3 -m koravel [--rule broad|strict] [--messages] [--json]
                       [--encoding utf-8|cp1252] [FILE ...]

Writes one sentence per line (blanks inside it, line ends included, as one
space), or with --json one JSON object per line: the file, the sentence's
character offsets in it and its text. With --messages each of the module's
messages instead: its text as one line, or with --json the object that
koravel-host --format json writes. Standard input when no FILE or "-".
Exit status: 0 done, 1 the module failed, 2 bad options, an unreadable input or
invalid UTF-8.
"""
import argparse
import json
import os
import re
import sys

import koravel

_BLANKS = re.compile(r"\s+")


def _read(path, encoding):
    """The text of path: a str from UTF-8, or the Windows-1252 bytes
    themselves, which the module reads as koravel-host --input-encoding
    cp1252 hands them on (every byte, those the code page leaves undefined
    among them)."""
    if path == "-":
        data = sys.stdin.buffer.read()
    else:
        with open(path, "rb") as f:
            data = f.read()
    return data if encoding == "cp1252" else data.decode(encoding)


def _str(text):
    return text if isinstance(text, str) else text.decode("cp1252", "replace")


def main(argv=None):
    try:
        return _run(argv)
    except BrokenPipeError:
        # The reader left (| head): no traceback, and none at exit either.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0


def _run(argv):
    parser = argparse.ArgumentParser(prog="python3 -m koravel", description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="*", metavar="FILE", help="input files (standard input without)")
    parser.add_argument("--rule", choices=koravel.SENTENCE_MODES, default="broad",
                        help="the sentence rule (default broad, as koravel-host)")
    parser.add_argument("--messages", action="store_true", help="the module's messages, not sentences")
    parser.add_argument("--json", action="store_true", help="JSON Lines")
    parser.add_argument("--encoding", default="utf-8", help="the files' encoding: utf-8 (default) or cp1252")
    args = parser.parse_args(argv)
    encoding = args.encoding.lower().replace("_", "-")
    if encoding not in ("utf-8", "utf8", "cp1252", "windows-1252"):
        parser.error("--encoding must be utf-8 or cp1252")
    encoding = "cp1252" if encoding in ("cp1252", "windows-1252") else "utf-8"
    out = sys.stdout
    status = 0
    with koravel.Module(sentences=args.rule) as module:
        for path in args.files or ["-"]:
            name = "<stdin>" if path == "-" else path
            try:
                text = _read(path, encoding)
            except (OSError, UnicodeDecodeError) as e:
                print("koravel: %s: %s" % (name, e), file=sys.stderr)
                return 2
            try:
                if args.messages:
                    for message in module.messages(text):
                        if args.json:
                            out.write(json.dumps(message.as_json(), ensure_ascii=False) + "\n")
                        elif message.raw and message.class_ == "text":
                            line = _BLANKS.sub(" ", message.text).strip()
                            if line:
                                out.write(line + "\n")
                else:
                    for start, end in module.spans(text):
                        sentence = _str(text[start:end])
                        if args.json:
                            out.write(json.dumps({"file": name, "start": start, "end": end, "text": sentence},
                                                 ensure_ascii=False) + "\n")
                        else:
                            out.write(_BLANKS.sub(" ", sentence) + "\n")
            except koravel.KoravelError as e:
                print("koravel: %s: %s" % (name, e), file=sys.stderr)
                status = 1
    out.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
