#!/usr/bin/env python3
"""Expands flex's compressed scanner tables into a dense state-by-byte table,
and derives what the engine's fast path may take without walking it.

    dense_tables.py LEX_INC OUTPUT [--fast CONDITION:RUN_ACTION:BLANK_ACTION[:END_ACTION]]...

LEX_INC is the scanner flex generated from rules/koravel.l. OUTPUT is written
as C++ constant data (nothing in it is writable):

kvDenseNext[state * 256 + byte]: the state after state on byte, exactly the
  transition of the compressed tables (class, default chain, templates), with
  two flags of the state reached: KV_DENSE_ACCEPTING (it accepts a rule) and
  KV_DENSE_FINAL (no byte leaves it: the match ends there). Rows of final
  states are never read; they hold the jam state.

kvFastBytes[condition][byte], for each --fast condition, whose matches the
  engine may take from these bytes alone:
  - KV_FAST_RUN: a run of such bytes from the condition's start state is a
    token of RUN_ACTION however long it is, and every state on the way
    accepts RUN_ACTION;
  - KV_FAST_RUN_END: after any such run this byte leads to the jam state, so
    the match is exactly the run (the byte is not part of it);
  - KV_FAST_BLANK: this one byte is a token of BLANK_ACTION ...
  - KV_FAST_AFTER_BLANK: ... when the byte after it is one of these (the jam
    state after every KV_FAST_BLANK byte);
  - with END_ACTION, KV_FAST_PUNCT: after any such run this one byte ends a
    token of END_ACTION ...
  - KV_FAST_AFTER_PUNCT: ... when the byte after it is one of these (the jam
    state after every run and KV_FAST_PUNCT byte, or that state is final).

kvFastOneByte[condition], for every start condition, a ScanOneByte:
  single[byte]: the one-byte tokens the engine may take without walking, as
  KV_SINGLE_ACTION (the rule number, 0: none), in the byte above it the
  follow sets the next byte must be in (none: the state after the byte is
  final, no byte can follow), and in the byte above that the second sets it
  may be in instead;
  follow[byte]: bit k set when byte is in follow set k of the condition (at
  most eight; one-byte tokens whose set finds no bit are left to the walk):
  the state after the token's byte and it is the jam state;
  second[byte], third[byte]: bit k set when byte is in the first, or the
  third, set of second set k of the condition (at most eight): after the
  token's byte this byte leads to a state that accepts nothing, and from
  there a byte of the third set to the jam state, so the walk backs up to
  the token's byte.
The NUL, the end-of-buffer mark, is in no set and takes no one-byte token:
the walk handles the end of the data.
With KV_FAST_CHECK defined, the file gives instead one
KV_FAST_CHECK(index, condition, run action, its rule, blank action, its rule,
end action, its rule) per fast condition, for the checks of the including file.
The derivation walks the dense table itself, so it follows any change of the
rule set; the engine's tests check it again against the table walk.
Any inconsistency found fails the build.
"""
import re
import sys

RUN, RUN_END, BLANK, AFTER_BLANK, PUNCT, AFTER_PUNCT = 1, 2, 4, 8, 16, 32
FOLLOW_SETS = 8


def fail(message):
    sys.stderr.write("dense_tables.py: %s\n" % message)
    sys.exit(1)


def table(source, name):
    m = re.search(r"static const \w+ %s\[(\d+)\] =\s*\{(.*?)\}\s*;" % name, source, re.S)
    if not m:
        fail("no table %s in the generated scanner" % name)
    values = [int(v) for v in re.findall(r"-?\d+", m.group(2))]
    if len(values) != int(m.group(1)):
        fail("table %s: %d values for %s entries" % (name, len(values), m.group(1)))
    return values


