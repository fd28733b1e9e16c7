"""Koravel from Python: the French text pre-processing module, at the library's speed.

    import koravel

    with koravel.Module(mask=0xFFFB, dictionary={"kg": "kilogrammes"}) as module:
        for message in module.messages("Il part. Elle reste."):
            print(message.text, [item.meaning for item in message.items])

    koravel.sentences("Il part. Elle reste.")   # ['Il part.', 'Elle reste.']

The package drives the same shared library a speech engine loads, through its
exports only, and is the host itself: a compiled extension (``koravel._native``)
supplies the input in pieces, the memory the module asks for, the output items
and the dictionary, with koravel-host's own best fit, rendering and dictionary
rules linked in. A ``str`` is converted to Windows-1252 as koravel-host converts
UTF-8 (see ``koravel.bestfit``); ``bytes`` are taken as Windows-1252.

Threads: one instance serves one text at a time, and up to 64 instances are
open at once in a process. Instances run in different threads at the same
time: the library is called with the interpreter lock released (a file
object's ``read`` and a dictionary function take it back while they run);
opening and closing wait until no other call is inside the library, as the
module requires.
"""
import collections.abc
import gc
import json
import struct
import time
import warnings
from dataclasses import dataclass
from typing import NamedTuple, Optional

from . import _ext, _library, bestfit

__all__ = ["Module", "Message", "Item", "Speaker", "KoravelError", "LongTokenWarning", "version", "library_path",
           "bestfit", "decode_text", "sentences", "spans", "MAX_INSTANCES", "READ_MODES",
           "IT_MESSAGE", "IT_WORD", "IT_BOOKMARK", "IT_PARAM", "IT_PAUSE", "IT_WAIT", "IT_END"]
__version__ = "2.3"

MAX_INSTANCES = _library.MAX_INSTANCES
READ_MODES = ("spell", "word", "sentence", "terminator")
SENTENCE_MODES = ("broad", "strict")

# Result codes of the exports and the output item types (as in koravel.h;
# a test holds them to it).
KV_OK, KV_E_OPEN, KV_E_NOT_YET, KV_E_FAILED, KV_E_HANDLE, KV_E_TEXT_END = 0, -1, -2, -3, -4, -5
IT_MESSAGE, IT_WORD, IT_BOOKMARK, IT_PARAM, IT_PAUSE, IT_WAIT, IT_END = 1, 2, 8, 16, 32, 128, 0x10000
KV_CLASS_TEXT_NAME = 2
DEFAULT_MASK = 0xFFF9   # the module's own

PIECE = 64 * 1024       # characters or bytes asked of a file object at a time
_ITEM = struct.Struct("=iiiiiI")


class KoravelError(Exception):
    """A refusal or failure of the module; ``code`` is the export's result
    (-1 no instance could be opened, -3 refused or failed, -4 no such
    instance), or None for a misuse found before the module was called."""

    def __init__(self, code, text):
        super().__init__(text if code is None else "%s (code %d)" % (text, code))
        self.code = code


class Item(NamedTuple):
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


if _ext.native is not None:
    _ext.native.set_item_class(Item)


@dataclass(frozen=True)
class Speaker:
    gender: str   # "male", "female", or "gender N"
    number: int


class LongTokenWarning(UserWarning):
    """A token (bytes between blanks, line ends, control bytes and commands)
    longer than the module reads (256 bytes): the module drops it whole, and a
    web address is read as its scheme and domain instead. ``offset`` is its
    first byte in what the module was given (Windows-1252), ``line`` and
    ``column`` the same counted from 1 in those bytes, ``length`` its bytes,
    ``read_as`` what was read in its place ("" when it was dropped)."""

    def __init__(self, offset, line, column, length, read_as):
        self.offset, self.line, self.column, self.length = offset, line, column, length
        self.read_as = read_as.decode("cp1252", "replace")
        what = "a web address" if self.read_as else "a token"
        done = "read as " + self.read_as if self.read_as else "dropped"
        super().__init__("line %d, column %d: %s of %d bytes is longer than the module reads (256): %s"
                         % (line, column, what, length, done))


def _warn_dropped(native):
    for dropped in native.take_dropped():
        warnings.warn(LongTokenWarning(*dropped), stacklevel=3)


