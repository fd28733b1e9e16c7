"""What message bytes and output items mean, as the reference host shows them.

Message text comes back in the host character set; ``decode_text`` gives its
``str`` form with the in-text control sequences as tags (``<cmd:/>``,
``<mode:S>``, ``<addr:ad>`` ...) and undefined bytes as ``<xNN>``. The names
and meanings of classes and items are those of ``koravel-host --format json``.
"""
import re

from ._bestfit import HIGH_1252

# Output item types (bits of the item mask).
IT_MESSAGE = 1
IT_WORD = 2
IT_BOOKMARK = 8
IT_PARAM = 16
IT_PAUSE = 32
IT_WAIT = 128
IT_END = 0x10000

ITEM_NAMES = {IT_MESSAGE: "message", IT_WORD: "word", IT_BOOKMARK: "bookmark", IT_PARAM: "param",
              IT_PAUSE: "pause", IT_WAIT: "wait", IT_END: "end"}

# Message classes (byte 0 of the message item's flags).
KV_CLASS_TEXT_NAME = 2
KV_CLASS_BEEP = 16
KV_CLASS_TONE = 32
CLASS_NAMES = {0: "none", 1: "text", KV_CLASS_TEXT_NAME: "text name", KV_CLASS_BEEP: "beep",
               KV_CLASS_TONE: "tone", 64: "ART", 128: "reset"}

# Why a message ended (values of IT_END items).
END_REASONS = {1: "full stop", 2: "question", 3: "exclamation", 4: "ellipsis", 5: "colon",
               6: "semicolon", 7: "paragraph", 8: "line", 9: "command", 10: "text name",
               11: "input", 12: "cut at comma", 13: "cut at blank", 14: "hard cut", 15: "unit"}

PARAM_VOLUME, PARAM_PITCH, PARAM_RATE, PARAM_SPEED, PARAM_CHARACTER = 1, 2, 4, 8, 16
CHARACTERS = ("normal", "calm", "monotone", "whisper", "noprosody", "computer", "excited",
              "singing", "loud")

# Host bytes above 0x7F that the module's substitution produces, and the
# character each stands for; a capital folded onto a lower-case code shows
# in lower case.
HOST_GLYPHS = {
    0x80: "\u00c7", 0x81: "\u00fc", 0x82: "\u00e9", 0x83: "\u00e2", 0x85: "\u00e0", 0x87: "\u00e7",
    0x88: "\u00ea", 0x89: "\u00eb", 0x8A: "\u00e8", 0x8B: "\u00ef", 0x8C: "\u00ee", 0x93: "\u00f4",
    0x94: "\u00f6", 0x96: "\u00fb", 0x97: "\u00f9", 0x99: "\u00d6", 0x9B: "\u00a2", 0x9C: "\u00a3",
    0x9D: "\u00a5", 0x9F: "\u0192", 0xA0: "\u00c1", 0xA6: "\u00aa", 0xA7: "\u00ba", 0xA8: "\u00bf",
    0xAA: "\u00ac", 0xAB: "\u00bd", 0xAC: "\u00bc", 0xAD: "\u00a1", 0xAE: "\u00ab", 0xAF: "\u00bb",
}

HOST_COMMAND, HOST_MODE, ADDR_OPEN, ADDR_CLOSE = 0x11, 0x0F, 0x1E, 0x1F


def cp1252_char(byte):
    """The character of a Windows-1252 byte, or None for the five unassigned bytes."""
    if 0x80 <= byte < 0xA0:
        cp = HIGH_1252[byte - 0x80]
        return chr(cp) if cp is not None else None
    return chr(byte)


def _plain_table(text_name):
    """str.translate table from the Latin-1 reading of a byte to what it shows."""
    table = {}
    for b in range(256):
        if text_name:
            c = cp1252_char(b) if b >= 0x20 and b != 0x7F else None
        else:
            c = chr(b) if 0x20 <= b < 0x7F else HOST_GLYPHS.get(b)
        if c != chr(b):
            table[b] = c if c is not None else "<x%02X>" % b
    return table


