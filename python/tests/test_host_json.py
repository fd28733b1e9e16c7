"""The package's messages equal koravel-host --format json on the sample."""
import json
import os
import subprocess

import pytest

import koravel
from conftest import load_dictionary, unescape

SETTINGS = [
    ([], {}),
    (["--mask", "0xffff"], {"mask": 0xFFFF}),
    (["--readmode", "word", "--mask", "0xfffb"], {"readmode": "word", "mask": 0xFFFB}),
    (["--readmode", "terminator"], {"readmode": "terminator"}),
]


@pytest.mark.parametrize("options,settings", SETTINGS, ids=["default", "all-items", "word", "terminator"])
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
