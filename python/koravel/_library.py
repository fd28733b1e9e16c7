"""Finding and loading the Koravel library, and its C records and exports.

The library is looked for, in this order: the file that ``KORAVEL_LIBRARY``
names (nothing else is tried then); beside this package; in the library
directories of the Python prefix, ``/usr/local`` and ``/usr``; and by name
through the system's loader (``LD_LIBRARY_PATH``, the loader cache).
"""
import ctypes
import os
import sys
import threading

SOVERSION = 2
WINDOWS = sys.platform == "win32"

# The exports are called with the interpreter lock held: the services call
# back into Python many times per message, and letting go of the lock at
# every export call only makes threads queue for it at every service call.


class _StdcallPyDLL(ctypes.CDLL):
    _func_flags_ = getattr(ctypes, "_FUNCFLAG_STDCALL", 0) | ctypes._FUNCFLAG_PYTHONAPI


if WINDOWS:
    NAMES = ("KORAVEL.DLL",)
    _Loader = _StdcallPyDLL  # exports and services are __stdcall on 32-bit Windows
    FUNCTYPE = ctypes.WINFUNCTYPE
elif sys.platform == "darwin":
    NAMES = ("libkoravel.%d.dylib" % SOVERSION, "libkoravel.dylib")
    _Loader = ctypes.PyDLL
    FUNCTYPE = ctypes.CFUNCTYPE
else:
    NAMES = ("libkoravel.so.%d" % SOVERSION, "libkoravel.so")
    _Loader = ctypes.PyDLL
    FUNCTYPE = ctypes.CFUNCTYPE

MSG_BUFFER_SIZE = 1280
MAX_INSTANCES = 64
KV_MIN_SERVICES = 7


class OutputItem(ctypes.Structure):
    pass


OutputItem._fields_ = [
    ("type", ctypes.c_int32), ("inPos", ctypes.c_int32), ("inLen", ctypes.c_int32),
    ("outPos", ctypes.c_int32), ("outLen", ctypes.c_int32), ("value", ctypes.c_uint32),
    ("next", ctypes.POINTER(OutputItem)),
]


class MessageEntry(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("data", ctypes.POINTER(ctypes.c_uint8))]


class MessageBlock(ctypes.Structure):
    _fields_ = [("used", ctypes.c_uint16), ("slots", ctypes.c_int16), ("entries", MessageEntry * 2)]


# The host's services, by index.
READ_FN = FUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8),
                   ctypes.POINTER(ctypes.c_uint32))
ALLOC_FN = FUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int32)
REALLOC_FN = FUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32)
RELEASE_FN = FUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)
ITEM_ALLOC_FN = FUNCTYPE(ctypes.c_void_p, ctypes.c_void_p)
ITEM_SPARE_FN = FUNCTYPE(None)
LOOKUP_FN = FUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p,
                     ctypes.POINTER(ctypes.c_int32))

_library = None
_load_lock = threading.Lock()


def candidates():
    """The paths and names tried, in order."""
    named = os.environ.get("KORAVEL_LIBRARY")
    if named:
        return [named]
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
    lib.stdOpen.argtypes = [c.POINTER(c.c_int32), c.POINTER(c.c_void_p), c.POINTER(c.c_void_p),
                            c.c_uint32, c.c_void_p, c.c_void_p]
    lib.stdOpen.restype = c.c_int32
    lib.stdClose.argtypes = [c.c_int32]
    lib.stdClose.restype = c.c_int32
    lib.stdVers.argtypes = []
    lib.stdVers.restype = c.c_char_p
    lib.stdCommand.argtypes = [c.c_int32, c.c_uint32, c.POINTER(c.c_char_p), c.c_uint32, c.c_char_p]
    lib.stdCommand.restype = c.c_int32
    lib.stdGetMessage.argtypes = [c.c_int32, c.POINTER(MessageBlock), c.POINTER(c.POINTER(OutputItem))]
    lib.stdGetMessage.restype = c.c_int32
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
