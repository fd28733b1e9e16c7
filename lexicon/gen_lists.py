#!/usr/bin/env python3
"""Pack the two word lists of lexicon/data into constant C++ tables.

  gen_lists.py ABBREV.txt SPELLED.txt OUTDIR

Writes OUTDIR/abbrev_tables.h and OUTDIR/spelled_tables.h. The lists are UTF-8
text converted to Windows-1252 here. Any list that breaks the packed format
(entry counts per key length, key lengths, key bytes outside 0x21-0xFE, more
than 255 entries in a length block, more groups or codes than the format has,
duplicate keys, spelling names longer than 40 bytes or shorter than their key,
a text table beyond the reach of 10-bit offsets) stops the build with an error.

Layout shared with lexicon/abbrev.cc and lexicon/spelled.cc (ORDER LEXFORMAT):
a key's first byte selects a group through the first-byte table, the other
bytes become codes through the code table, packed most significant bit first;
entries are grouped by key length, then by group, then sorted by their packed
bytes.
"""
import os
import sys

# The abbreviation list's format.
ABBREV_COUNTS = {1: 0, 2: 54, 3: 78, 4: 189, 5: 60, 6: 13, 7: 3, 8: 1, 9: 0, 10: 1}
ABBREV_MAX_KEY = 10
ABBREV_GROUPS = 53
ABBREV_CODES = 58
ABBREV_BITS = 6
ABBREV_ENTRY_BYTES = 1037

# The spelling list's format.
SPELLED_COUNTS = {1: 0, 2: 68, 3: 147}
SPELLED_MAX_KEY = 3
SPELLED_GROUPS = 9
SPELLED_CODES = 10
SPELLED_BITS = 4
SPELLED_ENTRY_BYTES = 215
SPELLED_NAME_MAX = 40
SPELLED_OFFSET_BITS = 10
TEXT_END = 5          # ends each text of the text table
FINAL = 0x20          # first pair byte of a symbol that stands for itself


class ListError(Exception):
    pass


def fail(where, message):
    raise ListError(f"{where}: {message}")


def to_cp1252(text, where):
    try:
        return text.encode("cp1252")
    except UnicodeEncodeError as e:
        fail(where, f"{text!r} has a character outside Windows-1252 ({e.reason})")


def is_word_byte(b):
    """The scanner looks a token up from its first byte of this class."""
    lower = 0x61 <= b <= 0x7A or b in (0x83, 0x9A, 0x9C, 0xDF) or (0xE0 <= b <= 0xFF and b != 0xF7)
    upper = 0x41 <= b <= 0x5A or b in (0x8A, 0x8C, 0x9F) or (0xC0 <= b <= 0xDE and b != 0xD7)
    return lower or upper or 0x30 <= b <= 0x39 or b in (0x2E, 0x2B)


def pack(codes, bits):
    """Codes one after another, most significant bit first; low bits of the
    last byte zero. The same packing as lexPackCodes, without its extra zero."""
    acc, have, out = 0, 0, bytearray()
    for c in codes:
        acc = (acc << bits) | c
        have += bits
        while have >= 8:
            out.append((acc >> (have - 8)) & 0xFF)
            have -= 8
            acc &= (1 << have) - 1
    if have:
        out.append((acc << (8 - have)) & 0xFF)
    return bytes(out)


def entry_width(length, bits):
    return ((length - 1) * bits + 7) // 8


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            yield f"{path}:{number}", line


def check_key(key, where, max_key):
    if not 1 <= len(key) <= max_key:
        fail(where, f"key of {len(key)} bytes (1 to {max_key} allowed)")
    bad = [b for b in key if not 0x21 <= b <= 0xFE]
    if bad:
        fail(where, f"key byte 0x{bad[0]:02X} outside 0x21-0xFE")


