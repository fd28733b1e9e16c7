"""Builds the package's extension, koravel._native, from src/native.cc and
the text layer of koravel-host (tools/koravel-host in the project's tree:
the directory above this one, or KORAVEL_SOURCE_DIR). Needs a C++17
compiler, Python's headers (python3-dev), pybind11 (python3-pybind11) and
ICU (libicu-dev); the metadata is in pyproject.toml."""
import os
import re

from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.environ.get("KORAVEL_SOURCE_DIR") or os.path.dirname(HERE))
HOST = os.path.join(ROOT, "tools", "koravel-host")


def text_layer(host):
    """The sources of the host's text layer, as its CMakeLists.txt lists them
    (KORAVEL_HOST_TEXT_SOURCES), so that the two builds link the same files."""
    try:
        with open(os.path.join(host, "CMakeLists.txt"), encoding="utf-8") as f:
            found = re.search(r"set\(KORAVEL_HOST_TEXT_SOURCES\s+([^)]*)\)", f.read())
    except OSError:
        return ()
    return tuple(found.group(1).split()) if found else ()


TEXT_LAYER = text_layer(HOST)

missing = [f for f in TEXT_LAYER if not os.path.exists(os.path.join(HOST, f))]
if not TEXT_LAYER or missing or not os.path.exists(os.path.join(ROOT, "include", "koravel.h")):
    raise SystemExit("koravel: the extension is built from the project's tools/koravel-host and include/, "
                     "not found in %s; install from a checkout (pip install ./python) or set "
                     "KORAVEL_SOURCE_DIR to the project's directory" % ROOT)

try:
    import pybind11
except ImportError:
    raise SystemExit("koravel: building the extension needs pybind11 (apt-get install python3-pybind11)")

native = Extension(
    "koravel._native",
    # setuptools takes paths relative to this directory only.
    sources=["src/native.cc"] + [os.path.relpath(os.path.join(HOST, f), HERE).replace(os.sep, "/")
                                 for f in TEXT_LAYER],
    include_dirs=[ROOT, os.path.join(ROOT, "include"), pybind11.get_include()],
    define_macros=[("KORAVEL_HOST_ICU", "1")],
    libraries=["icui18n", "icuuc"],
    extra_compile_args=["-std=c++17", "-fvisibility=hidden"],
    language="c++",
)

setup(ext_modules=[native])