def main(argv):
    if len(argv) < 3:
        fail("usage: dense_tables.py LEX_INC OUTPUT [--fast CONDITION:RUN:BLANK[:END]]...")
    lex_path, out_path, rest = argv[1], argv[2], argv[3:]
    fast = []
    while rest:
        if rest[0] != "--fast" or len(rest) < 2 or rest[1].count(":") not in (2, 3):
            fail("bad argument %r" % rest[0])
        parts = rest[1].split(":")
        fast.append(parts + [None] * (4 - len(parts)))
        rest = rest[2:]

    source = open(lex_path, encoding="latin-1").read()
    accept = table(source, "yy_accept")
    ec = table(source, "yy_ec")
    meta = table(source, "yy_meta")
    base = table(source, "yy_base")
    dfl = table(source, "yy_def")
    nxt = table(source, "yy_nxt")
    chk = table(source, "yy_chk")
    states = len(accept)
    jam = states - 1
    jam_base = base[jam]
    first_template = states
    if len(ec) != 256:
        fail("an eight-bit scanner is expected")
    if states >= 1 << 14:
        fail("%d states do not fit in 14 bits" % states)

    # The rule number each action name is returned by.
    rule_of = {}
    for n, name in re.findall(r"case (\d+):\n(?:/\* rule \d+ can match eol \*/\n)?YY_RULE_SETUP\n"
                              r"\{ return (ACT_\w+); \}", source):
        rule_of.setdefault(name, int(n))
    conditions = {n: int(v) for n, v in re.findall(r"#define (INITIAL|S_\w+) (\d+)\n", source)}
    m = re.search(r"#define YY_NUM_RULES (\d+)\n", source)
    if not m:
        fail("no rule count in the generated scanner")
    default_rule = int(m.group(1))  # flex's default rule: the first number that is no rule of ours

    def final(s):
        return base[s] == jam_base

    def step(s, c):
        for _ in range(len(base) + 1):
            if chk[base[s] + c] == s:
                return nxt[base[s] + c]
            s = dfl[s]
            if s >= first_template:
                c = meta[c]
        fail("default chain of state %d does not end on class %d" % (s, c))

    dense = [jam] * (states * 256)
    for s in range(1, states):
        if final(s):
            continue
        row = [step(s, c) for c in range(max(ec) + 1)]
        for b in range(256):
            dense[s * 256 + b] = row[ec[b]]

    def entry(n):
        return n | (0x4000 if accept[n] else 0) | (0x8000 if final(n) else 0)

    fast_rows = []
    fast_notes = []
    for cond_name, run_name, blank_name, end_name in fast:
        if cond_name not in conditions:
            fail("no start condition %s" % cond_name)
        for name in (run_name, blank_name) + ((end_name,) if end_name else ()):
            if name not in rule_of:
                fail("no rule returns %s" % name)
        start = 1 + 2 * conditions[cond_name]
        run_rule, blank_rule = rule_of[run_name], rule_of[blank_name]

        def good(s):
            return accept[s] == run_rule and not final(s)

        # A large set of run bytes, such that every state reachable from the
        # start over run bytes is good: from all the bytes that lead to a good
        # state, take out one at a time the byte whose removal leaves the
        # fewest transitions into a state of another kind (ties: the highest
        # byte), until none is left.
        def closure(run_bytes):
            reach, todo = set(), [dense[start * 256 + b] for b in run_bytes]
            while todo:
                s = todo.pop()
                if s not in reach:
                    reach.add(s)
                    todo.extend(dense[s * 256 + b] for b in run_bytes)
            return reach

        def bad_count(run_bytes):
            return sum(1 for s in closure(run_bytes) | {start} for b in run_bytes
                       if not good(dense[s * 256 + b]))

        run = set(b for b in range(256) if good(dense[start * 256 + b]))
        while bad_count(run):
            run.remove(min(sorted(run, reverse=True), key=lambda b: bad_count(run - {b})))
        reach = closure(run)
        run_end = set(b for b in range(256) if b not in run and reach and
                      all(dense[s * 256 + b] == jam for s in reach))

        blanks = set(b for b in range(256) if accept[dense[start * 256 + b]] == blank_rule)
        after = set(range(256))
        for b in blanks:
            s1 = dense[start * 256 + b]
            if not final(s1):
                after &= set(x for x in range(256) if dense[s1 * 256 + x] == jam)
        if not run or not run_end or not blanks:
            fail("condition %s: no fast path (%d run bytes, %d ends, %d blanks)"
                 % (cond_name, len(run), len(run_end), len(blanks)))
        # The bytes that end a token of END_ACTION right after any run, and
        # those that may follow such a byte without extending the token.
        puncts, after_punct = set(), set()
        end_rule = rule_of[end_name] if end_name else 0
        if end_name:
            puncts = set(b for b in range(1, 256) if b not in run and
                         all(accept[dense[s * 256 + b]] == end_rule for s in reach))
            after_punct = set(range(1, 256))
            for s in reach:
                for b in puncts:
                    s1 = dense[s * 256 + b]
                    if not final(s1):
                        after_punct &= set(x for x in range(256) if dense[s1 * 256 + x] == jam)
            if not puncts or not after_punct:
                fail("condition %s: no end after a run (%d bytes, %d after them)"
                     % (cond_name, len(puncts), len(after_punct)))
        row = [(RUN if b in run else 0) | (RUN_END if b in run_end else 0) |
               (BLANK if b in blanks else 0) | (AFTER_BLANK if b in after else 0) |
               (PUNCT if b in puncts else 0) | (AFTER_PUNCT if b in after_punct else 0) for b in range(256)]
        fast_rows.append((cond_name, run_name, run_rule, blank_name, blank_rule, end_name or "0",
                          end_rule, row))
        fast_notes.append("%s: %d run bytes (%d states), %d run ends, %d blanks, %d after a blank, "
                          "%d ends after a run, %d after them"
                          % (cond_name, len(run), len(reach), len(run_end), len(blanks), len(after),
                             len(puncts), len(after_punct)))

    # One-byte tokens in every condition: the byte leads from the start state
    # to a state that accepts one of our rules, and either no byte leaves
    # that state or the next byte is in a follow set that jams it.
    # A second set is keyed by the state after the token's byte and the
    # jam set of the accepting-nothing state the next byte leads to.
    def jam_set(s):
        return frozenset(x for x in range(1, 256) if dense[s * 256 + x] == jam)

    single_rows, follow_rows, second_rows, third_rows = [], [], [], []
    for cond_name, cond in sorted(conditions.items(), key=lambda kv: kv[1]):
        start = 1 + 2 * cond
        sets, seconds = [], []
        single, follow, second, third = [0] * 256, [0] * 256, [0] * 256, [0] * 256
        for b in range(1, 256):
            s1 = dense[start * 256 + b]
            action = accept[s1]
            if not 0 < action < default_rule:
                continue
            if final(s1):
                single[b] = action
                continue
            jams = jam_set(s1)
            if not jams:
                continue
            if jams not in sets:
                if len(sets) == FOLLOW_SETS:
                    continue
                sets.append(jams)
            value = action | (1 << (8 + sets.index(jams)))
            for x in range(1, 256):
                s2 = dense[s1 * 256 + x]
                if s2 == jam or accept[s2] or final(s2):
                    continue
                thirds = jam_set(s2)
                if not thirds:
                    continue
                key = (s1, thirds)
                if key not in seconds:
                    if len(seconds) == FOLLOW_SETS:
                        continue
                    seconds.append(key)
                k = seconds.index(key)
                value |= 1 << (16 + k)
                second[x] |= 1 << k
            single[b] = value
        for k, members in enumerate(sets):
            for x in members:
                follow[x] |= 1 << k
        for k, (_, members) in enumerate(seconds):
            for y in members:
                third[y] |= 1 << k
        for rows in (single_rows, follow_rows, second_rows, third_rows):
            if cond >= len(rows):
                rows.extend([[0] * 256] * (cond + 1 - len(rows)))
        single_rows[cond], follow_rows[cond] = single, follow
        second_rows[cond], third_rows[cond] = second, third
        fast_notes.append("%s: %d one-byte tokens, %d follow sets, %d second sets"
                          % (cond_name, sum(1 for v in single if v), len(sets), len(seconds)))

    out = []
    out.append("/* Generated from %s by dense_tables.py: do not edit. */" % lex_path)
    for note in fast_notes:
        out.append("/* fast path %s */" % note)
    out.append("#define KV_DENSE_STATES %d" % states)
    out.append("#define KV_DENSE_STATE 0x3FFF")
    out.append("#define KV_DENSE_ACCEPTING 0x4000")
    out.append("#define KV_DENSE_FINAL 0x8000")
    out.append("#define KV_FAST_RUN %d" % RUN)
    out.append("#define KV_FAST_RUN_END %d" % RUN_END)
    out.append("#define KV_FAST_BLANK %d" % BLANK)
    out.append("#define KV_FAST_AFTER_BLANK %d" % AFTER_BLANK)
    out.append("#define KV_FAST_PUNCT %d" % PUNCT)
    out.append("#define KV_FAST_AFTER_PUNCT %d" % AFTER_PUNCT)
    out.append("#define KV_FAST_CONDITIONS %d" % len(fast_rows))
    out.append("#define KV_SINGLE_CONDITIONS %d" % len(single_rows))
    out.append("#define KV_SINGLE_ACTION 0xFF")
    out.append("#ifdef KV_FAST_CHECK")
    for i, (cond_name, run_name, run_rule, blank_name, blank_rule, end_name, end_rule, _) in enumerate(fast_rows):
        out.append("KV_FAST_CHECK(%d, %s, %s, %d, %s, %d, %s, %d)" % (i, cond_name, run_name, run_rule,
                                                                      blank_name, blank_rule, end_name, end_rule))
    out.append("#else")
    out.append("static const uint16_t kvDenseNext[%d] = {" % len(dense))
    for s in range(states):
        row = dense[s * 256:(s + 1) * 256]
        for i in range(0, 256, 16):
            out.append("  " + ",".join(str(entry(n)) for n in row[i:i + 16]) + ",")
    out.append("};")
    out.append("static const uint8_t kvFastBytes[%d][256] = {" % max(1, len(fast_rows)))
    for *_, row in fast_rows or [(None, [0] * 256)]:
        out.append("  {")
        for i in range(0, 256, 32):
            out.append("    " + ",".join(str(v) for v in row[i:i + 32]) + ",")
        out.append("  },")
    out.append("};")
    out.append("static const ScanOneByte kvFastOneByte[%d] = {" % len(single_rows))
    for cond in range(len(single_rows)):
        out.append("  { /* condition %d */" % cond)
        for row in (single_rows[cond], follow_rows[cond], second_rows[cond], third_rows[cond]):
            out.append("    {")
            for i in range(0, 256, 32):
                out.append("      " + ",".join(str(v) for v in row[i:i + 32]) + ",")
            out.append("    },")
        out.append("  },")
    out.append("};")
    out.append("#endif")
    with open(out_path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv)
