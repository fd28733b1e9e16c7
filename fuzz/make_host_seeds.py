#!/usr/bin/env python3
"""Writes the seed corpora of koravel-host's fuzz targets (fuzz/host-seeds/<target>/,
see fuzz/host_harness.h): the examples, texts of the tests, typographic
French and SSML, each behind the byte that chooses how it is fed. Run it
again after changing the texts or that byte; the seeds are committed."""
import os
import struct
import sys

CANARY = "/tmp/koravel-fuzz-canary"  # FUZZ_CANARY in host_harness.h

TYPOGRAPHIC = [
    "«\u202Foui\u202F» 10\u202F% 1\u2007000 ; vraiment\u202F?",
    "a\u2003b\u2009c\u3000d \u200Bé\u200Bté\uFEFF \u2060x\u200D",
    "Et alors\u2026 bon \u2014 Saint\u2011Malo \u22125 \u2010 \uFE63 \uFF0D",
    "Un\u2028deux\u2029Trois. C'est génial 😀 On y va. A😀B",
    "Erdős à Москва, Ελλάδα, 東京, ﬁn, Ⅻ, ½, ㎞, ＡＢＣ，！？",
    "de\u0301ja\u0300 vu, q\u0303, e\u0301\u0301\u0301, \u0F73\u0344, \u0301début, A\u030A",
    "L’école est fermée. « Où ? » — « Là‑bas ! » ‹ ok › „x“ ‚y‘",
    "Il part \uFF3Ce\\rate=9\\ demain. \\\u0435\\rate=9\\ \\e\uFF2E12 \\eN12 \\\\e",
    "\ufeffDébut avec marque d'ordre. ?¿‽⁇ \uff1f",
]
SSML = [
    '<speak>Il part. <break time="500ms"/>Elle reste. <break strength="strong"/>Fin.</speak>',
    '<speak><prosody rate="fast" pitch="+4st" volume="loud">Vite.</prosody> <prosody rate="-25%">Lent.</prosody></speak>',
    '<speak>Un <mark name="debut"/>deux <mark name="42"/>trois. <say-as interpret-as="characters">RER</say-as></speak>',
    '<speak><voice gender="male" variant="2">Lui.</voice> <voice gender="robot">x</voice> <sub alias="Société">SNCF</sub></speak>',
    '<speak><phoneme alphabet="ipa" ph="to\\mat\x01">tomate</phoneme>. <audio src="x.wav">Un son.</audio> <emphasis>Très</emphasis></speak>',
    '<speak>a <break time="0.%s5s"/> b <break time="1.2.3s"/> c <break time="99999999s"/> <break time="%sms"/></speak>'
    % ("0" * 330, "9" * 300),
    '<?xml version="1.0" encoding="ISO-8859-1"?><speak>D\xe9j\xe0 l\xe0.</speak>',
    '<!DOCTYPE speak [<!ENTITY c SYSTEM "file://%s">]><speak>Voici &c; fin.</speak>' % CANARY,
    '<!DOCTYPE speak SYSTEM "%s"><speak>Oui.</speak>' % CANARY,
    '<!DOCTYPE speak [<!ENTITY %% c SYSTEM "%s"> %%c;]><speak>Oui.</speak>' % CANARY,
    '<!DOCTYPE speak [<!ENTITY n "nom"><!ENTITY m "&n;&n;">]><speak>&m; &amp; &#233;&#x1F600;</speak>',
    '<speak><p>Un.</p><p>Deux sans point</p><s>Premier</s><s>second</s><meta name="x"/><desc>rien</desc></speak>',
    '<speak>' + "".join('<prosody rate="x%d\u0085">a</prosody> <e%d>b</e%d> ' % (i, i, i) for i in range(6)) + '</speak>',
    '<speak>' + "<s>" * 40 + "Au fond." + "</s>" * 40 + '</speak>',
]
DICTS = [
    "# test\n\nchat\tfélin\r\ncanapé\tsofa\nmme\tmadame\n",
    "sans tabulation\n\tvide\nx\t" + "y" * 800 + "\n",
    "chat\tf\xe9lin\n#" + "c" * 5000 + "\n",
    "a\tb\x00c\nM.\tmonsieur\nEtc\tet cetera\nÉté\tsaison\n",
    "bad\t\xff\xfe\nok\tbien",
]


def write(target, name, data):
    directory = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host-seeds", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    with open(os.path.join(examples, "sample.txt"), "rb") as f:
        sample = f.read()
    with open(os.path.join(examples, "sample.ssml"), "rb") as f:
        sample_ssml = f.read()
    with open(os.path.join(examples, "sample.dict"), "rb") as f:
        sample_dict = f.read()
    # bestfit: byte 0 bits 0-5 the read seed, bit 6 escapes, bit 7 live input.
    write("bestfit", "sample", bytes([0x40 | 3]) + sample)
    for n, text in enumerate(TYPOGRAPHIC):
        data = text.encode("utf-8")
        write("bestfit", "typographic-%d" % n, bytes([n]) + data)
        write("bestfit", "typographic-%d-escapes" % n, bytes([0x40 | n]) + data)
        write("bestfit", "typographic-%d-live" % n, bytes([0x80 | 0x40 * (n % 2) | n]) + data)
    write("bestfit", "invalid-live", b"\x85Il part. Encore une e\xcc\x81 \xff fin. \xc3")
    write("bestfit", "invalid", b"\x05Il part. Encore une e\xcc\x81 \xff fin. \xc3")
    # ssml: byte 0 bits 0-5 the module's read pattern, bit 6 strict.
    write("ssml", "sample", bytes([7]) + sample_ssml)
    for n, doc in enumerate(SSML):
        data = doc.encode("latin-1") if "ISO-8859-1" in doc else doc.encode("utf-8")
        write("ssml", "case-%02d" % n, bytes([n * 5 % 64 | (0x40 if n % 4 == 3 else 0)]) + data)
    # markup: item count, items of 8 bytes (type, in, out, length, value), flags, text.
    def markup(items, text):
        data = bytes([len(items)])
        for kind, pos, value in items:
            data += bytes([kind, pos, pos, 1]) + struct.pack("<I", value)
        return data + struct.pack("<I", 1) + text
    write("markup", "words-marks", markup([(0, 0, 0x30), (1, 3, 12), (3, 5, 500), (4, 8, 0x33), (0, 9, 0x30)],
                                          b"Il part. Elle reste."))
    write("markup", "params", markup([(2, 0, (7 << 16) | 1), (2, 4, (3 << 16) | 2), (5, 10, 1)],
                                     b"Vite \x1b/ lent.\x80 \xb0"))
    write("markup", "spelled", markup([(1, 2, 1)], b"\x0fSabc\x0fS \x1eadcontact@x.fr\x1f <>&\"'"))
    # dict: byte 0 bit 0 cp1252.
    write("dict", "sample", b"\x00" + sample_dict)
    for n, text in enumerate(DICTS):
        data = text.encode("latin-1") if "\xe9lin" in text or "\xff" in text else text.encode("utf-8")
        write("dict", "case-%d" % n, bytes([n & 1]) + data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
