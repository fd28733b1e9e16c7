"""The package's messages equal koravel-host --format json on the sample."""
import json
import os
import subprocess

import pytest

import koravel
from conftest import load_dictionary, unescape

# The program's options and the same settings of the package. The program
# sends "set sentences broad" unless told otherwise; the package leaves the
# module's own rule (strict) unless told.
SETTINGS = {
    "default": ([], {"sentences": "broad"}),
    "strict": (["--sentences", "strict"], {}),
    "end-items": (["--mask", "0x1fff9"], {"sentences": "broad", "mask": 0x1FFF9}),
    "all-items": (["--sentences", "strict", "--mask", "0x1ffff"], {"mask": 0x1FFFF}),
    "word": (["--readmode", "word", "--mask", "0xfffb"],
             {"readmode": "word", "mask": 0xFFFB, "sentences": "broad"}),
    "terminator": (["--readmode", "terminator", "--sentences", "strict", "--mask", "0x1fff9"],
                   {"readmode": "terminator", "mask": 0x1FFF9}),
}


@pytest.mark.parametrize("options,settings", SETTINGS.values(), ids=SETTINGS.keys())
def test_sample_equals_host_json(host, host_settings, examples, options, settings):
    sample = os.path.join(examples, "sample.txt")
    dictionary = os.path.join(examples, "sample.dict")
    out = subprocess.run([host, "-e", "--dict", dictionary, "--format", "json"] + host_settings + options + [sample],
                         stdout=subprocess.PIPE, check=True, timeout=120).stdout
    expected = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    with open(sample, encoding="utf-8") as f:
        text = unescape(f.read())
    with koravel.Module(dictionary=load_dictionary(dictionary), **settings) as module:
        got = [m.as_json() for m in module.messages(text)]
    assert len(got) == len(expected)
    for mine, theirs in zip(got, expected):
        assert mine == theirs


# Characters outside Windows-1252, one line each, typed as UTF-8 for the
# program and given as str to the package.
UNICODE_LINES = [
    "Il part\u2026 Elle reste.", "10\u202f000 et 2\u2007000 \u2014 a\u2000b\u2006c\u2008d\u200ae\u205ff\u3000g.",
    "x\u200by\u200cz\u200dw\u2060v\ufeffu a\u2010b\u2011c\u2012d\u2043e\u2212f\ufe63g\uff0dh.",
    "un\u2028deux\u2029trois.", "Zo\u00e9 \u0142\u00f3d\u017a \u0161\u0107\u0148.", "a\x81\x8d\x9fb.",
    "a\U0001F600b, a \U0001F600 b, \U0001F600b, a\U0001F600", "b.",
    "\u0391\u03b8\u03ae\u03bd\u03b1, \u00e0 \u041c\u043e\u0441\u043a\u0432\u0430, \u5317\u4eac, \ufb01n.",
    # Decomposed accents: composed first; marks that compose with nothing go.
    "Le de\u0301part de\u0301ja\u0300 pre\u0301vu, A\u0300 la gare.", "c\u0327a, n\u0303, \u212b, q\u0301x, e\u0301\u0301t.",
    "Erdo\u030bs, a\u0323\u0302, x\u0301\U0001F600y, e\u200b\u0301 A\u0300",
    # A held character that decomposes into marks, and zero-width characters
    # inside runs, beside marks and beside blanks.
    "\u20ac\u0f73\u0344 a\u0f73\u0344e \u0f73\u0344.", "\u05d0\u200b\u05d1 \u200d\u0301x \u4e2d\u2060\u6587\ufeff.",
    "a\u200b\U0001F600\u200cb \u200b\u200b c\u200d\u0327 \u0430\u200b\u0431.",
]


def random_lines(seed, count):
    """Short lines of the characters a best fit is most likely to get wrong."""
    import random
    rng = random.Random(seed)
    alphabet = ("ae \u0301\u0327\u0323\u0f73\u0344\u200b\u200c\u200d\u2060\ufeff\u05d0\u4e2d"
                "\U0001F600\u0430\u00e9\u2019\u2026\u202f\u0142")
    return ["".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12))) + "." for _ in range(count)]


