"""Koravel from Python: the French text pre-processing module over ctypes.

    import koravel

    with koravel.Module(mask=0xFFFB, dictionary={"kg": "kilogrammes"}) as module:
        for message in module.messages("Il part. Elle reste."):
            print(message.text, [item.meaning for item in message.items])

The package drives the same shared library a speech engine loads, through its
exports only, and is the host itself: it supplies the input in pieces, the
memory the module asks for, the output items and the dictionary. It needs no
compiler. A ``str`` is converted to Windows-1252 with the reference host's
best fit (see ``koravel.bestfit``); ``bytes`` are taken as Windows-1252.

Threads: one instance serves one text at a time, and up to 64 instances are
open at once in a process. Instances may run in different threads at the
same time; opening and closing wait until no other call is inside the
library, as the module requires.
"""
import collections.abc
import ctypes
import gc
import re
import time
import threading
from dataclasses import dataclass
from typing import Optional, Tuple

from . import _bestfit as bestfit
from . import _library
from ._lookup import Lookup
from . import _render
from ._render import (IT_BOOKMARK, IT_END, IT_MESSAGE, IT_PARAM, IT_PAUSE, IT_WAIT,  # noqa: F401
                      IT_WORD, decode_text)

__all__ = ["Module", "Message", "Item", "Speaker", "KoravelError", "version", "library_path",
           "bestfit", "decode_text", "MAX_INSTANCES", "READ_MODES",
           "IT_MESSAGE", "IT_WORD", "IT_BOOKMARK", "IT_PARAM", "IT_PAUSE", "IT_WAIT", "IT_END"]
__version__ = "2.3"

MAX_INSTANCES = _library.MAX_INSTANCES
READ_MODES = ("spell", "word", "sentence", "terminator")
SENTENCE_MODES = ("broad", "strict")

# Result codes of the exports.
KV_OK, KV_E_OPEN, KV_E_NOT_YET, KV_E_FAILED, KV_E_HANDLE, KV_E_TEXT_END = 0, -1, -2, -3, -4, -5

PIECE = 4096           # characters or bytes taken from a source at a time
_NONZERO = re.compile(b"[^\x00]")


class KoravelError(Exception):
    """A refusal or failure of the module; ``code`` is the export's result
    (-1 no instance could be opened, -3 refused or failed, -4 no such
    instance), or None for a misuse found before the module was called."""

    def __init__(self, code, text):
        super().__init__(text if code is None else "%s (code %d)" % (text, code))
        self.code = code


@dataclass(frozen=True)
class Item:
    """One output item: its type name and code, its input and output spans
    (positions and lengths in bytes) and its value in numbers and in words."""
    type: str
    code: int
    in_pos: int
    in_len: int
    out_pos: int
    out_len: int
    value: int
    meaning: str


@dataclass(frozen=True)
class Speaker:
    gender: str   # "male", "female", or "gender N"
    number: int


@dataclass(frozen=True)
class Message:
    """One message as the module delivered it."""
    number: int                     # 1 for the first message of the text
    raw: bytes                      # the text in the host character set
    text: str                       # raw decoded, control sequences as tags
    flags: int                      # the message item's value
    class_: str                     # "text", "text name", "beep", "tone", "ART", "reset"
    meaning: str                    # the class in words, with its speaker
    speaker: Optional[Speaker]      # the voice set for the message, if any
    end_reason: Optional[str]       # why it ended ("full stop", "cut at comma" ...), when asked for
    items: Tuple[Item, ...]         # every output item, the message item first
    counts: Tuple[Tuple[int, int], ...]  # (offset, items) for each text position that has items

    def as_json(self):
        """The object that ``koravel-host --format json`` writes for this message."""
        return {
            "message": self.number, "class": self.class_, "meaning": self.meaning,
            "length": len(self.raw), "hex": self.raw.hex(), "text": self.text,
            "counts": [list(c) for c in self.counts],
            "items": [{"type": i.type, "code": i.code, "inPos": i.in_pos, "inLen": i.in_len,
                       "outPos": i.out_pos, "outLen": i.out_len, "value": i.value,
                       "meaning": i.meaning} for i in self.items],
        }


def version():
    """The module's version banner."""
    return _library.load().stdVers().decode("latin-1")


def library_path():
    """The file the library was loaded from."""
    return _library.path()


