"""What a careless or hostile caller hands the package: wrong types, a text
cut by close(), lone surrogates, long runs for the best fit, and the
constants of the public header."""
import io
import os
import re
import subprocess
import sys
import time

import pytest

import koravel
from conftest import ROOT


class Reads(io.RawIOBase):
    """A file whose read() answers the given values in turn, then b""."""

    def __init__(self, *answers):
        self._answers = list(answers)

    def readable(self):
        return True

    def read(self, size=-1):
        return self._answers.pop(0) if self._answers else b""


@pytest.mark.parametrize("source,expected", [
    (Reads(42), "bytes or str, not int"),
    (Reads(10 ** 9), "bytes or str, not int"),
    (Reads(b"Il part. ", 7), "bytes, not int"),
    (Reads("Il part. ", None, "Elle reste."), "str, not NoneType"),   # a text stream never has "nothing now"
    (Reads("Il part. ", b"Elle reste."), "returned bytes after str"),
    (Reads(b"Il part. ", "Elle reste."), "returned str after bytes"),
], ids=["int", "huge-int", "int-later", "none-in-text", "str-then-bytes", "bytes-then-str"])
def test_read_of_the_wrong_type_raises(source, expected):
    with koravel.Module() as module:
        started = time.monotonic()
        with pytest.raises(TypeError, match=expected):
            list(module.messages(source))
        assert time.monotonic() - started < 30
        # The instance goes on with the next text.
        assert [m.text for m in module.messages("Il part.")] == ["Il part."]


def test_dictionary_answers_of_the_wrong_type():
    for answer in (["x"], 3, object()):
        with koravel.Module(dictionary=lambda token, a=answer: a if token == "part" else None) as module:
            with pytest.raises(TypeError, match="str, bytes or None, not"):
                list(module.messages("Il part."))
    with pytest.raises(TypeError, match="str, bytes or None"):
        koravel.Module(dictionary={"part": ["x"]})
    with pytest.raises(TypeError, match="tokens must be str"):
        koravel.Module(dictionary={b"part": "x"})

    def raising(token):
        raise KeyError(token)

    with koravel.Module(dictionary=raising) as module:
        with pytest.raises(KeyError):
            list(module.messages("Il part."))


def test_close_during_messages_raises_in_the_generator():
    module = koravel.Module()
    stream = module.messages("Il part. Elle reste. Tout va bien.")
    assert next(stream).text == "Il part."
    module.close()
    with pytest.raises(koravel.KoravelError, match="closed"):
        next(stream)


def test_relative_library_path_is_taken_from_the_working_directory(tmp_path):
    library = os.path.abspath(koravel.library_path())
    env = dict(os.environ, KORAVEL_LIBRARY=os.path.relpath(library, tmp_path),
               PYTHONPATH=os.path.join(ROOT, "python"))
    code = "import koravel; print(koravel.sentences('Il part. Elle reste.'))"
    done = subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.decode().strip() == "['Il part.', 'Elle reste.']"


def test_lone_surrogates_are_characters_without_a_reading():
    text = "Il part\ud800 demain. Elle \udfff reste.\udbff"
    assert koravel.bestfit.encode(text) == b"Il part demain. Elle  reste."
    with koravel.Module() as module:
        assert [m.text for m in module.messages(text)] == ["Il part demain.", "Elle  reste."]
        assert koravel.sentences(text) == ["Il part\ud800 demain.", "Elle \udfff reste."]  # the last one is removed
        started = time.monotonic()
        assert sum(1 for _ in module.messages("\ud800" * 1_000_000 + " Fin.")) == 1
        assert time.monotonic() - started < 30


# Runs the best fit takes a bounded piece of at a time: time grows with the
# length, not its square (a quadratic converter took 58 s and 756 s here).
@pytest.mark.parametrize("text", ["北京" * 200_000, "e" + "\u0301" * 400_000, "a\u200b" * 200_000],
                         ids=["cjk", "accents", "zero-width"])
def test_long_runs_are_bounded(text):
    started = time.monotonic()
    data = koravel.bestfit.encode(text)
    assert time.monotonic() - started < 30
    assert b"?" not in data
    encoder = koravel.bestfit.Encoder()
    pieces = b"".join(encoder.encode(text[i:i + 4093]) for i in range(0, len(text), 4093))
    assert pieces + encoder.encode("", final=True) == data


def test_constants_equal_the_public_header():
    with open(os.path.join(ROOT, "include", "koravel.h"), encoding="utf-8") as f:
        header = f.read()
    values = {name: int(value, 0) for name, value in
              re.findall(r"\b((?:KV_OK|KV_E_[A-Z_]+|IT_[A-Z]+|KV_CLASS_TEXT_NAME))\s*=\s*(-?(?:0x)?[0-9A-Fa-f]+)",
                         header)}
    values.update({name: int(value) for name, value in
                   re.findall(r"#define\s+(MAX_INSTANCES|KV_MAX_INSTANCES)\s+(\d+)", header)})
    checked = 0
    for name, value in values.items():
        if hasattr(koravel, name):
            assert getattr(koravel, name) == value, name
            checked += 1
    assert checked >= 13, values


def test_verbalise_is_sent_only_when_asked():
    try:
        module = koravel.Module(verbalise=True)
    except koravel.KoravelError as e:
        if e.code == koravel.KV_E_FAILED:
            pytest.skip('this module refuses "set verbalise on"')
        raise
    with module, koravel.Module() as plain:
        assert module.command("get", "verbalise") == "on"
        assert plain.command("get", "verbalise") == "off"
        assert [m.text for m in module.messages("Il part. Elle reste.")] == ["Il part.", "Elle reste."]


def test_memory_stays_bounded_whatever_the_run():
    # 4 million combining accents after one letter, 1 million lone
    # surrogates and 4 MB without a blank: the peak grows by the text itself,
    # not by what the converter or the host keep.
    code = """if True:
        import resource, koravel
        texts = ["e" + "\\u0301" * 4_000_000, "\\ud800" * 1_000_000, "x" * 4_000_000]
        base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        with koravel.Module() as module:
            for text in texts:
                for _ in module.messages(text):
                    pass
                module.spans(text)
        print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base) // 1024)
    """
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
    done = subprocess.run([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) < 64, "peak grew by %s MB" % done.stdout.decode().strip()
