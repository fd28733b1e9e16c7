"""The README's Python examples run as written."""
import os
import re
import subprocess
import sys

from conftest import ROOT


def readme_blocks():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def run_python(code, cwd):
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def test_first_example(tmp_path):
    first = readme_blocks()[0]
    done = run_python(first, tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    lines = done.stdout.decode().splitlines()
    assert lines[0] == "1 text Il porte 5 kilogrammes." and lines[-1].startswith("    word")


def test_sentences_example(tmp_path):
    block = next(b for b in readme_blocks() if "koravel.sentences(" in b)
    done = run_python(block, tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode().splitlines() == [
        "['M. Durand part.', 'Il revient…', 'Elle reste !']",
        "[(0, 8), (9, 20)] ['Il part.', 'Elle reste.']"]


def test_corpus_example(tmp_path):
    corpus = next(b for b in readme_blocks() if "corpus" in b)
    (tmp_path / "corpus").mkdir()
    for n in range(12):
        (tmp_path / "corpus" / ("doc%02d.txt" % n)).write_text("Texte %d. Il part.\n" % n * (n + 1),
                                                            encoding="utf-8")
    done = run_python(corpus, tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode().splitlines() == [
        "doc%02d.txt %d messages" % (n, 2 * (n + 1)) for n in range(12)]