# ---- calling the exports safely from several threads -------------------------

class _ExportLock:
    """Opening and closing run alone; other calls may run side by side. A
    waiting opener holds back new calls so that it is not starved."""

    def __init__(self):
        self._cond = threading.Condition(threading.Lock())
        self._inside = 0       # calls in progress
        self._alone = False    # an open or close in progress
        self._waiting = 0      # opens and closes waiting

    def shared(self, nested=False):
        """nested: the thread is inside another call already, which an
        opener waits for, so it must not wait for the opener."""
        with self._cond:
            while self._alone or (self._waiting and not nested):
                self._cond.wait()
            self._inside += 1

    def release_shared(self):
        with self._cond:
            self._inside -= 1
            if not self._inside:
                self._cond.notify_all()

    def alone(self):
        with self._cond:
            self._waiting += 1
            while self._alone or self._inside:
                self._cond.wait()
            self._waiting -= 1
            self._alone = True

    def release_alone(self):
        with self._cond:
            self._alone = False
            self._cond.notify_all()


_exports = _ExportLock()
_in_service = threading.local()  # handles whose export call this thread is serving


_unclosed = []  # instances collected inside a service call, not yet closed


def _serving():
    return getattr(_in_service, "handles", ())


def _close_unclosed():
    while _unclosed:
        try:
            _unclosed.pop().close()
        except (IndexError, KoravelError):
            pass


# ---- sources -----------------------------------------------------------------

HISTORY_KEEP = 256 * 1024  # input bytes held back to give capitals back


class _Source:
    """Input for the read service: Windows-1252 bytes handed out as asked."""

    def __init__(self, pieces):
        self._pieces = pieces   # iterator of bytes; None means "nothing now"
        self._buffer = b""
        self._pos = 0
        self.offset = 0         # bytes handed to the module
        self.ended = False
        self.waiting = False    # the last read found nothing for now
        self.history = bytearray()  # the last bytes handed out, from offset history_base
        self.history_base = 0

    def read(self, room):
        """Up to room bytes; b"" at the end; None when nothing is there now."""
        self.waiting = False
        while self._pos >= len(self._buffer) and not self.ended:
            piece = next(self._pieces, b"")
            if piece is None:
                self.waiting = True
                return None
            if not piece:
                self.ended = True
            self._buffer, self._pos = piece, 0
        chunk = self._buffer[self._pos:self._pos + room]
        self._pos += len(chunk)
        self.offset += len(chunk)
        self.history += chunk
        if len(self.history) > 2 * HISTORY_KEEP:
            drop = len(self.history) - HISTORY_KEEP
            del self.history[:drop]
            self.history_base += drop
        return chunk

    def span(self, pos, length):
        """The held bytes of the input span [pos, pos + length) (its tail when its
        beginning is gone); pos is the module's 32-bit count."""
        end = self.history_base + len(self.history)
        pos = (end & ~0xFFFFFFFF) | pos
        if pos > end:
            pos -= 1 << 32
        first, last = max(pos, self.history_base), min(pos + length, end)
        return bytes(self.history[first - self.history_base:last - self.history_base]) if last > first else b""


def _bytes_pieces(data):
    view = memoryview(data).cast("B")
    for start in range(0, len(view), PIECE):
        yield bytes(view[start:start + PIECE])


def _str_pieces(pieces):
    encoder = bestfit.Encoder()
    for piece in pieces:
        data = encoder.encode(piece)
        if data:
            yield data
    yield encoder.encode("", final=True)


def _file_pieces(stream):
    first = stream.read(PIECE)
    if isinstance(first, str):
        def text():
            piece = first
            while piece:
                yield piece
                piece = stream.read(PIECE)
        yield from _str_pieces(text())
        return
    piece = first
    while True:
        if piece is None:
            yield None  # a non-blocking stream has nothing now
        elif not piece:
            return
        else:
            yield bytes(piece)
        piece = stream.read(PIECE)


def _source(text):
    if isinstance(text, str):
        return _Source(_str_pieces(text[i:i + PIECE] for i in range(0, len(text), PIECE)))
    if isinstance(text, (bytes, bytearray, memoryview)):
        return _Source(_bytes_pieces(text))
    if hasattr(text, "read"):
        return _Source(_file_pieces(text))
    raise TypeError("messages() takes a str, bytes (Windows-1252) or a file object, not %s"
                    % type(text).__name__)


