"""The compiled extension, ``koravel._native``, and the library it drives.

The extension is part of the installed package. A build tree's extension
(CMake puts it in ``build/default/python/koravel``) is taken from the
directory that ``KORAVEL_EXTENSION_DIR`` names when the package itself has
none, as the tests run it.
"""
import ctypes
import importlib.machinery
import importlib.util
import os
import threading

from . import _library

native = None
missing = None
try:
    from . import _native as native
except ImportError as e:
    missing = e
    where = os.environ.get("KORAVEL_EXTENSION_DIR")
    if where:
        for suffix in importlib.machinery.EXTENSION_SUFFIXES:
            path = os.path.join(where, "_native" + suffix)
            if os.path.exists(path):
                found = importlib.util.spec_from_file_location("koravel._native", path)
                native = importlib.util.module_from_spec(found)
                found.loader.exec_module(native)
                missing = None
                break

_ready = False
_ready_lock = threading.Lock()


def require():
    """The extension, with the library's exports set; ImportError without it."""
    global _ready
    if native is None:
        raise ImportError("koravel: the compiled extension koravel._native is not built (%s); "
                          "install the package with pip (it needs g++, python3-dev and pybind11-dev)"
                          % missing)
    if not _ready:
        with _ready_lock:
            if not _ready:
                lib = _library.load()
                address = lambda f: ctypes.cast(f, ctypes.c_void_p).value  # noqa: E731
                native.set_exports(address(lib.stdOpen), address(lib.stdClose),
                                   address(lib.stdCommand), address(lib.stdGetMessage))
                _ready = True
    return native