# As a file, and as standard input handed over one byte per read (a letter
# and its accent then come in different reads).
@pytest.mark.parametrize("options", [[], ["--read-size", "1", "-"]], ids=["file", "read-size-1"])
def test_str_conversion_equals_the_programs(host, host_settings, tmp_path, options):
    text = "\n".join(UNICODE_LINES + random_lines(27, 2000)) + "\n"
    path = tmp_path / "unicode.txt"
    path.write_bytes(text.encode("utf-8"))
    with open(path, "rb") as source:
        out = subprocess.run([host, "--format", "json", "--sentences", "strict"] + host_settings +
                             (options or [str(path)]),
                             stdin=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True,
                             timeout=120).stdout
    expected = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    with koravel.Module() as module:
        assert [m.as_json() for m in module.messages(text)] == expected


def novels_dir():
    from conftest import ROOT
    for candidate in (os.environ.get("KORAVEL_NOVELS", ""), os.path.join(ROOT, "..", "shared", "data", "fr-novels"),
                      os.path.join(ROOT, "..", "..", "shared", "data", "fr-novels")):
        if candidate and os.path.isdir(candidate):
            return candidate
    pytest.skip("the French novels are not beside the project (set KORAVEL_NOVELS)")


# The novels, as a str and as a text file read in pieces, under the
# program's default settings and with every item type.
@pytest.mark.parametrize("options,settings", [SETTINGS["default"], SETTINGS["all-items"]],
                         ids=["default", "all-items"])
def test_novels_equal_host_json(host, host_settings, options, settings):
    import glob
    for path in sorted(glob.glob(os.path.join(novels_dir(), "*.txt"))):
        out = subprocess.run([host, "--format", "json"] + host_settings + options + [path], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True, timeout=120).stdout
        expected = [json.loads(line) for line in out.decode("utf-8").splitlines()]
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with koravel.Module(**settings) as module:
            assert [m.as_json() for m in module.messages(text)] == expected, path
            with open(path, encoding="utf-8") as f:
                assert [m.as_json() for m in module.messages(f)] == expected, path


# Tokens over the module's 256 bytes: the package hands the module what the
# program hands it (a long web address as its scheme and domain), and warns
# once per token with the place and length the program reports.
LONG_TOKENS = [
    # text, (line, column, length, read_as) of each warning
    ("Lisez https://suivi.example.com/c?utm=" + "a" * 300 + ". Elle reste.",
     [(1, 7, 333, "https://suivi.example.com")]),
    ("Il part.\nPuis " + "x" * 301 + " fin. Et (" + "é" * 260 + ").",
     [(2, 6, 301, ""), (2, 316, 263, "")]),
    ("Voir <http://" + "w" * 300 + ".fr/>, dit-il.\n" + "ok " * 100 + "b" * 256 + " c.",
     [(1, 6, 314, "http://" + "w" * 249)]),  # a domain over the limit: what fits
]


@pytest.mark.parametrize("text,expected", LONG_TOKENS, ids=["address", "two-tokens", "opener-and-limit"])
def test_long_tokens_warn_as_the_program_does(host, host_settings, tmp_path, text, expected):
    path = tmp_path / "long.txt"
    path.write_bytes(text.encode("utf-8"))
    run = subprocess.run([host, "--format", "json", "--sentences", "strict"] + host_settings + [str(path)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True, timeout=60)
    program = [json.loads(line) for line in run.stdout.decode("utf-8").splitlines()]
    program_warnings = [line for line in run.stderr.decode("utf-8").splitlines() if "longer than the module" in line]
    for source in (text, text.encode("cp1252")):
        with koravel.Module() as module:
            with pytest.warns(koravel.LongTokenWarning) as caught:
                assert [m.as_json() for m in module.messages(source)] == program
            found = [w.message for w in caught if isinstance(w.message, koravel.LongTokenWarning)]
            assert [(w.line, w.column, w.length, w.read_as) for w in found] == expected
            assert ["koravel-host: warning: " + str(w) for w in found] == program_warnings
            assert module.long_tokens == (len(expected), sum(e[2] for e in expected))
            # spans() warns as well and still gives slices of what was given.
            with pytest.warns(koravel.LongTokenWarning) as caught:
                sentences = module.sentences(source)
            assert len([w for w in caught if isinstance(w.message, koravel.LongTokenWarning)]) == len(expected)
            assert source.startswith(sentences[0]) and all(s in source for s in sentences)
            assert module.long_tokens[0] == 2 * len(expected)


def test_no_warning_at_the_limit(recwarn):
    with koravel.Module() as module:
        texts = [m.text for m in module.messages("Un " + "a" * 256 + " deux.")]
        assert module.long_tokens == (0, 0)
    assert texts == ["Un " + "a" * 256 + " deux."]
    assert not [w for w in recwarn if issubclass(w.category, koravel.LongTokenWarning)]
