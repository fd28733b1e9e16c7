"""Best-fit conversion of Unicode text to Windows-1252, as the reference host does it.

The module reads Windows-1252 only. A Python ``str`` is converted thus:

0. The text is first composed (NFC), so that a letter followed by a
   combining accent becomes the accented letter where one exists.
1. A character with a Windows-1252 form becomes that byte. The C1 controls
   U+0080 to U+009F and the five unassigned bytes have none.
2. Typographic blanks, hyphens and line separators have fixed replacements
   (``FIXED`` below): U+202F and U+2007 become the no-break space, the other
   spaces of U+2000 to U+200A, U+205F and U+3000 a space; the zero-width
   characters U+200B, U+200C, U+200D, U+2060 and U+FEFF go; U+2026 becomes
   "..." (the module would drop the Windows-1252 ellipsis byte); the hyphens
   and minus signs become "-"; U+2028 a line feed and U+2029 two.
3. Every maximal run of the remaining characters is transliterated as one
   string by ICU's ``Any-Latin; Latin-ASCII`` (PyICU). Without PyICU the run
   is decomposed (NFKD) and its combining marks dropped instead, which keeps
   accented Latin letters but loses other scripts. Characters still without a
   Windows-1252 form are removed; a run that comes out empty and stood between
   two characters that are neither blanks nor line ends leaves one space, so
   that the words on either side stay apart; a run of combining marks alone
   leaves nothing, as it belongs to the letter before it.

Blanks are the space, the tab, the no-break space and the spaces of step 2;
line ends are CR, LF, U+2028 and U+2029. ``Encoder`` converts text that arrives
in pieces with the same result as the whole text at once.
"""
import re
import threading
import unicodedata

try:
    import icu as _icu
except ImportError:  # the fallback of step 3
    _icu = None

# Code points of Windows-1252 bytes 0x80 to 0x9F; None where the byte is unassigned.
HIGH_1252 = (
    # 0x80
    0x20AC, None, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, None, 0x017D, None,
    # 0x90
    None, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, None, 0x017E, 0x0178,
)
assert len(HIGH_1252) == 0x20

# Step 2: replacements that take precedence over transliteration.
FIXED = {0x202F: "\xa0", 0x2007: "\xa0", 0x2026: "...", 0x2028: "\n", 0x2029: "\n\n"}
for _cp in list(range(0x2000, 0x2007)) + list(range(0x2008, 0x200B)) + [0x205F, 0x3000]:
    FIXED[_cp] = " "
for _cp in (0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF):
    FIXED[_cp] = ""
for _cp in (0x2010, 0x2011, 0x2012, 0x2043, 0x2212, 0xFE63, 0xFF0D):
    FIXED[_cp] = "-"
del _cp

BLANKS = frozenset(" \t\xa0\u202f\u205f\u3000" + "".join(chr(c) for c in range(0x2000, 0x200B)))
LINE_ENDS = frozenset("\r\n\u2028\u2029")

_ENCODABLE = "\\x00-\\x7f\\xa0-\\xff" + re.escape("".join(chr(c) for c in HIGH_1252 if c is not None))
_FIXED_CHARS = re.escape("".join(chr(c) for c in FIXED))
# A run of characters that neither step 1 nor step 2 converts.
_RUN = re.compile("[^" + _ENCODABLE + _FIXED_CHARS + "]+")
_RUN_AT_END = re.compile(_RUN.pattern + r"\Z")
_NOT_ENCODABLE = re.compile("[^" + _ENCODABLE + "]+")
_TRANSLATE = {cp: text for cp, text in FIXED.items()}

_transliterator = None
_transliterator_lock = threading.Lock()  # ICU transliterators are not shared between threads

TRANSLITERATION = "Any-Latin; Latin-ASCII" if _icu is not None else "NFKD without combining marks"


def transliterate(text):
    """Step 3 before the removal: the Latin (ASCII) form of text."""
    global _transliterator
    if _icu is None:
        decomposed = unicodedata.normalize("NFKD", text)
        return "".join(c for c in decomposed if not unicodedata.combining(c))
    with _transliterator_lock:
        if _transliterator is None:
            _transliterator = _icu.Transliterator.createInstance("Any-Latin; Latin-ASCII")
        try:
            return str(_transliterator.transliterate(text))
        except (UnicodeError, _icu.ICUError):
            return ""


def _marks_only(run):
    """A run of combining marks belongs to the character before it."""
    return all(unicodedata.category(c).startswith("M") for c in run)


def _separates(char):
    return char is not None and char not in BLANKS and char not in LINE_ENDS


class Encoder:
    """Converts text given in pieces. ``encode(piece)`` returns the bytes that
    are certain so far; a run of step 3 at the end of a piece waits for the
    character after it. ``encode(piece, final=True)`` ends the text."""

    def __init__(self):
        self._held = ""      # a trailing run of step 3 not yet converted
        self._last = None    # the character before the held text, None at the start

    def encode(self, piece, final=False):
        text = self._held + piece
        held = ""
        if not final:
            # The next piece may bring combining marks for the last character.
            cut = len(text)
            while cut > 0 and unicodedata.combining(text[cut - 1]):
                cut -= 1
            cut = max(cut - 1, 0)
            text, held = text[:cut], text[cut:]
        text = unicodedata.normalize("NFC", text)
        end = len(text)
        if not final:
            tail = _RUN_AT_END.search(text)
            if tail:
                end = tail.start()
        out = []
        pos = 0
        for m in _RUN.finditer(text, 0, end):
            out.append(text[pos:m.start()].translate(_TRANSLATE))
            left = text[m.start() - 1] if m.start() > 0 else self._last
            right = text[m.end()] if m.end() < len(text) else None
            latin = _NOT_ENCODABLE.sub("", transliterate(m.group()))
            if not latin and _separates(left) and _separates(right) and not _marks_only(m.group()):
                latin = " "
            out.append(latin)
            pos = m.end()
        out.append(text[pos:end].translate(_TRANSLATE))
        if end > 0:
            self._last = text[end - 1]
        self._held = text[end:] + held
        return "".join(out).encode("cp1252")


def encode(text):
    """The Windows-1252 bytes of text."""
    return Encoder().encode(text, final=True)
