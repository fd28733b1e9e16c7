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
def test_sample_equals_host_json(host, examples, options, settings):
    sample = os.path.join(examples, "sample.txt")
    dictionary = os.path.join(examples, "sample.dict")
    out = subprocess.run([host, "-e", "--dict", dictionary, "--format", "json"] + options + [sample],
                         stdout=subprocess.PIPE, check=True, timeout=120).stdout
    expected = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    with open(sample, encoding="utf-8") as f:
        text = unescape(f.read())
    with koravel.Module(dictionary=load_dictionary(dictionary), **settings) as module:
        got = [m.as_json() for m in module.messages(text)]
    assert len(got) == len(expected)
    for mine, theirs in zip(got, expected):
        assert mine == theirs