def layout(keys, counts, max_key, groups_max, codes_max, bits, entry_bytes, where):
    """Group, code and sort the keys; return the tables and the entries in
    table order (a list of keys)."""
    seen = {}
    for key, w in keys:
        if key in seen:
            fail(w, f"duplicate key (first at {seen[key]})")
        seen[key] = w
    by_length = {n: [k for k, _ in keys if len(k) == n] for n in range(1, max_key + 1)}
    for n in range(1, max_key + 1):
        if len(by_length[n]) != counts.get(n, 0):
            fail(where, f"{len(by_length[n])} keys of {n} bytes, the format holds {counts.get(n, 0)}")
        if len(by_length[n]) > 255:
            fail(where, f"{len(by_length[n])} keys of {n} bytes: a length block holds at most 255")
    firsts = sorted({k[0] for k, _ in keys})
    codes = sorted({b for k, _ in keys for b in k[1:]})
    if len(firsts) != groups_max:
        fail(where, f"{len(firsts)} distinct first bytes, the format has {groups_max} groups")
    if len(codes) != codes_max:
        fail(where, f"{len(codes)} distinct bytes after the first, the format has {codes_max} codes")
    group = {b: g for g, b in enumerate(firsts)}
    code = {b: c for c, b in enumerate(codes)}
    first_table = [group.get(b, 0xFF) for b in range(0x21, 0x100)]
    code_table = [code.get(b, 0xFF) for b in range(0x21, 0x100)]

    records, entries, order = [], bytearray(), []
    shorter = 0
    for n in range(1, max_key + 1):
        block = by_length[n]
        if not block:
            records.append((0, 0, [0] * (groups_max + 1)))
            continue
        packed = {k: pack([code[b] for b in k[1:]], bits) for k in block}
        block = sorted(block, key=lambda k: (group[k[0]], packed[k]))
        bounds, i = [], 0
        for g in range(groups_max + 1):
            while i < len(block) and group[block[i][0]] < g:
                i += 1
            bounds.append(i)
        width = entry_width(n, bits)
        records.append((shorter, len(entries), bounds))
        for k in block:
            assert len(packed[k]) == width
            entries += packed[k]
            order.append(k)
        shorter += len(block)
    if len(entries) != entry_bytes:
        fail(where, f"entry table of {len(entries)} bytes, the format has {entry_bytes}")
    return first_table, code_table, records, bytes(entries), order


def read_abbrev(path):
    keys = []
    for where, line in read_lines(path):
        key = to_cp1252(line.strip(), where)
        check_key(key, where, ABBREV_MAX_KEY)
        if len(key) < 2 or key[-1] not in b".:":
            fail(where, f"{line.strip()!r} does not end in a full stop or colon after a first byte")
        if not is_word_byte(key[0]):
            fail(where, f"{line.strip()!r} starts with a byte the scanner never looks up from")
        keys.append((key, where))
    return keys


def read_spelled(path):
    keys = []
    for where, line in read_lines(path):
        cols = line.split("\t")
        if len(cols) != 3:
            fail(where, "expected: key, tab, character, tab, name")
        digits, shown, name = cols
        if not digits.isdigit() or digits.startswith("0") or not 0 < int(digits) < 256:
            fail(where, f"key {digits!r} is not a byte value in decimal")
        value = int(digits)
        expect = {0x20: "SP", 0xA0: "NBSP"}.get(value)
        if expect is None:
            expect = bytes([value]).decode("cp1252", errors="replace")
        if shown != expect:
            fail(where, f"character column {shown!r} is not byte {value} ({expect!r})")
        key = digits.encode("ascii")
        check_key(key, where, SPELLED_MAX_KEY)
        text = to_cp1252(name, where)
        if len(text) > SPELLED_NAME_MAX:
            fail(where, f"name of {len(text)} bytes (at most {SPELLED_NAME_MAX})")
        if len(text) < len(key):
            fail(where, f"name {name!r} is shorter than its key {digits!r}")
        if any(b < 0x20 or b == 0x7F for b in text):
            fail(where, "name holds a control byte")
        keys.append((key, where, text))
    return keys


