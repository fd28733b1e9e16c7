#!/usr/bin/env python3
"""Turn the word lists of the expression finder into constant C++ tables.

  gen_verbal.py VERBAL.txt OUTDIR

Writes OUTDIR/verbal_tables.h. The list file is UTF-8 text converted to
Windows-1252 here; it holds sections:

  @words NAME       one word (or words) a line: uint16_t NAME[], offsets of
                    the words in the pool VB_POOL
  @table NAME       KEY<TAB>ONE<TAB>MANY<TAB>FLAGS a line: VbEntry NAME[],
                    sorted by key bytes for a binary search

In a table, MANY may be "=" (the same as ONE) or "+s" (ONE with an s), and
FLAGS is a comma-separated list of names from the @flags section (each
becomes a bit VB_F_NAME) or "-". Any key outside the printable bytes, a
duplicate key, an unknown flag, a character outside Windows-1252 or a
malformed line stops the build with an error.
"""
import os
import sys


class ListError(Exception):
    pass


def cp1252(text, where):
    try:
        return text.encode("cp1252")
    except UnicodeEncodeError as e:
        raise ListError(f"{where}: {text!r} has a character outside Windows-1252 ({e.reason})")


def is_lower(b):
    """A lower-case letter of the code page, as lexicon/chclass.h has it."""
    return 0x61 <= b <= 0x7A or b in (0x83, 0x9A, 0x9C, 0xDF) or (0xE0 <= b <= 0xFF and b != 0xF7)


def is_letter(b):
    upper = 0x41 <= b <= 0x5A or b in (0x8A, 0x8C, 0x9F) or (0xC0 <= b <= 0xDE and b != 0xD7)
    return upper or is_lower(b)


def c_string(b):
    out = []
    for x in b:
        if 0x20 <= x < 0x7F and x not in (0x22, 0x5C, 0x3F):
            out.append(chr(x))
        else:
            out.append(f'\\x{x:02X}""')
    s = "".join(out)
    if s.endswith('""'):
        s = s[:-2]
    return f'"{s}"'


def parse(path):
    sections, flags, current = {}, [], None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            where = f"{path}:{number}"
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("@"):
                parts = line[1:].split()
                if len(parts) != 2 or parts[0] not in ("words", "table", "flags"):
                    raise ListError(f"{where}: a section is '@words NAME', '@table NAME' or '@flags NAME'")
                kind, name = parts
                if not name.isidentifier() or name in sections:
                    raise ListError(f"{where}: bad or duplicate section name {name!r}")
                current = (kind, name)
                sections[name] = (kind, [])
                continue
            if current is None:
                raise ListError(f"{where}: a line before any section")
            kind, name = current
            if kind == "flags":
                flag = line.strip()
                if not flag.isidentifier() or flag in flags:
                    raise ListError(f"{where}: bad or duplicate flag {flag!r}")
                flags.append(flag)
            else:
                sections[name][1].append((where, line))
    if len(flags) > 16:
        raise ListError(f"{path}: {len(flags)} flags, 16 at most")
    return sections, flags


