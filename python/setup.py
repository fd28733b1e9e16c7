"""Builds the package's extension, koravel._native, from src/native.cc and
the text layer of koravel-host (tools/koravel-host in the project's tree:
the directory above this one, or KORAVEL_SOURCE_DIR). Needs a C++17
compiler, Python's headers (python3-dev), pybind11 (python3-pybind11) and
ICU (libicu-dev); the metadata is in pyproject.toml."""
import os

from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.environ.get("KORAVEL_SOURCE_DIR") or os.path.dirname(HERE))
HOST = os.path.join(ROOT, "tools", "koravel-host")


def text_layer():
    """The host's text layer sources, as tools/koravel-host/text-layer.txt lists them."""
    try:
        with open(os.path.join(HOST, "text-layer.txt"), encoding="utf-8") as f:
            return tuple(line.strip() for line in f if line.strip() and not line.startswith("#"))
    except OSError:
        return ()


TEXT_LAYER = text_layer()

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
