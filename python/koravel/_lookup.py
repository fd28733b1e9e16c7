"""The dictionary behind the lookup service, as the reference host serves it.

The module asks for a token as written and, when that is unknown, for
trimmed and lower-cased forms of it. When the token as first asked begins
with a capital and the answer with a lower-case letter, the answer's first
letter is made a capital ("Mme" with "mme" -> "madame" gives "Madame"). So
the last form asked is remembered until a hit, and a later question counts
as the same token's when it is that form, or that form without its leading
non-word bytes, cut before trailing non-word bytes and full stops only, in
any case.
"""
from ._bestfit import HIGH_1252, encode

MAX_REPLACEMENT = 767  # leaves room in the module's 1024 bytes for the parts it re-attaches


def _upper(b):
    return (0x41 <= b <= 0x5A or (0xC0 <= b <= 0xDE and b != 0xD7)
            or b in (0x8A, 0x8C, 0x8E, 0x9F))


def _lower(b):
    return 0x61 <= b <= 0x7A or (b >= 0xE0 and b != 0xF7) or b in (0x9A, 0x9C, 0x9E)


def _to_lower(b):
    if 0x41 <= b <= 0x5A or (0xC0 <= b <= 0xDE and b != 0xD7):
        return b + 0x20
    if b in (0x8A, 0x8C, 0x8E):
        return b + 0x10
    return 0xFF if b == 0x9F else b


def _to_upper(b):
    if 0x61 <= b <= 0x7A or (0xE0 <= b <= 0xFE and b != 0xF7):
        return b - 0x20
    if b in (0x9A, 0x9C, 0x9E):
        return b - 0x10
    return 0x9F if b == 0xFF else b


# Windows-1252 text read as Latin-1, made right (the unassigned bytes stay as they are).
_FROM_1252 = {0x80 + i: cp for i, cp in enumerate(HIGH_1252) if cp is not None}

IS_UPPER = tuple(_upper(b) for b in range(256))
IS_LOWER = tuple(_lower(b) for b in range(256))
TO_LOWER = bytes(_to_lower(b) for b in range(256))
TO_UPPER = bytes(_to_upper(b) for b in range(256))
IS_WORD = tuple(0x30 <= b <= 0x39 or IS_UPPER[b] or IS_LOWER[b] or b in (0xDF, 0xAA, 0xB5, 0xBA)
                for b in range(256))


def form_start(first, token):
    """Where token stands in first as a form of the same token, or -1."""
    lead = 0
    while lead < len(first) and not IS_WORD[first[lead]]:
        lead += 1
    for start in (0, lead):
        end = start + len(token)
        if end > len(first):
            continue
        if first[start:end].translate(TO_LOWER) != token.translate(TO_LOWER):
            continue
        if all(b == 0x2E or not IS_WORD[b] for b in first[end:]):
            return start
    return -1


class Lookup:
    """Answers the module's questions from get(token: str) -> str, bytes or None."""

    def __init__(self, get):
        self._get = get
        self._asked = b""  # the token's form as first asked, until a hit

    def __call__(self, token):
        """The replacement bytes for token (Windows-1252 bytes), or None."""
        start = form_start(self._asked, token) if self._asked else -1
        if start < 0:
            self._asked, start = token, 0
        word = token.decode("latin-1").translate(_FROM_1252)
        answer = self._get(word)
        if answer is None:
            return None
        data = answer if isinstance(answer, bytes) else encode(str(answer))
        if len(data) > MAX_REPLACEMENT or b"\0" in data:
            raise ValueError("dictionary answer for %r is longer than %d bytes or holds a NUL byte"
                             % (word, MAX_REPLACEMENT))
        first = self._asked[start]
        if data and IS_UPPER[first] and IS_LOWER[data[0]]:
            data = bytes((TO_UPPER[data[0]],)) + data[1:]
        self._asked = b""  # the next question is about another token
        return data