def gen(path, outdir):
    sections, flags = parse(path)
    bit = {f: 1 << i for i, f in enumerate(flags)}
    # Every word goes into one pool of NUL-ended strings; the tables hold
    # 16-bit offsets into it, so that they need no relocation (no pointer
    # tables in writable data).
    pool, offsets = bytearray(), {}

    def intern(b):
        if b not in offsets:
            offsets[b] = len(pool)
            pool.extend(b + b"\0")
        return offsets[b]

    body = []
    for f in flags:
        body.append(f"constexpr uint16_t VB_F_{f.upper()} = 0x{bit[f]:04X};")
    body.append("")
    for name, (kind, lines) in sections.items():
        if kind == "flags":
            continue
        if kind == "words":
            items = [intern(cp1252(line.strip(), w)) for w, line in lines]
            body.append(f"constexpr uint16_t {name}[] = {{{', '.join(str(i) for i in items)}}};")
            body.append(f"constexpr uint32_t {name}_COUNT = {len(items)};")
            body.append("")
            continue
        rows, seen = [], {}
        for w, line in lines:
            cols = line.split("\t")
            if len(cols) != 4:
                raise ListError(f"{w}: a table line is KEY<TAB>ONE<TAB>MANY<TAB>FLAGS")
            key = cp1252(cols[0], w)
            if not 1 <= len(key) <= 40 or any(not 0x20 <= b <= 0xFE or b == 0x7F for b in key):
                raise ListError(f"{w}: key {cols[0]!r} of 1 to 40 printable bytes")
            if key in seen:
                raise ListError(f"{w}: duplicate key {cols[0]!r} (first at {seen[key]})")
            seen[key] = w
            one = cp1252(cols[1], w)
            many = one if cols[2] == "=" else one + b"s" if cols[2] == "+s" else cp1252(cols[2], w)
            value = 0
            if cols[3] != "-":
                for f in cols[3].split(","):
                    if f not in bit:
                        raise ListError(f"{w}: unknown flag {f!r}")
                    value |= bit[f]
            rows.append((key, one, many, value))
        rows.sort(key=lambda r: r[0])
        # Which keys each first byte opens: bit 0 a key that ends in a letter
        # (looked up at a word's end), bit 1 one that ends in another byte
        # (looked up with the byte after the word), so that the finder asks
        # the table about a word only when the word may be a key.
        first = [0] * 256
        for key, _, _, value in rows:
            first[key[0]] |= 1 if is_letter(key[-1]) else 2
            # The finder meets a lower-case key without a final stop only
            # from the capitalised name after it.
            if (name == "VB_ABBREVIATIONS" and is_letter(key[-1]) and is_lower(key[0])
                    and not value & bit.get("name", 0)):
                raise ListError(f"{path}: abbreviation {key.decode('cp1252')!r} starts in lower case and "
                                "ends in a letter: it needs the flag name")
        # For each first byte, the second bytes of its keys that are
        # lower-case ASCII letters (bit 0 for a, ...), bit 26 for any other
        # lower-case letter or for a byte that is no letter.
        pairs = [0] * 256
        for key, _, _, _ in rows:
            if len(key) >= 2:
                c = key[1]
                pairs[key[0]] |= 1 << (c - 0x61) if 0x61 <= c <= 0x7A else 1 << 26
        # For a lower-case key that ends in a stop: for the byte before the
        # stop, the bytes before that one, with the bits of PAIRS (bit 31 for
        # a byte that is no letter).
        ends = [0] * 256
        for key, _, _, _ in rows:
            if is_lower(key[0]) and not is_letter(key[-1]) and len(key) >= 2:
                c = key[-3] if len(key) >= 3 else 0x20
                ends[key[-2]] |= (1 << (c - 0x61) if 0x61 <= c <= 0x7A else 1 << 26 if is_letter(c)
                                  else 1 << 31)
        for table_name, table in ((f"{name}_PAIRS", pairs), (f"{name}_ENDS", ends)):
            body.append(f"constexpr uint32_t {table_name}[256] = {{")
            for r in range(0, 256, 8):
                body.append("    " + ", ".join(f"0x{v:08X}" for v in table[r:r + 8]) + ",")
            body.append("};")
        body.append(f"constexpr uint8_t {name}_FIRST[256] = {{")
        for r in range(0, 256, 16):
            body.append("    " + ", ".join(str(v) for v in first[r:r + 16]) + f",  // {r:02X}")
        body.append("};")
        # The entries of each first byte lie together: NAME_SLICE[b] to
        # NAME_SLICE[b + 1], so that a lookup searches only those.
        slice_, at = [], 0
        for c in range(257):
            while at < len(rows) and rows[at][0][0] < c:
                at += 1
            slice_.append(at)
        body.append(f"constexpr uint16_t {name}_SLICE[257] = {{")
        for r in range(0, 257, 16):
            body.append("    " + ", ".join(str(v) for v in slice_[r:r + 16]) + ",")
        body.append("};")
        body.append(f"constexpr VbEntry {name}[] = {{")
        for key, one, many, value in rows:
            body.append(f"    {{{intern(key)}, {len(key)}, {intern(one)}, {intern(many)}, 0x{value:04X}}},")
        body.append("};")
        body.append(f"constexpr uint32_t {name}_COUNT = {len(rows)};")
        body.append("")
    if len(pool) > 0xFFFF:
        raise ListError(f"{path}: {len(pool)} bytes of words, 65535 at most")
    out = ["// Generated by lexicon/gen_verbal.py from lexicon/data/verbal.txt: do not edit.",
           "#pragma once", "#include <cstdint>", "",
           "// One entry of a word table: offsets into VB_POOL of its key and of its",
           "// words for one and for many, the key's length, flags.",
           "struct VbEntry {", "    uint16_t key;", "    uint8_t keyLen;",
           "    uint16_t one;", "    uint16_t many;", "    uint16_t flags;", "};", "",
           "// The words of all tables, each ended by a NUL.",
           "constexpr char VB_POOL[] ="]
    for i in range(0, len(pool), 48):
        out.append("    " + c_string(bytes(pool[i:i + 48])))
    out[-1] += ";"
    out.append("")
    out += body
    text = "\n".join(out) + "\n"
    target = os.path.join(outdir, "verbal_tables.h")
    old = None
    if os.path.exists(target):
        with open(target, encoding="latin-1") as f:
            old = f.read()
    if old != text:
        with open(target, "w", encoding="latin-1") as f:
            f.write(text)


def main(argv):
    if len(argv) != 3:
        print("usage: gen_verbal.py VERBAL.txt OUTDIR", file=sys.stderr)
        return 2
    try:
        gen(argv[1], argv[2])
    except (ListError, OSError) as e:
        print(f"gen_verbal.py: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