# ---- the instance --------------------------------------------------------------

class Module:
    """One instance of the module.

    readmode    "spell", "word", "sentence" (the module's default) or "terminator"
                (one message per input line)
    mask        the output item types wanted, as bits (IT_MESSAGE | IT_WORD ...);
                the module's default is 0xFFF9: all but word and end-reason items
    sentences   "broad" or "strict": how readily a full stop ends a sentence
    dictionary  a mapping from token to replacement, or a function of the token
                that returns its replacement or None; tokens are str,
                replacements str (converted with the best fit) or bytes. The
                module asks for a token as written, then trimmed and in lower
                case; an answer for a token written with a capital starts with
                a capital ("Mme" and {"mme": "madame"} give "Madame")

    Use it as a context manager, or call close(); an instance left open is
    closed when it is collected.
    """

    def __init__(self, readmode=None, mask=None, sentences=None, dictionary=None):
        if readmode is not None and readmode not in READ_MODES:
            raise ValueError("readmode must be one of %s, not %r" % (", ".join(READ_MODES), readmode))
        if sentences is not None and sentences not in SENTENCE_MODES:
            raise ValueError("sentences must be 'broad' or 'strict', not %r" % (sentences,))
        if mask is not None and not 0 <= int(mask) <= 0x7FFFFFFF:
            raise ValueError("mask must be from 0 to 0x7FFFFFFF")
        if dictionary is None or isinstance(dictionary, collections.abc.Mapping):
            lookup = dictionary.get if dictionary is not None else None
        elif callable(dictionary):
            lookup = dictionary
        else:
            raise TypeError("dictionary must be a mapping or a function")
        self._lib = _library.load()
        self._handle = 0
        self._lookup = Lookup(lookup) if lookup is not None else None
        self._lock = threading.Lock()     # one call at a time for this instance
        self._blocks = {}                 # address -> buffer of every block the module holds
        self._items = []                  # output items of the current request
        self._source = None               # input of the text in progress
        self._error = None                # an exception raised inside a service
        self._hold_read = False           # answer the next read "nothing now"
        self._held_read = False           # a read was answered so
        self._text = 0                    # serial of the text in progress, 0 for none
        self._serial = 0
        self._readmode = readmode or "sentence"
        self._text_buffer = (ctypes.c_uint8 * _library.MSG_BUFFER_SIZE)()
        self._count_buffer = (ctypes.c_uint8 * _library.MSG_BUFFER_SIZE)()
        self._block = _library.MessageBlock()
        self._services = [
            _library.READ_FN(self._svc_read), _library.ALLOC_FN(self._svc_alloc),
            _library.REALLOC_FN(self._svc_realloc), _library.RELEASE_FN(self._svc_release),
            _library.ITEM_ALLOC_FN(self._svc_item), _library.ITEM_SPARE_FN(lambda: None),
            _library.LOOKUP_FN(self._svc_lookup) if lookup is not None else None]
        functions = (ctypes.c_void_p * _library.KV_MIN_SERVICES)(
            *[ctypes.cast(f, ctypes.c_void_p) if f is not None else None for f in self._services])
        data = (ctypes.c_void_p * _library.KV_MIN_SERVICES)()
        if _serving():
            raise KoravelError(None, "an instance cannot be opened from inside a service call")
        handle = self._open(functions, data)
        if handle == KV_E_OPEN:
            gc.collect()  # instances nobody closed may be waiting for the collector
            handle = self._open(functions, data)
        if handle < 1:
            self._blocks.clear()
            raise KoravelError(handle, "the module opened no instance (at most %d are open at once)"
                               % MAX_INSTANCES)
        self._handle = handle
        try:
            if readmode is not None:
                self.command("set", "readmode", readmode)
            if mask is not None:
                self.command("Ms", str(int(mask)))
            if sentences is not None:
                self.command("set", "sentences", sentences)
        except BaseException:
            self.close()
            raise

    def _open(self, functions, data):
        interface = ctypes.c_int32(0)
        _exports.alone()
        try:
            return self._lib.stdOpen(ctypes.byref(interface), functions, data,
                                     _library.KV_MIN_SERVICES, None, None)
        finally:
            _exports.release_alone()

    # -- life --

    @property
    def handle(self):
        """The module's handle for the instance (1 to 64), 0 once closed."""
        return self._handle

    @property
    def blocks(self):
        """Memory blocks the module holds now: (count, bytes)."""
        return len(self._blocks), sum(len(b) for b in self._blocks.values())

    def close(self):
        """Closes the instance, ending a text in progress; closing again does nothing."""
        if not self._handle:
            return
        if _serving():
            raise KoravelError(None, "an instance cannot be closed from inside a service call")
        with self._lock:
            self._text = 0
            _exports.alone()
            try:
                self._lib.stdClose(self._handle)
            finally:
                _exports.release_alone()
                self._handle = 0
                self._source = None
        leaked = len(self._blocks)
        self._blocks.clear()
        if leaked:
            raise KoravelError(None, "the module kept %d memory blocks after closing" % leaked)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            if not self._handle:
                return
            if _serving():
                # Collected inside a service call, where closing would wait
                # for the call itself: closed once the call has returned.
                _unclosed.append(self)
                return
            self.close()
        except Exception:
            pass

    # -- calls --

    def _call(self, export, *args):
        """Calls an export for this instance, one call at a time, beside other instances."""
        if not self._handle:
            raise KoravelError(KV_E_HANDLE, "the instance is closed")
        if self._handle in _serving():
            raise KoravelError(None, "the module is busy with this instance "
                                     "(a call from inside its own service)")
        with self._lock:
            outer = _serving()
            _exports.shared(nested=bool(outer))
            _in_service.handles = outer + (self._handle,)
            try:
                return export(self._handle, *args)
            finally:
                _in_service.handles = outer
                _exports.release_shared()
                if _unclosed and not outer:
                    _close_unclosed()

    def command(self, *words):
        """Sends a control command ("set readmode word", "Ms 65535", "reset",
        "get readmode"); returns the module's answer text ("" for none)."""
        argv = (ctypes.c_char_p * len(words))(*[w.encode("ascii") for w in words])
        result = ctypes.create_string_buffer(64)
        r = self._call(self._lib.stdCommand, len(words), argv, len(result), result)
        if r != KV_OK:
            raise KoravelError(r, 'the module refused "%s"' % " ".join(words))
        if words[:2] == ("set", "readmode") and len(words) > 2:
            self._readmode = words[2]
        return result.value.decode("latin-1")

    @property
    def readmode(self):
        return self.command("get", "readmode")

    def messages(self, text):
        """The messages of text (a str, Windows-1252 bytes or a file object
        read in pieces), one at a time as the module delivers them. Leaving
        the loop early, or starting another text, ends this one."""
        if not self._handle:
            raise KoravelError(KV_E_HANDLE, "the instance is closed")
        source = _source(text)
        if self._text:
            self._abandon()
        self._serial += 1
        serial = self._text = self._serial
        self._source = source
        self._hold_read = self._readmode == "terminator"
        self._held_read = False
        return self._messages(serial, self._readmode == "terminator")

    def _messages(self, serial, reset_pending):
        number = 0
        idle = 0
        try:
            while True:
                if self._text != serial:
                    return  # another text was started on this instance
                r, message = self._request(number + 1)
                if r == KV_OK:
                    number += 1
                    idle = 0
                    yield message
                elif r == KV_E_NOT_YET:
                    if reset_pending and self._held_read:
                        # A text starts in running text; the line-by-line
                        # conditions of terminator mode are taken at a reset.
                        reset_pending = False
                        self.command("reset")
                    elif self._source is not None and self._source.waiting:
                        time.sleep(0.01)  # a non-blocking stream: wait for more input
                    else:
                        idle += 1
                        if idle > 1000:
                            raise KoravelError(r, "the module keeps answering \"nothing now\" "
                                                  "although input is waiting")
                elif r == KV_E_TEXT_END:
                    self._text = 0
                    return
                else:
                    offset = self._source.offset if self._source else 0
                    raise KoravelError(r, "a message request failed near input byte %d" % offset)
        finally:
            if self._text == serial:
                self._abandon()

    def _abandon(self):
        """Ends the text in progress: drops what the module holds, then lets it
        read an empty rest until the text ends."""
        self._text = 0
        if not self._handle:
            return
        self._source = _Source(iter(()))
        self._hold_read = False
        try:
            self.command("reset")
            for _ in range(10000):
                r, _message = self._request(0)
                if r not in (KV_OK, KV_E_NOT_YET):
                    break
        finally:
            self._error = None
            self._source = None

    def _request(self, number):
        """One stdGetMessage: (result, Message or None)."""
        block = self._block
        block.used = 2
        block.slots = 2
        block.entries[0].size = block.entries[1].size = _library.MSG_BUFFER_SIZE
        block.entries[0].data = self._text_buffer
        block.entries[1].data = self._count_buffer
        first = ctypes.POINTER(_library.OutputItem)()
        self._items = []
        try:
            r = self._call(self._lib.stdGetMessage, ctypes.byref(block), ctypes.byref(first))
            error, self._error = self._error, None
            if error is not None:
                raise error
            if r != KV_OK:
                return r, None
            return r, self._message(number, block.entries[0].size, first)
        finally:
            self._items = []

    def _message(self, number, length, first):
        if length > _library.MSG_BUFFER_SIZE:
            raise KoravelError(None, "the module gave a text length of %d" % length)
        raw = ctypes.string_at(self._text_buffer, length)
        items = []
        end = None
        node = first
        while node:
            t = node.contents
            code = t.type
            items.append(Item(_render.item_name(code), code, t.inPos, t.inLen, t.outPos, t.outLen,
                              t.value, _render.describe_item(code, t.value)))
            if code == IT_END:
                end = _render.end_reason(t.value)
            node = t.next
        flags = items[0].value if items and items[0].code == IT_MESSAGE else 0
        counts = tuple((m.start(), m.group()[0]) for m in _NONZERO.finditer(
            ctypes.string_at(self._count_buffer, length)))
        capitals = None
        if items and items[0].code == IT_MESSAGE and self._source is not None and items[0].in_pos >= 0:
            capitals = _render.find_capitals(raw, self._source.span(items[0].in_pos, max(0, items[0].in_len)))
        return Message(number=number, raw=raw,
                       text=decode_text(raw, (flags & 0xFF) == _render.KV_CLASS_TEXT_NAME, capitals),
                       flags=flags, class_=_render.class_name(flags),
                       meaning=_render.describe_flags(flags),
                       speaker=Speaker(*_render.speaker(flags)) if _render.speaker(flags) else None,
                       end_reason=end, items=tuple(items), counts=counts)

    # -- the services (called by the module inside an export call) --

    def _fail(self, error):
        if self._error is None:
            self._error = error

    def _svc_read(self, _data, dest, count):
        try:
            if self._hold_read:
                self._hold_read = False
                self._held_read = True
                count[0] = 0
                return KV_E_NOT_YET
            chunk = self._source.read(count[0]) if self._source is not None else b""
            if chunk is None:
                count[0] = 0
                return KV_E_NOT_YET
            ctypes.memmove(dest, chunk, len(chunk))
            count[0] = len(chunk)
            return 0
        except BaseException as e:  # reported after the export returns
            self._fail(e)
            count[0] = 0
            return -1

    def _svc_alloc(self, _data, size, _kind):
        try:
            block = (ctypes.c_char * max(size, 1))()
        except MemoryError:
            return None
        address = ctypes.addressof(block)
        self._blocks[address] = block
        return address

    def _svc_realloc(self, _data, address, size):
        if not address:
            return self._svc_alloc(_data, size, 2)
        old = self._blocks.get(address)
        if old is None:
            return None
        try:
            block = (ctypes.c_char * max(size, 1))()
        except MemoryError:
            return None
        ctypes.memmove(block, old, min(len(old), size))
        moved = ctypes.addressof(block)
        del self._blocks[address]
        self._blocks[moved] = block
        return moved

    def _svc_release(self, _data, address):
        if address:
            self._blocks.pop(address, None)

    def _svc_item(self, _data):
        item = _library.OutputItem()
        self._items.append(item)
        return ctypes.addressof(item)

    def _svc_lookup(self, _data, token, out, length):
        try:
            data = self._lookup(token)
            if data is None:
                return -1  # unknown as written: the module tries other forms
            ctypes.memmove(out, data + b"\0", len(data) + 1)
            length[0] = len(data)
            return 1
        except BaseException as e:
            self._fail(e)
            return 0  # no further forms
