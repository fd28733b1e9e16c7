"""python3 -m koravel as a user runs it: files, a pipe, JSON Lines, exit codes."""
import json
import os
import subprocess
import sys

from conftest import ROOT


def koravel(*args, stdin=b""):
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
    return subprocess.run([sys.executable, "-m", "koravel"] + list(args), input=stdin, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def test_sentences_of_files_and_of_standard_input(tmp_path):
    one = tmp_path / "un.txt"
    one.write_text("Il part. Elle\nreste.\n\nM. Durand rit ! Fin", encoding="utf-8")
    two = tmp_path / "deux.txt"
    two.write_bytes("Café. Thé.".encode("cp1252"))
    done = koravel(str(one))
    assert done.returncode == 0, done.stderr
    assert done.stdout.decode().splitlines() == ["Il part.", "Elle reste.", "M. Durand rit !", "Fin"]
    done = koravel("--json", "--encoding", "cp1252", str(two))
    rows = [json.loads(line) for line in done.stdout.decode().splitlines()]
    assert rows == [{"file": str(two), "start": 0, "end": 5, "text": "Café."},
                    {"file": str(two), "start": 6, "end": 10, "text": "Thé."}]
    piped = koravel(stdin="Il a 3 ans. Elle part.".encode())
    assert piped.stdout.decode().splitlines() == ["Il a 3 ans.", "Elle part."]
    strict = koravel("--rule", "strict", "-", stdin="Il a 3 ans. 4 ans après.".encode())
    assert strict.stdout.decode().splitlines() == ["Il a 3 ans. 4 ans après."]


def test_messages_equal_the_program(host, host_settings, tmp_path):
    path = tmp_path / "t.txt"
    path.write_text("L’été dernier, il part… Elle reste. 10\u202f000 €.\n", encoding="utf-8")
    done = koravel("--messages", "--json", str(path))
    program = subprocess.run([host, "--format", "json"] + host_settings + [str(path)], stdout=subprocess.PIPE,
                             check=True)
    assert [json.loads(line) for line in done.stdout.decode().splitlines()] == \
        [json.loads(line) for line in program.stdout.decode().splitlines()]
    plain = koravel("--messages", str(path))
    assert plain.stdout.decode().splitlines()[0] == "L'été dernier, il part..."


def test_output_closed_early(tmp_path):
    path = tmp_path / "long.txt"
    path.write_text("Il part. Elle reste. " * 50000, encoding="utf-8")
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
    done = subprocess.run("%s -m koravel %s | head -1" % (sys.executable, path), shell=True, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert done.stdout == b"Il part.\n" and done.stderr == b""


def test_errors(tmp_path):
    missing = koravel(str(tmp_path / "absent.txt"))
    assert missing.returncode == 2 and b"absent.txt" in missing.stderr
    bad = tmp_path / "bad.txt"
    bad.write_bytes(b"Il part \xff.")
    assert koravel(str(bad)).returncode == 2
    assert koravel("--rule", "loose").returncode == 2


def test_cp1252_files_read_as_the_program_reads_them(host, host_settings, tmp_path):
    # Windows-1252 bytes go to the module as they are, as koravel-host
    # --input-encoding cp1252 hands them on: the five bytes the code page
    # leaves undefined too, and the ellipsis byte is the module's to read.
    path = tmp_path / "t.txt"
    path.write_bytes(b"Caf\xe9\x81 ouvert. Il part\x85 Elle reste\x90. \x8dFin.\n")
    done = koravel("--messages", "--json", "--encoding", "cp1252", str(path))
    assert done.returncode == 0, done.stderr
    program = subprocess.run([host, "--format", "json", "--input-encoding", "cp1252"] + host_settings +
                             [str(path)], stdout=subprocess.PIPE, check=True)
    assert [json.loads(line) for line in done.stdout.decode().splitlines()] == \
        [json.loads(line) for line in program.stdout.decode().splitlines()]
    done = koravel("--json", "--encoding", "windows-1252", "-", stdin=path.read_bytes())
    assert done.returncode == 0, done.stderr
    rows = [json.loads(line) for line in done.stdout.decode().splitlines()]
    assert [(r["start"], r["end"]) for r in rows] == [(0, 13), (14, 22), (23, 41)]
    assert rows[0]["text"] == "Caf\u00e9\ufffd ouvert." and rows[1]["text"] == "Il part\u2026"