def compress(texts):
    """Pair substitution over the distinct texts. Returns the pair table
    (256 pairs) and each text as a list of symbols."""
    used = {b for t in texts for b in t}
    free = [s for s in range(1, 256) if s not in used and s not in (TEXT_END, FINAL)]
    pairs = [(FINAL, s) for s in range(256)]
    seqs = [list(t) for t in texts]
    while free:
        counts = {}
        for seq in seqs:
            for a, b in zip(seq, seq[1:]):
                if a != FINAL:  # a pair may not begin with the final marker byte
                    counts[(a, b)] = counts.get((a, b), 0) + 1
        if not counts:
            break
        best = max(counts, key=lambda p: (counts[p], -p[0], -p[1]))
        if counts[best] < 2:
            break
        sym = free.pop(0)
        pairs[sym] = best
        for i, seq in enumerate(seqs):
            out, j = [], 0
            while j < len(seq):
                if j + 1 < len(seq) and (seq[j], seq[j + 1]) == best:
                    out.append(sym)
                    j += 2
                else:
                    out.append(seq[j])
                    j += 1
            seqs[i] = out
    return pairs, seqs


def expand(symbols, pairs):
    """The lookup's in-place expansion, as lexFindSpelled does it."""
    buf, p = list(symbols), 0
    while p < len(buf):
        while pairs[buf[p]][0] != FINAL:
            a, b = pairs[buf[p]]
            buf[p:p + 1] = [a, b]
            if len(buf) > SPELLED_NAME_MAX:
                raise ListError("expansion exceeds the 40-byte buffer")
        p += 1
    return bytes(buf)


def text_table(texts, pairs, seqs):
    """Lay the symbol strings out, each ended by TEXT_END, sharing a string
    that is the tail of one already placed. Returns the table and the offset
    of each distinct text."""
    table, where = bytearray(), {}
    for i in sorted(range(len(texts)), key=lambda i: -len(seqs[i])):
        s = bytes(seqs[i]) + bytes([TEXT_END])
        at = table.find(s)  # a match is the tail of a placed string
        if at < 0:
            at = len(table)
            table += s
        where[texts[i]] = at
    for t, at in where.items():
        end = table.index(TEXT_END, at)
        if expand(table[at:end], pairs) != t:
            raise ListError(f"text {t!r} does not expand back")
    last = max(where.values())
    if last >= 1 << SPELLED_OFFSET_BITS:
        raise ListError(f"text table offset {last} is beyond 10 bits")
    return bytes(table), where


def pack_offsets(values):
    """Values of 10 bits, most significant bit first, into 16-bit words stored
    little-endian; one extra word so that every value has a next word."""
    bits = "".join(format(v, "010b") for v in values)
    words = (len(bits) + 15) // 16 + 1
    bits = bits.ljust(words * 16, "0")
    out = bytearray()
    for w in range(words):
        word = int(bits[w * 16:(w + 1) * 16], 2)
        out += bytes((word & 0xFF, word >> 8))
    return bytes(out)


def c_bytes(values, per_row=16):
    rows = []
    for i in range(0, len(values), per_row):
        rows.append("    " + ", ".join(f"0x{v:02X}" for v in values[i:i + per_row]) + ",")
    return "\n".join(rows)


def byte_table(name, values, comment):
    """A 0x21-0xFF table, 16 a row with the byte of each row's first column."""
    rows = [f"// {comment}", f"constexpr uint8_t {name}[{len(values)}] = {{"]
    for i in range(0, len(values), 16):
        chunk = values[i:i + 16]
        rows.append("    " + ", ".join(f"0x{v:02X}" for v in chunk) + f",  // 0x{0x21 + i:02X}")
    rows.append("};")
    return "\n".join(rows)


def records_text(name, rtype, records):
    rows = [f"constexpr {rtype} {name}[{len(records)}] = {{"]
    for n, (shorter, offset, bounds) in enumerate(records, 1):
        rows.append(f"    {{{shorter}, {offset}, {{{', '.join(map(str, bounds))}}}}},  // length {n}")
    rows.append("};")
    return "\n".join(rows)


