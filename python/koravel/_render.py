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


# What the module's substitution writes for a Windows-1252 letter
# (0xC0-0xFF; None: no letter), and the capitals it folds onto the
# lower-case code; as capitals.cc of koravel-host.
_LETTER_FORMS = [b"\x85", b"\xa0", b"\x83", b"A", b"A", b"A", b"Ae", b"\x80", b"\x8a", b"\x82", b"\x88",
                 b"\x89", b"I", b"I", b"\x8c", b"\x8b", b"D", b"n-j", b"o", b"o", b"\x93", b"O", b"\x99", None,
                 b"0", b"\x97", b"U", b"\x96", b"\x81", b"Y", b"", b"b\x8ata",
                 b"\x85", b"a", b"\x83", b"a", b"a", b"a", b"ae", b"\x87", b"\x8a", b"\x82", b"\x88", b"\x89",
                 b"i", b"i", b"\x8c", b"\x8b", b"d", b"n-j", b"o", b"o", b"\x93", b"o", b"\x94", None, b"0",
                 b"\x97", b"u", b"\x96", b"\x81", b"y", b"", b"y"]
_FOLDED_CAPITALS = frozenset(b"\xc0\xc2\xc8\xc9\xca\xcb\xce\xcf\xd4\xd9\xdb\xdc")
_HOST_WORD = re.compile(b"[A-Za-z\x80-\x8c\x93\x94\x96\x97\x99\xa0]+")
_COMMAND = re.compile(b"\x1b(?:\\\\[^\\\\]*\\\\?|S[FM]?[0-9]*|.[0-9]*)?", re.S)
_INPUT_WORD = re.compile(b"[A-Za-z\x8a\x8c\x8e\x9a\x9c\x9e\x9f\xc0-\xd6\xd8-\xf6\xf8-\xff]+")
_LOOK_AHEAD = 32


def _input_words(data):
    words = []
    for part in _COMMAND.split(bytes(data)):
        for m in _INPUT_WORD.finditer(part):
            form, caps = bytearray(), []
            for b in m.group():
                f = bytes([b]) if b < 0x80 else {0x8A: b"S", 0x8C: b"oe", 0x9C: b"oe", 0x9A: b"s",
                                                  0x9F: b"y"}.get(b, b"") if b < 0xC0 else _LETTER_FORMS[b - 0xC0]
                form += f
                caps += [b in _FOLDED_CAPITALS] * len(f)
            if form:
                words.append((bytes(form), caps))
    return words


def find_capitals(data, source):
    """For each byte of message text, whether it stands for an accented
    capital of source (the Windows-1252 bytes it was read from)."""
    capitals = [False] * len(data)
    words = _input_words(source) if source else []
    cursor = 0
    for m in _HOST_WORD.finditer(bytes(data)):
        for w in range(cursor, min(len(words), cursor + _LOOK_AHEAD)):
            if words[w][0] == m.group():
                capitals[m.start():m.end()] = words[w][1]
                cursor = w + 1
                break
    return capitals


def decode_text(data, text_name=False, capitals=None):
    """The str form of message bytes; a text name is in Windows-1252.
    capitals (find_capitals, one per byte) gives the folded capitals back."""
    table = _NAME_TABLE if text_name else _HOST_TABLE
    text = bytes(data).decode("latin-1")

    def shown(start, end):
        if not capitals or not any(capitals[start:end]):
            return text[start:end].translate(table)
        return "".join(text[i].translate(table).upper() if capitals[i] else text[i].translate(table)
                       for i in range(start, end))
    out = []
    pos = 0
    while True:
        m = _CONTROL.search(text, pos)
        if m is None:
            out.append(shown(pos, len(text)))
            return "".join(out)
        out.append(shown(pos, m.start()))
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
