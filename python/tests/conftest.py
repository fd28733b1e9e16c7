"""Shared fixtures: the build's koravel-host and examples, and a guard that
every test leaves no instance open."""
import os
import re
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))

import koravel  # noqa: E402


@pytest.fixture(scope="session")
def examples():
    return os.environ.get("KORAVEL_EXAMPLES", os.path.join(ROOT, "examples"))


@pytest.fixture(scope="session")
def host():
    path = os.environ.get("KORAVEL_HOST", os.path.join(ROOT, "build", "default", "tools",
                                                        "koravel-host", "koravel-host"))
    if not os.path.exists(path):
        pytest.skip("koravel-host not built (set KORAVEL_HOST)")
    return path


@pytest.fixture(scope="session")
def host_settings(host):
    """Options that give the program the package's defaults where they differ:
    a program that verbalises by default is told not to."""
    import subprocess
    usage = subprocess.run([host, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
    return ["--verbalise", "off"] if b"--verbalise" in usage else []


def unescape(text):
    """koravel-host -e: "\\e" is ESC, "\\\\" one backslash."""
    return re.sub(r"\\([e\\])", lambda m: "\x1b" if m.group(1) == "e" else "\\", text)


def load_dictionary(path):
    """A koravel-host dictionary file as a mapping."""
    entries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line and not line.startswith("#"):
                token, replacement = line.split("\t", 1)
                entries[token] = replacement
    return entries


@pytest.fixture(autouse=True)
def no_instance_left():
    """Opens and closes an instance around each test: the first open proves
    that no slot is taken, and a handle other than 1 shows one was left open."""
    yield
    with koravel.Module() as probe:
        assert probe.handle == 1, "a test left an instance open"
