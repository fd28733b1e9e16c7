"""The best-fit conversion of str to Windows-1252."""
import pytest

from koravel import bestfit

ICU = bestfit.TRANSLITERATION.startswith("Any-Latin")

# (text, bytes); the transliteration of other scripts depends on ICU.
CASES = [
    ("Il part.", b"Il part."),
    ("déjà vu, cœur, 5 €, «oui»", "déjà vu, cœur, 5 €, «oui»".encode("cp1252")),
    ("\x00\x1b\x7f\xa0\xff", b"\x00\x1b\x7f\xa0\xff"),                 # every byte that has a character
    ("10\u202f000 et 2\u2007000", b"10\xa0000 et 2\xa0000"),             # narrow and figure spaces
    ("a\u2000b\u2006c\u2008d\u200ae\u205ff\u3000g", b"a b c d e f g"),  # the other spaces
    ("x\u200by\u200cz\u200dw\u2060v\ufeffu", b"xyzwvu"),                # zero-width, removed
    ("Il part\u2026 Elle", b"Il part... Elle"),                        # not the ellipsis byte
    ("a\u2010b\u2011c\u2012d\u2043e\u2212f\ufe63g\uff0dh", b"a-b-c-d-e-f-g-h"),
    ("un\u2028deux\u2029trois", b"un\ndeux\n\ntrois"),
    ("\u2013 \u2014 \u2018\u2019", b"\x96 \x97 \x91\x92"),            # dashes and quotes pass
    ("\u0161\u0107\u0148", b"\x9acn"),                                 # Latin letters outside the set
    ("de\u0301part", b"d\xe9part"),                                    # composed first
    ("q\u0301x", b"qx"),                                               # a mark alone: no space
    ("a\x81\x8d\x9fb", b"a b"),                                        # C1 controls: one run, dropped
    ("a\U0001F600b", b"a b"),                                          # emptied run between letters
    ("a \U0001F600 b", b"a  b"),                                       # beside blanks: nothing
    ("\U0001F600b", b"b"),                                             # at the start: nothing
    ("a\U0001F600\nb", b"a\nb"),                                       # before a line end: nothing
]
ICU_CASES = [
    ("Αθήνα", b"Athena"),
    ("\u0142\u00f3d\u017a", b"l\xf3dz"),                               # no decomposition: ICU only
    ("à Москва.", b"\xe0 Moskva."),
    ("北京", b"bei jing"),
]
FALLBACK_CASES = [("Αθήνα", b"")]  # a build without transliteration removes other scripts


@pytest.mark.parametrize("text,expected", CASES + (ICU_CASES if ICU else FALLBACK_CASES))
def test_table(text, expected):
    assert bestfit.encode(text) == expected


def test_c1_controls_are_not_the_windows_bytes():
    # U+0080..U+009F look like Windows-1252 bytes but have no form there.
    assert bestfit.encode("\x80\x85") == b""


@pytest.mark.parametrize("text", ["Il part\u2026 à Αθήνα, de\u0301ja\u0300 \U0001F600vu\u2029fin",
                                  "a\U0001F600\U0001F600b c\u0301\u0327d"])
def test_pieces_give_the_whole(text):
    whole = bestfit.encode(text)
    for cut in range(len(text) + 1):
        encoder = bestfit.Encoder()
        got = encoder.encode(text[:cut]) + encoder.encode(text[cut:]) + encoder.encode("", final=True)
        assert got == whole, cut
    encoder = bestfit.Encoder()
    assert b"".join(encoder.encode(c) for c in text) + encoder.encode("", final=True) == whole
