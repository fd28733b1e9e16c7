"""Best-fit conversion of Unicode text to Windows-1252: koravel-host's own
converter, compiled into the package.

A ``str`` is composed (NFC) first; characters of Windows-1252 pass;
typographic spaces, zero-width characters, the ellipsis, hyphens and line
separators have fixed replacements; every other run of characters (at most
1,024 code points at a time) is transliterated to Latin with ICU's
``Any-Latin; Latin-ASCII``, and what still has no Windows-1252 form is
removed (an emptied run between two letters leaves a space). Nothing ever
becomes ``?``. ``Encoder`` converts text given in pieces with the result of
the whole text at once.
"""
from . import _ext

if _ext.native is not None:
    encode = _ext.native.encode
    Encoder = _ext.native.Encoder
    _engine = _ext.native.transliterator()
    TRANSLITERATION = "Any-Latin; Latin-ASCII (%s)" % _engine if _engine != "none" else "none"
else:  # the package without its extension: say so when used
    def encode(text):
        _ext.require()

    def Encoder():  # noqa: N802
        _ext.require()

    TRANSLITERATION = "none"

__all__ = ["encode", "Encoder", "TRANSLITERATION"]
