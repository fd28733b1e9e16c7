#!/usr/bin/env bash
# The Windows stage of CI: builds KORAVEL.DLL with mingw-w64 and checks it
# under Wine in a fresh prefix:
#   1. the DLL is PE32 for x86 and imports only system DLLs;
#   2. the unit tests, the ordinal check (the DLL loaded by name, every export
#      resolved by its ordinal) and the koravel-host program tests pass;
#   3. regsvr32 writes the registry entries and regsvr32 /u removes them with
#      their empty ancestors, leaving keys that hold other components' values;
#   4. koravel-host.exe prints byte for byte what the Linux build prints, a
#      text of numbers, dates, amounts and abbreviations verbalised among them.
# Installs what it needs when run as root. Fails when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s)

say() { printf 'wine-stage: %s\n' "$*" >&2; }
die() { say "FAIL: $*"; exit 1; }
elapsed() { echo "$(( $(date +%s) - started ))s"; }

# ---- tools --------------------------------------------------------------------
need_install=""
command -v wine >/dev/null 2>&1 || need_install=yes
[ -e /usr/lib/i386-linux-gnu/wine ] || [ -e /usr/lib/wine/i386-windows ] ||
    dpkg -s wine32:i386 >/dev/null 2>&1 || need_install=yes
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || need_install=yes
for tool in cmake ninja flex python3; do command -v "$tool" >/dev/null 2>&1 || need_install=yes; done
[ -f /usr/src/googletest/CMakeLists.txt ] || need_install=yes
if [ -n "$need_install" ]; then
    if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        die "wine, wine32 (i386), g++-mingw-w64-i686, cmake, ninja-build, flex, python3 and googletest are needed; install them as root"
    fi
    say "installing wine, wine32 and g++-mingw-w64-i686"
    export DEBIAN_FRONTEND=noninteractive
    dpkg --add-architecture i386
    apt-get update -q >&2
    apt-get install -y -q wine wine32 g++-mingw-w64-i686 cmake ninja-build flex python3 googletest >&2
    say "installed in $(elapsed)"
fi

# ---- a fresh 32-bit prefix ------------------------------------------------------
export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d /tmp/koravel-wine.XXXXXX)
export WINEPREFIX
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1 || die "wineboot could not create the prefix"
wineserver -w

# ---- build -----------------------------------------------------------------------
cmake --preset windows >&2
cmake --build --preset windows -j "${KORAVEL_JOBS:-8}" >&2
out=$root/build/windows
dll=$out/KORAVEL.DLL
[ -f "$dll" ] || die "no KORAVEL.DLL"

# ---- the DLL's format and tables ----------------------------------------------------
objdump=i686-w64-mingw32-objdump
"$objdump" -f "$dll" | grep -q 'file format pei-i386' || die "KORAVEL.DLL is not PE32 for x86"
say "KORAVEL.DLL: $(stat -c %s "$dll") bytes"
say "import table:"
"$objdump" -p "$dll" | grep 'DLL Name:' >&2
bad_imports=$("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    grep -viE '^(kernel32|advapi32|msvcrt|user32|ntdll)\.dll$' || true)
[ -z "$bad_imports" ] || die "KORAVEL.DLL depends on non-system DLLs: $bad_imports"
say "export table:"
"$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' >&2

# ---- tests under Wine (unit tests, ordinal check, program tests) --------------------
ctest --preset windows >&2 || die "tests under Wine"
( cd "$out" && wine ordinals_check.exe >&2 ) || die "ordinal check"

# ---- registration ---------------------------------------------------------------------
lang='HKLM\SOFTWARE\MVS\TTS\V6.0\TPP\FRE_F'
clsid=$(sed -n 's/^#define KV_CLASS_ID "\(.*\)"$/\1/p' register/register.h)
[ -n "$clsid" ] || die "class identifier not found in register/register.h"
class="HKCR\\CLSID\\$clsid\\MiscInfo"
windir=$(wine cmd /c 'echo %windir%' | tr -d '\r')

key_exists() { wine reg query "$1" >/dev/null 2>&1; }
# The data of a REG_SZ value as reg query prints it.
value_of() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^    $2    REG_SZ    //p"
}
expect_value() {
    local got
    got=$(value_of "$1" "$2")
    [ "$got" = "$3" ] || die "$1 $2: got '$got', expected '$3'"
}
regsvr() { ( cd "$out" && wine regsvr32 /s "$@" KORAVEL.DLL ); }

regsvr || die "regsvr32 KORAVEL.DLL"
regsvr || die "regsvr32 KORAVEL.DLL a second time"
expect_value "$lang" CTX_TEXT "$clsid"
expect_value "$lang" Language French
expect_value "$class" Name "$windir\\MVAX\\Tpp\\KORAVEL.DLL"
expect_value "$class" Description "Normal Text Processing"
expect_value "$class" Version V6.00
expect_value "$class" Command Text
expect_value "$class" Manufacturer Morvane
say "registered:"
wine reg query "$lang" | tr -d '\r' >&2
wine reg query "$class" | tr -d '\r' >&2

# Another component's value on an ancestor of the language key.
wine reg add 'HKLM\SOFTWARE\MVS\TTS\V6.0' /v Engine /d other /f >/dev/null
regsvr /u || die "regsvr32 /u KORAVEL.DLL"
key_exists "$lang" && die "the language key is still there"
key_exists 'HKLM\SOFTWARE\MVS\TTS\V6.0\TPP' && die "an empty ancestor is still there"
expect_value 'HKLM\SOFTWARE\MVS\TTS\V6.0' Engine other
key_exists "HKCR\\CLSID\\$clsid" && die "the class identifier's key is still there"
key_exists 'HKCR\CLSID' || die "HKCR\\CLSID is gone"
regsvr /u || die "regsvr32 /u KORAVEL.DLL a second time"
expect_value 'HKLM\SOFTWARE\MVS\TTS\V6.0' Engine other