def _speaker(flags):
    gender, number = (flags >> 16) & 0xFF, flags >> 24
    if not gender and not number:
        return None
    return Speaker({1: "male", 2: "female"}.get(gender, "gender %d" % gender), number)


def decode_text(data, text_name=False):
    """The str form of message bytes as koravel-host shows them, control
    sequences as tags; a text name is in Windows-1252."""
    return _ext.require().decode_text(bytes(data), text_name)


class Message:
    """One message as the module delivered it.

    number      1 for the first message of the text
    raw         the text in the host character set (bytes)
    text        raw decoded, control sequences as tags
    flags       the message item's value
    class_      "text", "text name", "beep", "tone", "ART", "reset"
    meaning     the class in words, with its speaker
    speaker     the voice set for the message (Speaker), if any
    end_reason  why it ended ("full stop", "cut at comma" ...), when asked for
    items       every output item (Item), the message item first
    counts      (offset, items) for each text position that has items

    The text, the items and their words are made when first asked for.
    """
    __slots__ = ("number", "raw", "_packed", "_counts", "_capitals", "_cache")

    def __init__(self, number, raw, packed, counts, capitals=b""):
        self.number = number
        self.raw = raw
        self._packed = packed
        self._counts = counts
        self._capitals = capitals  # per byte of raw, 1 where the input had an accented capital
        self._cache = None

    def _get(self, name, make):
        cache = self._cache
        if cache is None:
            cache = self._cache = {}
        if name not in cache:
            cache[name] = make()
        return cache[name]

    @property
    def flags(self):
        packed = self._packed
        if len(packed) >= _ITEM.size and _ITEM.unpack_from(packed)[0] == IT_MESSAGE:
            return _ITEM.unpack_from(packed)[5]
        return 0

    @property
    def text(self):
        return self._get("text", lambda: _ext.native.decode_text(
            self.raw, (self.flags & 0xFF) == KV_CLASS_TEXT_NAME, self._capitals))

    @property
    def class_(self):
        return _ext.native.class_name(self.flags)

    @property
    def meaning(self):
        return _ext.native.describe_flags(self.flags)

    @property
    def speaker(self) -> Optional[Speaker]:
        return _speaker(self.flags)

    @property
    def items(self):
        return self._get("items", lambda: _ext.native.items(self._packed))

    @property
    def end_reason(self):
        reason = None
        for code, _ip, _il, _op, _ol, value in _ITEM.iter_unpack(self._packed):
            if code == IT_END:
                reason = _ext.native.end_reason(value)
        return reason

    @property
    def counts(self):
        return self._get("counts", lambda: tuple((i, n) for i, n in enumerate(self._counts) if n))

    def as_json(self):
        """The object that ``koravel-host --format json`` writes for this message."""
        return json.loads(_ext.native.render_json(self.number, self.raw, self._packed, self._counts,
                                                  self._capitals))

    def __eq__(self, other):
        if not isinstance(other, Message):
            return NotImplemented
        return (self.number, self.raw, self._packed, self._counts, self._capitals) == \
            (other.number, other.raw, other._packed, other._counts, other._capitals)

    def __hash__(self):
        return hash((self.number, self.raw, self._packed))

    def __repr__(self):
        return "Message(number=%d, class_=%r, text=%r)" % (self.number, self.class_, self.text)


def version():
    """The module's version banner."""
    return _library.load().stdVers().decode("latin-1")


def library_path():
    """The file the library was loaded from."""
    return _library.path()


_unclosed = []  # instances collected inside a service call, not yet closed


def _close_unclosed():
    while _unclosed:
        try:
            _unclosed.pop().close()
        except (IndexError, KoravelError):
            pass


def _check_source(text):
    if not isinstance(text, (str, bytes, bytearray, memoryview)) and not hasattr(text, "read"):
        raise TypeError("messages() takes a str, bytes (Windows-1252) or a file object, not %s"
                        % type(text).__name__)


