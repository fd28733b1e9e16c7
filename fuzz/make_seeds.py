#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (fuzz/seeds/): short texts from the test
tables, each behind a few host behaviours. Each seed is the 12-byte header
that fuzz/harness.h describes, followed by the text in Windows-1252.
Run it again after changing the texts; the seeds are committed."""
import os
import sys

ESC = "\x1b"

TEXTS = {
    "sentences": "Il part. Elle reste.",
    "words": "Bonjour le monde",
    "abbreviations": "M.Dupont est l\xe0. M. Durand aussi. X.Y. vient. etc... fin.",
    "colons": "Attention: Il vient. Attention: 12 fois; Non. 12. 1.5. x: y",
    "limits": ESC + "R0" + ESC + "R42" + ESC + "W0" + ESC + "H0" + ESC + "N4294967295 fin",
    "keyword-blanks": ESC + "\\rate = 5\\ texte " + ESC + "\\RATE=5\\" + ESC + "\\r ate=5\\ "
                      + ESC + "\\\r\n chr = normal\\ fin",
    "spelling": ESC + "\\SPELL=ON\\abc" + ESC + "\\SPELL=ON\\d\xe9f " + ESC + "\\SPELL=OFF\\ fin",
    "speakers-tones": ESC + "\\SPK=F3\\ " + ESC + "SF3 " + ESC + "SM9 " + ESC + "Tb " + ESC
                      + "\\TONE=B\\ " + ESC + "TA " + ESC + "Tg " + ESC + "T7 texte",
    "plain-words": ESC + "/ mots. simples x.y " + ESC + "/ texte " + ESC + "/ x. y\nz " + ESC + "/",
    "terminator": ESC + "M3 un\ndeux\n\n" + ESC + "M7 trois\r\n" + ESC + "M2 quatre",
    "text-names": ESC + "%voix suite " + ESC + "E " + ESC + "G lettre " + ESC + "\\FOO=1\\ "
                  + ESC + "\\PP=nom\\ fin " + ESC + "%",
    "addresses": "<jean.dupont@exemple.fr>, http://www.exemple.fr/a/b. HTTP://X.FR//a "
                 "@x a@b@c (ftp://site.fr/). jean@ex.fr.",
    "verbatim": ESC + "/+ " + ESC + "/~ " + ESC + "/+ fin " + ESC + "/~ x " + ESC + "/~ y "
                + ESC + "/~",
    "pronunciation": ESC + "\\PRN=\\ " + ESC + "\\PRN=abc\\ " + ESC + "\\PRN=a\nb\\ " + ESC
                     + "\\PRON=ADDR\\ www.x.fr " + ESC + "\\PRON=STD\\",
    "closers": "x.'y x'.y \x93x.y\x94 \xabmot\xbb. \"Fin.\" (Fin.) Ah: (non) Oui!",
    "continue": "fin. le chat " + ESC + "C " + ESC + "E. Fin",
    "paragraphs": "Un.\n\nDeux \n \nTrois\r\n\r\nQuatre",
    "control-bytes": "\x00\x01\r\x7f\x81\x8d\xa0\x80\x9f ok\x1b\x00 " + ESC + "\\\n\\",
    "digits": "0" * 50 + " " + "a" * 600 + " " + "mots " * 300,
    "commands": ESC + "\"cite" + ESC + "\" " + ESC + "@N nom " + ESC + "P3 " + ESC + "F "
                + ESC + "B3 " + ESC + "AF " + ESC + "\\ART=p\\ " + ESC + "\\CHR=WHISPER\\ "
                + ESC + "\\PAU=99999999\\ " + ESC + "\\MRK=7\\ " + ESC + "\\WAIT=3\\ fin",
    "real-french": "Avez-vous bu ? -- Je veux parler au maire. Il a pay\xe9 ses dettes. 200 vols.\n"
                   "Les courses :\n1. Acheter du pain.\n2. Payer.\n- lait\n\x95 beurre\na) sel\n"
                   "\xab Viens ! \xbb Elle vint. Il h\xe9sita\x85 Puis\x85\xbb il partit. p. 12, "
                   "M. Dupont, J.-C. La ville vers 10 h. Puis www.ex.fr/a. https://ex.fr/p "
                   "page\fD\xe9but\vfin " + ESC + "\\rate=5 apr\xe8s\n\nSuite " + ESC + "\\pau=200\\ deux.",
    "rich": "Bonjour " + ESC + "\\rate=5\\Monsieur Dupont. Il est 12h30, l'heure du d\xe9jeuner. "
            + ESC + "N12 " + ESC + "\\VOL=7\\ " + ESC + "\\SPK=F3\\\xc9crivez \xe0 jean.dupont@exemple.fr "
            "ou visitez http://www.exemple.fr/page/. " + ESC + "\\SPELL=ON\\SNCF, RATP" + ESC
            + "\\SPELL=OFF\\ puis " + ESC + "\\PRON=ADDR\\ www.site.fr " + ESC + "\\PRON=STD\\ et "
            + ESC + "B3 un bip. " + ESC + "/+verbatim " + ESC + "/~ texte" + ESC + "/+ " + ESC
            + "/mots. simples " + ESC + "/ suite " + ESC + "M3 ligne un\nligne deux\n" + ESC
            + "M2 " + ESC + "H250 pause \xab Guillemets \xbb. M. Durand arrive! Vraiment? Oui.\n\n"
            "Nouveau paragraphe, avec 12 \x80 et \xdf.\r\nFin.",
    "numbers": "Le 1er mai 2024 \xe0 8 h 15, M. Moreau paya 3,50 \x80 pour 1\xa0200 m\xb2 (\xb1 5 %). "
               "Louis XIV, le XIXe si\xe8cle, 1/2, n\xb0 45, -5 \xb0C, 130 km/h, 01 23 45 67 89, "
               "02/03/2003, 14:30, cf. p. 12, etc. " + ESC + "\\SPELL=ON\\12" + ESC + "\\SPELL=OFF\\ "
               "12" + ESC + "\\MRK=3\\34 " + ESC + "/~ 56 " + ESC + "/~ " + "9" * 40 + " fin.",
}

# (name, header): reading mode, buffers, mask, reads, nothing now, dictionary,
# failures, commands, closing mid-text.
HEADERS = {
    "plain": [0x02, 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0],
    "bytewise": [0x02 | 0x04 | 0x08, 0, 0x00 | (5 << 2), 0x1C, 0x02 | (3 << 2), 0, 0, 0, 0, 0, 0, 0],
    "spell-mode": [0x00 | 0x08, 0, 0x01, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0],
    "word-mode": [0x01 | 0x10, 0, 0x02 | (9 << 2), 0, 0x03 | (7 << 2), 0, 0, 0, 0, 0, 0, 0],
    "terminator-commands": [0x03 | 0x18, 0x5A, 0x02, 0x0A, 0x02, 0, 0,
                            0x01 | (0x02 << 2) | (0x03 << 4), (1 << 2) | 1, (2 << 2) | 1, (3 << 2), 0],
    "failing": [0x02 | 0x04, 0, 0x02, 0, 0x02, 40, 0, 0, 0, 0, 0, 0],
    "odd-answers": [0x02, 0, 0x01 | (5 << 2), 0x04 | 0x20 | 0x40, 0x02, 0, 0, 0, 0, 0, 0, 0],
    "failing-reads": [0x03, 0, 0x02 | (6 << 2), 0x03 | 0x20 | 0x80, 0x01, 0, 0, 0, 0, 0, 0, 0],
    "closing": [0x02 | 0x04, 0, 0x01 | (3 << 2), 0x01, 0x02, 0, 0, 0, 0, 0, 0, 2],
    # The broad sentence rule with the end items, then rules switched by commands.
    "broad": [0x02, 0, 0x03, 0, 0, 0, 0x02 | 0x08, 0, 0, 0, 0, 0],
    "broad-switching": [0x02 | 0x04, 0, 0x01 | (7 << 2), 0x02, 0x02, 0, 0x02 | 0x04 | 0x08,
                        0x01 | (0x01 << 2), (1 << 2) | 2, (3 << 2) | 1, 0, 0],
    # Verbalisation on, then switched with the reading mode, then under refused memory.
    "verbalise": [0x02, 0, 0x03, 0, 0x02, 0, 0x10, 0, 0, 0, 0, 0],
    "verbalise-switching": [0x02 | 0x04 | 0x08, 0, 0x01 | (4 << 2), 0x02, 0x02, 0, 0x10 | 0x20,
                            0x01 | (0x01 << 2) | (0x01 << 4), (1 << 2) | 1, (2 << 2) | 2, (3 << 2) | 3, 0],
    "verbalise-failing": [0x03, 0, 0x02, 0, 0x00, 60, 0x10, 0, 0, 0, 0, 0],
}

# Which headers each text gets (all for the short ones).
LONG = {"digits", "rich", "numbers"}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        os.remove(os.path.join(out, old))
    for tname, text in TEXTS.items():
        for hname, header in HEADERS.items():
            if tname in LONG and hname not in ("plain", "bytewise", "failing", "closing", "broad",
                                               "verbalise", "verbalise-switching", "verbalise-failing"):
                continue
            assert len(header) == 12
            data = bytes(header) + text.encode("latin-1")
            with open(os.path.join(out, f"{tname}-{hname}"), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