# Without other components' entries every ancestor of ours goes.
wine reg delete 'HKLM\SOFTWARE\MVS' /f >/dev/null
regsvr || die "regsvr32 KORAVEL.DLL again"
regsvr /u || die "regsvr32 /u KORAVEL.DLL again"
key_exists 'HKLM\SOFTWARE\MVS' && die "HKLM\\SOFTWARE\\MVS is still there"
key_exists 'HKLM\SOFTWARE' || die "HKLM\\SOFTWARE is gone"
say "registration and unregistration checked"

# ---- koravel-host.exe against the Linux build ------------------------------------------------
win_host=$out/koravel-host.exe
linux_host=$root/build/default/tools/koravel-host/koravel-host
if [ -f "$win_host" ]; then
    if [ ! -x "$linux_host" ]; then
        cmake --preset default >&2
        cmake --build --preset default -j "${KORAVEL_JOBS:-8}" --target koravel-host >&2
    fi
    work=$(mktemp -d /tmp/koravel-compare.XXXXXX)
    trap 'rm -rf "$work"; cleanup' EXIT
    # A few inputs beyond the examples: Windows-1252 bytes, control bytes,
    # embedded commands, and a long text in small reads.
    printf 'Caf\xe9 cr\xe8me, \x9cuvre \xab guillemets \xbb\x85 Fin.\r\n\r\nM. Dupont arrive.\n' > "$work/cp1252.txt"
    printf 'Le \x1b\\spk=F1\\texte\x1bN42 continue.\x07\x01 Puis \x1b\\rate=9\\vite. Et \x1b\\pau=200\\fin.\n' > "$work/commands.txt"
    python3 -c 'import sys; sys.stdout.write("Il part. Elle reste, puis revient vers 10 h. " * 400)' > "$work/long.txt"
    # Typographic UTF-8 within what both builds do: the best fit's fixed table
    # and symbols without a reading (transliteration is the native build's only).
    printf '\xc2\xab\xe2\x80\xafoui\xe2\x80\xaf\xc2\xbb 10\xe2\x80\xaf%% Saint\xe2\x80\x91Malo\xe2\x80\xa6 A\xf0\x9f\x98\x80B \xe2\x80\x8bfin.\n' > "$work/typed.txt"
    # Numbers, dates, amounts, symbols and abbreviations, said as words by
    # the host's default (verbalise on).
    printf 'Le 1er mai 2024 \xe0 8 h 15, M. Moreau paya 3,50 \x80 pour 1\xa0200 m\xb2 (\xb1 5 %%), au XIVe si\xe8cle, le 02/03/2003, au 01 23 45 67 89 (cf. p. 12, etc.).\n' > "$work/numbers.txt"
    "$linux_host" --input-encoding cp1252 --format plain "$work/numbers.txt" > "$work/numbers.on" ||
        die "koravel-host on the numbers"
    "$linux_host" --input-encoding cp1252 --format plain --verbalise off "$work/numbers.txt" > "$work/numbers.off" ||
        die "koravel-host --verbalise off on the numbers"
    cmp -s "$work/numbers.on" "$work/numbers.off" && die "the numbers were not verbalised"
    runs=()
    for example in examples/*.txt; do
        case $example in *.golden.txt) continue ;; esac
        runs+=("-e $example" "-e --format json $example" "-e --read-size 7 $example")
        [ -f examples/sample.dict ] && runs+=("-e --dict examples/sample.dict $example")
    done
    runs+=("--input-encoding cp1252 $work/cp1252.txt" "--input-encoding cp1252 --format json $work/commands.txt"
           "--read-size 3 $work/long.txt" "--input-encoding cp1252 --readmode terminator $work/cp1252.txt"
           "--input-encoding cp1252 --readmode spell --format json $work/cp1252.txt" "--readmode word $work/long.txt"
           "--mask 0xFFFF --format json $work/commands.txt" "-e --mask 0x7fffffff --readmode word examples/sample.txt"
           "--format json $work/typed.txt" "--format plain --read-size 2 $work/typed.txt"
           "--input-encoding cp1252 --format json --mask 0xFFFF $work/numbers.txt"
           "--input-encoding cp1252 --format plain --read-size 5 $work/numbers.txt"
           "--input-encoding cp1252 --verbalise off $work/numbers.txt")
    compared=0
    for args in "${runs[@]}"; do
        # shellcheck disable=SC2086
        linux_status=0; "$linux_host" $args > "$work/linux.out" 2>/dev/null || linux_status=$?
        # shellcheck disable=SC2086
        win_status=0; wine "$win_host" $args > "$work/win.out" 2>/dev/null || win_status=$?
        if [ "$linux_status" != 0 ] && [ "$win_status" = "$linux_status" ] && [ ! -s "$work/linux.out" ]; then
            say "skipped (both refuse: $linux_status): koravel-host $args"
            continue
        fi
        [ "$linux_status" = "$win_status" ] ||
            die "koravel-host $args: exit status $linux_status on Linux, $win_status under Wine"
        cmp -s "$work/linux.out" "$work/win.out" || {
            diff <(od -c "$work/linux.out") <(od -c "$work/win.out") | head -20 >&2 || true
            die "koravel-host $args: output differs between Linux and Windows"
        }
        compared=$((compared + 1))
    done
    [ "$compared" -gt 0 ] || die "no koravel-host run was compared"
    say "koravel-host.exe output is byte-identical to the Linux build on $compared runs"
else
    say "no koravel-host.exe in this tree: comparison skipped"
fi

say "passed in $(elapsed)"
