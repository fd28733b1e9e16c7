#!/usr/bin/env python3
"""Checks that the man page describes every option that --help lists, and
that the README's options table names each of them.

  man_page_test.py HOST MANPAGE [README]

An option line of --help starts with blanks and a dash ("  -e, --escapes",
"  --format json  ..."). Each option it names must appear in the OPTIONS
section of the man page, and so must a fixed value written after it in
lower case ("--format json"); a placeholder in capitals ("--dict FILE")
stands for any value. Options the man page describes that --help no longer
lists fail too. The failure lists
every missing option, so that the page can be brought up to date at once.
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_entries(text):
    """The options and 'option value' pairs of the option lines of --help."""
    entries = []
    for line in text.splitlines():
        if not re.match(r"^\s+-", line):
            continue
        # The option part ends at the first run of two blanks.
        head = re.split(r"\s{2,}", line.strip(), maxsplit=1)[0]
        names = OPTION.findall(head)
        value = re.match(r"^--?[\w-]+[ =]([a-z][\w|-]*)$", head)
        for name in names:
            entries.append(name)
        if value and len(names) == 1:
            for v in value.group(1).split("|"):
                entries.append("%s %s" % (names[0], v))
    return sorted(set(entries), key=entries.index)


def man_text(source, section=None):
    """The man page's words without roff markup; only those of section if given."""
    lines = []
    current = None
    for line in source.splitlines():
        if line.startswith('.\\"'):
            continue
        if line.startswith(".SH"):
            current = line[3:].strip().strip('"')
            continue
        if section and current != section:
            continue
        line = re.sub(r"^\.[A-Z]{1,2}\s?", "", line)
        line = re.sub(r"\\f[BIRP]", "", line)
        line = line.replace("\\-", "-").replace("\\(dq", '"').replace("\\e", "\\").replace('"', " ")
        lines.append(line)
    return re.sub(r"\s+", " ", " ".join(lines))


def main():
    host, page = sys.argv[1], sys.argv[2]
    helped = subprocess.run([host, "--help"], stdout=subprocess.PIPE, check=True, timeout=60)
    entries = help_entries(helped.stdout.decode("utf-8"))
    with open(page, encoding="utf-8") as f:
        source = f.read()
    text = man_text(source, "OPTIONS")
    missing = [e for e in entries
               if not re.search(r"(?<![\w-])" + re.escape(e).replace(r"\ ", r"\s+") + r"(?![\w-])", text)]
    listed = {e for e in entries if " " not in e}
    described = set(m for m in OPTION.findall(man_text(source, "OPTIONS")) if m.startswith("--"))
    stale = sorted(d for d in described if d not in listed)
    if not entries:
        print("FAIL: found no option lines in the output of %s --help" % host)
        return 1
    if missing:
        print("FAIL: %s lacks %d option(s) that --help lists:" % (page, len(missing)))
        for e in missing:
            print("  " + e)
    if stale:
        print("FAIL: %s describes option(s) that --help does not list:" % page)
        for e in stale:
            print("  " + e)
    unlisted = []
    if len(sys.argv) > 3:
        with open(sys.argv[3], encoding="utf-8") as f:
            readme = f.read()
        # The rows of the table under "### Options", up to the next heading.
        table = readme.split("\n### Options\n", 1)[-1].split("\n#", 1)[0]
        named = set(OPTION.findall(" ".join(l for l in table.splitlines() if l.startswith("|"))))
        unlisted = [e for e in listed if e.startswith("--") and e not in named]
        if unlisted:
            print("FAIL: the README's options table lacks option(s) that --help lists:")
            for e in sorted(unlisted):
                print("  " + e)
    if missing or stale or unlisted:
        return 1
    print("man page describes all %d options and values of --help" % len(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main())