class Module:
    """One instance of the module.

    readmode    "spell", "word", "sentence" (the module's default) or "terminator"
                (one message per input line)
    mask        the output item types wanted, as bits (IT_MESSAGE | IT_WORD ...);
                the module's default is 0xFFF9: all but word and end-reason items
    sentences   "broad" or "strict": how readily a full stop ends a sentence
    dictionary  a mapping from token to replacement (copied when the instance
                opens), or a function of the token that returns its
                replacement or None; tokens are str, replacements str
                (converted with the best fit) or bytes. The module asks for
                a token as written, then trimmed and in lower case; an answer
                for a token written with a capital starts with a capital
                ("Mme" and {"mme": "madame"} give "Madame")
    verbalise   True sends "set verbalise on" (symbols and signs read as
                words); the module's default, off, otherwise

    Use it as a context manager, or call close(); an instance left open is
    closed when it is collected.
    """

    def __init__(self, readmode=None, mask=None, sentences=None, dictionary=None, verbalise=False):
        if readmode is not None and readmode not in READ_MODES:
            raise ValueError("readmode must be one of %s, not %r" % (", ".join(READ_MODES), readmode))
        if sentences is not None and sentences not in SENTENCE_MODES:
            raise ValueError("sentences must be 'broad' or 'strict', not %r" % (sentences,))
        if mask is not None and not 0 <= int(mask) <= 0x7FFFFFFF:
            raise ValueError("mask must be from 0 to 0x7FFFFFFF")
        if dictionary is None:
            lookup = None
        elif isinstance(dictionary, collections.abc.Mapping):
            lookup = dict(dictionary)
        elif callable(dictionary):
            lookup = dictionary
        else:
            raise TypeError("dictionary must be a mapping or a function, not %s" % type(dictionary).__name__)
        native = _ext.require()
        self._native = None
        self._text = 0       # serial of the text in progress, 0 for none
        self._serial = 0
        self._readmode = readmode or "sentence"
        self._mask = DEFAULT_MASK if mask is None else int(mask)
        if native.serving():
            raise KoravelError(None, "an instance cannot be opened from inside a service call")
        instance = native.Instance(lookup)
        if instance.opened == KV_E_OPEN:
            gc.collect()  # instances nobody closed may be waiting for the collector
            instance = native.Instance(lookup)
        if instance.opened < 1:
            raise KoravelError(instance.opened, "the module opened no instance (at most %d are open at once)"
                               % MAX_INSTANCES)
        self._native = instance
        try:
            if readmode is not None:
                self.command("set", "readmode", readmode)
            if mask is not None:
                self.command("Ms", str(int(mask)))
            if sentences is not None:
                self.command("set", "sentences", sentences)
            if verbalise:
                self.command("set", "verbalise", "on")
        except BaseException:
            self.close()
            raise

    # -- life --

    @property
    def handle(self):
        """The module's handle for the instance (1 to 64), 0 once closed."""
        return self._native.handle if self._native is not None else 0

    @property
    def long_tokens(self):
        """Tokens longer than the module reads since the instance opened:
        (count, bytes). Each is also a LongTokenWarning when it is found."""
        return self._native.long_tokens if self._native is not None else (0, 0)

    @property
    def blocks(self):
        """Memory blocks the module holds now: (count, bytes)."""
        return self._native.blocks if self._native is not None else (0, 0)

    def close(self):
        """Closes the instance; a text in progress ends, and its messages()
        raises KoravelError at its next step. Closing again does nothing."""
        if not self.handle:
            return
        if _ext.native.serving():
            raise KoravelError(None, "an instance cannot be closed from inside a service call")
        self._text = 0
        leaked = self._native.close()
        if leaked:
            raise KoravelError(None, "the module kept %d memory blocks after closing" % leaked)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            if not self.handle:
                return
            if _ext.native.serving():
                # Collected inside a service call, where closing would wait
                # for the call itself: closed once the call has returned.
                _unclosed.append(self)
                return
            self.close()
        except Exception:
            pass

    # -- calls --

    def _check(self):
        if not self.handle:
            raise KoravelError(KV_E_HANDLE, "the instance is closed")

    def _run(self, call, *args):
        try:
            return call(*args)
        except _ext.native.Misuse as e:
            if str(e) == "closed":
                raise KoravelError(KV_E_HANDLE, "the instance is closed") from None
            raise KoravelError(None, str(e)) from None
        finally:
            if _unclosed and not _ext.native.serving():
                _close_unclosed()

    def command(self, *words):
        """Sends a control command ("set readmode word", "Ms 65535", "reset",
        "get readmode"); returns the module's answer text ("" for none)."""
        self._check()
        r, answer = self._run(self._native.command, list(words))
        if r != KV_OK:
            raise KoravelError(r, 'the module refused "%s"' % " ".join(words))
        if words[:2] == ("set", "readmode") and len(words) > 2:
            self._readmode = words[2]
        if words[:1] == ("Ms",) and len(words) > 1:
            self._mask = int(words[1], 0)
        return answer.decode("latin-1")

    @property
    def readmode(self):
        return self.command("get", "readmode")

    def messages(self, text):
        """The messages of text (a str, Windows-1252 bytes or a file object
        read in pieces), one at a time as the module delivers them. Leaving
        the loop early, or starting another text, ends this one; closing the
        instance meanwhile makes the generator raise KoravelError."""
        self._check()
        _check_source(text)
        if self._text:
            self._abandon()
        self._serial += 1
        serial = self._text = self._serial
        self._run(self._native.start, text, self._readmode == "terminator")
        return self._messages(serial, self._readmode == "terminator")

    def _messages(self, serial, reset_pending):
        number = 0
        idle = 0
        native = self._native
        try:
            while True:
                if self._text != serial:
                    if not native.handle:
                        raise KoravelError(KV_E_HANDLE, "the instance was closed during messages(): "
                                                        "the text is cut short")
                    return  # another text was started on this instance
                try:
                    got = native.get()
                except _ext.native.Misuse:
                    got = self._run(native.get)  # raises the KoravelError
                if _unclosed and not _ext.native.serving():
                    _close_unclosed()
                _warn_dropped(native)
                r = got[0]
                if r == KV_OK:
                    number += 1
                    idle = 0
                    yield Message(number, got[1], got[2], got[3], got[4])
                elif r == KV_E_NOT_YET:
                    if reset_pending and native.held_read:
                        # A text starts in running text; the line-by-line
                        # conditions of terminator mode are taken at a reset.
                        reset_pending = False
                        self.command("reset")
                    elif native.waiting:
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
                    raise KoravelError(r if r >= -7 else None,
                                       "a message request failed near input byte %d" % native.offset)
        finally:
            if self._text == serial:
                self._abandon()

    def _abandon(self):
        """Ends the text in progress: drops what the module holds, then lets it
        read an empty rest until the text ends."""
        self._text = 0
        if self.handle:
            self._run(self._native.abandon)

    # -- sentences --

    def spans(self, text):
        """The (start, end) offsets of the sentences of text (a str, or
        Windows-1252 bytes) in its characters, blanks at either end left out,
        as NLTK's span_tokenize gives them. The sentences are the module's
        text messages under this instance's settings, a message cut for
        length joined to the rest of its sentence; the whole text is
        processed in one call. File objects are read whole first."""
        self._check()
        if hasattr(text, "read") and not isinstance(text, (str, bytes)):
            text = text.read()
        if isinstance(text, (bytearray, memoryview)):
            text = bytes(text)
        if not isinstance(text, (str, bytes)):
            raise TypeError("spans() takes a str or bytes (Windows-1252), not %s" % type(text).__name__)
        if self._text:
            self._abandon()
        wanted = IT_MESSAGE | IT_END
        mask = self._mask
        if mask != wanted:
            self._run(self._native.command, ["Ms", str(wanted)])
        try:
            r, found = self._run(self._native.spans, text, self._readmode == "terminator")
            _warn_dropped(self._native)
        finally:
            if mask != wanted and self.handle:
                self._run(self._native.command, ["Ms", str(mask)])
        if r != KV_OK:
            raise KoravelError(r, "a message request failed near input byte %d" % found)
        return found

    span_tokenize = spans

    def sentences(self, text):
        """The sentences of text as strings (str slices of a str, bytes
        slices of bytes); see spans()."""
        if hasattr(text, "read") and not isinstance(text, (str, bytes)):
            text = text.read()
        return [text[s:e] for s, e in self.spans(text)]

    tokenize = sentences


def spans(text, rule="broad"):
    """The (start, end) character offsets of the sentences of text; see Module.spans."""
    with Module(sentences=rule) as module:
        return module.spans(text)


def sentences(text, rule="broad"):
    """The sentences of text (a str or Windows-1252 bytes) as strings, under
    the broad rule (as koravel-host) or the strict one; see Module.spans."""
    with Module(sentences=rule) as module:
        return module.sentences(text)