HEADER = """// {name} - generated by lexicon/gen_lists.py from {source}; do not edit.
#ifndef {guard}
#define {guard}

#include <cstdint>

#include "lexicon/lex_format.h"

"""


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(tmp, path)


def gen_abbrev(path, outdir):
    keys = read_abbrev(path)
    first, code, records, entries, _ = layout(
        keys, ABBREV_COUNTS, ABBREV_MAX_KEY, ABBREV_GROUPS, ABBREV_CODES, ABBREV_BITS,
        ABBREV_ENTRY_BYTES, path)
    out = HEADER.format(name="abbrev_tables.h", source=os.path.basename(path),
                        guard="KORAVEL_GENERATED_ABBREV_TABLES_H")
    out += byte_table("ABBREV_FIRST", first, "group of a key's first byte, 0xFF: no key starts with it") + "\n\n"
    out += byte_table("ABBREV_CODE", code, "6-bit code of a key byte after the first, 0xFF: none") + "\n\n"
    out += records_text("ABBREV_LENGTHS", "AbbrevLengthRecord", records) + "\n\n"
    out += f"constexpr uint8_t ABBREV_ENTRIES[{len(entries)}] = {{\n{c_bytes(entries)}\n}};\n\n"
    out += "#endif\n"
    write(os.path.join(outdir, "abbrev_tables.h"), out)


def gen_spelled(path, outdir):
    items = read_spelled(path)
    keys = [(k, w) for k, w, _ in items]
    names = {k: t for k, _, t in items}
    first, code, records, entries, order = layout(
        keys, SPELLED_COUNTS, SPELLED_MAX_KEY, SPELLED_GROUPS, SPELLED_CODES, SPELLED_BITS,
        SPELLED_ENTRY_BYTES, path)
    texts = sorted(set(names.values()))
    pairs, seqs = compress(texts)
    table, where = text_table(texts, pairs, seqs)
    offsets = pack_offsets([where[names[k]] for k in order])
    pair_bytes = [b for p in pairs for b in p]
    out = HEADER.format(name="spelled_tables.h", source=os.path.basename(path),
                        guard="KORAVEL_GENERATED_SPELLED_TABLES_H")
    out += byte_table("SPELLED_FIRST", first, "group of a key's first digit, 0xFF: no key starts with it") + "\n\n"
    out += byte_table("SPELLED_CODE", code, "4-bit code of a key digit after the first, 0xFF: none") + "\n\n"
    out += records_text("SPELLED_LENGTHS", "SpelledLengthRecord", records) + "\n\n"
    out += f"constexpr uint8_t SPELLED_ENTRIES[{len(entries)}] = {{\n{c_bytes(entries)}\n}};\n\n"
    out += "// 10-bit text offsets of the entries in table order, most significant bit\n"
    out += "// first, in 16-bit little-endian words.\n"
    out += f"constexpr uint8_t SPELLED_OFFSETS[{len(offsets)}] = {{\n{c_bytes(offsets)}\n}};\n\n"
    out += f"// Symbol strings, each ended by the byte {TEXT_END}.\n"
    out += f"constexpr uint8_t SPELLED_TEXTS[{len(table)}] = {{\n{c_bytes(table)}\n}};\n\n"
    out += f"// Two bytes a symbol; a first byte 0x{FINAL:02X} marks a symbol that stands for itself.\n"
    out += f"constexpr uint8_t SPELLED_PAIRS[{len(pair_bytes)}] = {{\n{c_bytes(pair_bytes)}\n}};\n\n"
    out += "#endif\n"
    write(os.path.join(outdir, "spelled_tables.h"), out)


def main(argv):
    if len(argv) != 4:
        print("usage: gen_lists.py ABBREV.txt SPELLED.txt OUTDIR", file=sys.stderr)
        return 2
    try:
        gen_abbrev(argv[1], argv[3])
        gen_spelled(argv[2], argv[3])
    except (ListError, OSError) as e:
        print(f"gen_lists.py: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