_HOST_TABLE = _plain_table(False)
_NAME_TABLE = _plain_table(True)
_CONTROL = re.compile("[\x11\x0f\x1e\x1f]")


def _letter(byte):
    return 0x41 <= byte <= 0x5A or 0x61 <= byte <= 0x7A


def _tag(data, i):
    """The tag of the control sequence at data[i] and the bytes it takes."""
    b = data[i]
    rest = data[i + 1:i + 3]
    if b == HOST_COMMAND:
        take = 0
        if rest[:1] == b"/":
            take = 2 if rest[1:2] in (b"+", b"~") else 1
        elif rest[:1] == b'"':
            take = 1
        elif len(rest) >= 2 and rest[:1] in (b"@", b"P"):
            take = 2
        return ("<cmd:%s>" % rest[:take].decode("latin-1") if take else "<cmd>"), 1 + take
    if b == HOST_MODE:
        if rest[:1] in (b"S", b"A"):
            return "<mode:%s>" % rest[:1].decode("ascii"), 2
        return "<mode>", 1
    tag = "<addr" if b == ADDR_OPEN else "</addr"
    if len(rest) >= 2 and _letter(rest[0]) and _letter(rest[1]):
        return "%s:%s>" % (tag, rest.decode("ascii")), 3
    return tag + ">", 1


def decode_text(data, text_name=False):
    """The str form of message bytes; a text name is in Windows-1252."""
    table = _NAME_TABLE if text_name else _HOST_TABLE
    text = bytes(data).decode("latin-1")
    out = []
    pos = 0
    while True:
        m = _CONTROL.search(text, pos)
        if m is None:
            out.append(text[pos:].translate(table))
            return "".join(out)
        out.append(text[pos:m.start()].translate(table))
        tag, taken = _tag(data, m.start())
        out.append(tag)
        pos = m.start() + taken


def _digit_setting(v):
    return chr(v) if 0x30 <= v <= 0x39 else "0x%X" % v


def class_name(flags):
    cls = flags & 0xFF
    return CLASS_NAMES.get(cls, "class 0x%02X" % cls)


def speaker(flags):
    """(gender, number) of the flags' speaker, or None."""
    gender, number = (flags >> 16) & 0xFF, flags >> 24
    if not gender and not number:
        return None
    return ({1: "male", 2: "female"}.get(gender, "gender %d" % gender), number)


def describe_flags(flags):
    out = class_name(flags)
    cls, arg = flags & 0xFF, (flags >> 8) & 0xFF
    if cls == KV_CLASS_BEEP:
        out += " " + _digit_setting(arg)
    if cls == KV_CLASS_TONE:
        out += " " + chr(arg) if 0x20 <= arg < 0x7F else " 0x%02X" % arg
    who = speaker(flags)
    if who:
        out += ", speaker %s %d" % who
    return out


def _describe_param(value):
    code, setting = value & 0xFFFF, value >> 16
    if code == PARAM_VOLUME:
        return "volume %d" % setting
    if code == PARAM_PITCH:
        return "pitch " + _digit_setting(setting)
    if code == PARAM_RATE:
        return "rate " + _digit_setting(setting)
    if code == PARAM_SPEED:
        return "speed " + _digit_setting(setting)
    if code == PARAM_CHARACTER:
        return "character " + (CHARACTERS[setting] if setting < len(CHARACTERS) else "%d" % setting)
    return "param 0x%08X" % value


def item_name(code):
    return ITEM_NAMES.get(code, "type-%d" % (code & 0xFFFFFFFF))


def end_reason(value):
    return END_REASONS.get(value, "reason %d" % value)


def describe_item(code, value):
    if code == IT_MESSAGE:
        return describe_flags(value)
    if code == IT_WORD:
        return "word"
    if code == IT_BOOKMARK:
        return "bookmark %d" % value
    if code == IT_PARAM:
        return _describe_param(value)
    if code == IT_PAUSE:
        return "pause %d" % value
    if code == IT_WAIT:
        return "wait " + _digit_setting(value)
    if code == IT_END:
        return "end " + end_reason(value)
    return "value 0x%08X" % value
