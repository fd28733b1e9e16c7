#!/usr/bin/env bash
# hygiene.sh - the checks a change must pass before it is committed, fast
# enough to run every time (CI runs it first).
#
#   tools/hygiene.sh [--fix] [BASE]
#
# Over every tracked text file (the fuzzer's inputs and the golden outputs,
# which are data, left out):
#   - no trailing blanks (spaces or tabs at a line end);
#   - a newline at the end of every non-empty file;
#   - no C or C++ source but base/block.h includes a SIMD header or tests
#     for a SIMD target (the byte-block primitives have that one home).
# Over the lines changed since BASE (the commit where the branch left main;
# on main itself, HEAD: only what is not committed yet), in the library,
# tool and build sources but not in tests, whose tables of cases read best
# a row to a line:
#   - no line longer than 120 columns;
#   - C and C++ laid out as .clang-format says (clang-format-diff).
# --fix rewrites the changed lines with clang-format and drops trailing
# blanks; the rest it reports. Exit 0 when all pass, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [ "${1:-}" = --fix ]; then
    fix=1
    shift
fi
limit=120

say() { printf 'hygiene: %s\n' "$*" >&2; }

base=${1:-${HYGIENE_BASE:-}}
if [ -z "$base" ]; then
    branch=$(git rev-parse --abbrev-ref HEAD 2>/dev/null || echo HEAD)
    if [ "$branch" != main ] && git rev-parse -q --verify main >/dev/null; then
        base=$(git merge-base HEAD main)
    else
        base=HEAD
    fi
fi

# clang-format-diff from Debian's clang-format, installed when missing and
# root (CI on a fresh machine).
format_diff=""
for c in clang-format-diff clang-format-diff-19 clang-format-diff-16 clang-format-diff-15 clang-format-diff-14; do
    if command -v "$c" >/dev/null 2>&1; then
        format_diff=$c
        break
    fi
done
if [ -z "$format_diff" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    say "installing clang-format"
    for try in 1 2 3 4 5 6; do
        if DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang-format >/dev/null 2>&1; then break; fi
        sleep 10  # another apt-get may hold the lock
    done
    command -v clang-format-diff >/dev/null 2>&1 && format_diff=clang-format-diff
fi

failed=0
fail() {
    printf '%s\n' "$*"
    failed=1
}

# ---- the whole tree ------------------------------------------------------------------
data='^(fuzz/(seeds|regressions|host-seeds)/[^.]*|examples/.*golden.*)$'
while IFS= read -r f; do
    [ -f "$f" ] && [ ! -L "$f" ] && [ -s "$f" ] || continue
    grep -Iq . "$f" || continue  # binary
    if grep -qE '[[:blank:]]+$' "$f"; then
        if [ "$fix" = 1 ]; then
            sed -i -E 's/[[:blank:]]+$//' "$f"
        else
            grep -nE '[[:blank:]]+$' "$f" | head -5 | sed "s#^#$f:#; s#\$# (trailing blanks)#" || true
            failed=1
        fi
    fi
    [ -z "$(tail -c1 "$f")" ] || fail "$f: no newline at the end"
done < <(git ls-files | grep -vE "$data")

simd='#[[:blank:]]*include[[:blank:]]*<[a-z]*intrin\.h>|__SSE[0-9_]*__|__AVX[0-9A-Z_]*__|__ARM_NEON'
while IFS= read -r hit; do
    fail "$hit (SIMD outside base/block.h)"
done < <(git ls-files -- '*.cc' '*.h' '*.c' | grep -vx 'base/block.h' | xargs grep -nE "$simd" 2>/dev/null || true)

# ---- the changed lines -----------------------------------------------------------------
code=(':(glob)**/*.cc' ':(glob)**/*.h' ':(glob)**/*.c' ':(glob)**/*.l' ':(glob)**/*.py' ':(glob)**/*.sh'
      ':(glob)**/*.cmake' ':(glob)**/CMakeLists.txt' 'koravel'
      ':(glob).ci/*' ':(exclude,glob)**/*_test.*' ':(exclude,glob)fuzz/seeds/**' ':(exclude,glob)fuzz/host-seeds/**')
long=$(mktemp)
# Added lines over the limit, as FILE:LINE, from the diff against base (the
# work tree, so that what is not committed yet counts too).
git diff -U0 --no-color --no-ext-diff "$base" -- "${code[@]}" | awk -v limit="$limit" '
    /^\+\+\+ / { file = substr($0, 7); next }
    /^@@/ { split($3, a, ","); line = substr(a[1], 2) + 0; next }
    /^\+/ {
        text = substr($0, 2)
        if (length(text) > limit) printf "%s:%d: %d columns, over %d\n", file, line, length(text), limit
        line++
    }
' > "$long" || true
if [ -s "$long" ]; then
    cat "$long"
    failed=1
fi
rm -f "$long"

cxx=(':(glob)**/*.cc' ':(glob)**/*.h' ':(glob)**/*.c' ':(exclude,glob)**/*_test.*')
if [ -n "$format_diff" ]; then
    if [ "$fix" = 1 ]; then
        git diff -U0 --no-color --no-ext-diff "$base" -- "${cxx[@]}" | "$format_diff" -p1 -i
    else
        out=$(git diff -U0 --no-color --no-ext-diff "$base" -- "${cxx[@]}" | "$format_diff" -p1 || true)
        if [ -n "$out" ]; then
            printf '%s\n' "$out"
            fail "changed lines are not laid out as .clang-format says (tools/hygiene.sh --fix rewrites them)"
        fi
    fi
else
    fail "clang-format-diff is missing (apt-get install clang-format): the layout was not checked"
fi

if [ "$failed" = 0 ]; then
    say "passed (changes since $(git rev-parse --short "$base"))"
fi
exit "$failed"
