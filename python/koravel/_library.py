"""Finding and loading the Koravel library, and its C records and exports.

The library is looked for, in this order: the file that ``KORAVEL_LIBRARY``
names (nothing else is tried then; a relative path is taken from the working
directory); beside this package; in the library
directories of the Python prefix, ``/usr/local`` and ``/usr``; and by name
through the system's loader (``LD_LIBRARY_PATH``, the loader cache).
"""
import ctypes
import os
import sys
import threading

SOVERSION = 2
WINDOWS = sys.platform == "win32"

# The library is loaded here to find it; the compiled extension calls its
# exports, through their addresses.


class _StdcallPyDLL(ctypes.CDLL):
    _func_flags_ = getattr(ctypes, "_FUNCFLAG_STDCALL", 0) | ctypes._FUNCFLAG_PYTHONAPI


if WINDOWS:
    NAMES = ("KORAVEL.DLL",)
    _Loader = _StdcallPyDLL  # exports and services are __stdcall on 32-bit Windows
elif sys.platform == "darwin":
    NAMES = ("libkoravel.%d.dylib" % SOVERSION, "libkoravel.dylib")
    _Loader = ctypes.PyDLL
else:
    NAMES = ("libkoravel.so.%d" % SOVERSION, "libkoravel.so")
    _Loader = ctypes.PyDLL

MAX_INSTANCES = 64


_library = None
_load_lock = threading.Lock()


def candidates():
    """The paths and names tried, in order."""
    named = os.environ.get("KORAVEL_LIBRARY")
    if named:
        # A relative path is taken from the working directory.
        return [os.path.abspath(named)]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(here, name) for name in NAMES]
    libdirs = ["lib", "lib64"]
    multiarch = getattr(sys.implementation, "_multiarch", None)
    if multiarch:
        libdirs.append(os.path.join("lib", multiarch))
    prefixes = []
    for prefix in (sys.prefix, sys.base_prefix, "/usr/local", "/usr"):
        if prefix not in prefixes:
            prefixes.append(prefix)
    for prefix in prefixes:
        for libdir in libdirs:
            found.extend(os.path.join(prefix, "bin" if WINDOWS else libdir, name) for name in NAMES)
    found.extend(NAMES)  # the loader's own search
    return found


def _declare(lib):
    c = ctypes
    lib.stdVers.argtypes = []
    lib.stdVers.restype = c.c_char_p
    for name in ("stdOpen", "stdClose", "stdCommand", "stdGetMessage"):
        getattr(lib, name)  # the exports the extension calls
    return lib


def load():
    """The loaded library; OSError naming every place tried when there is none."""
    global _library
    with _load_lock:
        if _library is not None:
            return _library
        tried = []
        for path in candidates():
            if os.sep in path and not os.path.exists(path):
                tried.append(path)
                continue
            try:
                _library = _declare(_Loader(path))
                return _library
            except OSError as e:
                tried.append("%s (%s)" % (path, e))
        raise OSError("koravel: cannot load the Koravel library; set KORAVEL_LIBRARY to its path. "
                      "Tried: " + ", ".join(tried))


def path():
    """The file the library was loaded from."""
    return load()._name
