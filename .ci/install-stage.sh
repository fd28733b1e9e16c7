#!/usr/bin/env bash
# The install stage of CI: the module as its users get it.
#   1. `cmake --install` into a temporary prefix, which is then moved: the
#      pkg-config file and the CMake package find the library wherever the
#      tree lies;
#   2. two small hosts built against the moved tree, one through pkg-config
#      and one through find_package(Koravel), each running the typical request;
#   3. the Python package installed with pip (no download) into a temporary
#      virtual environment, its compiled extension built on the way, and run
#      against the installed library;
#   4. the Debian package built with cpack, installed with apt-get, run
#      (koravel-host --version, the Python package it carries, with its
#      extension, finding the library itself), then removed, leaving none of
#      its files.
# Installs what it needs when run as root. Fails when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/default
python=/usr/bin/python3

say() { printf 'install-stage: %s\n' "$*" >&2; }
die() { say "FAIL: $*"; exit 1; }

# ---- tools --------------------------------------------------------------------
need=""
command -v pkg-config >/dev/null 2>&1 || need="$need pkgconf"
command -v dpkg-shlibdeps >/dev/null 2>&1 || need="$need dpkg-dev"
command -v cc >/dev/null 2>&1 || need="$need gcc"
"$python" -c 'import ensurepip, venv' >/dev/null 2>&1 || need="$need python3-venv"
"$python" -m pip --version >/dev/null 2>&1 || need="$need python3-pip"
"$python" -c 'import setuptools' >/dev/null 2>&1 || need="$need python3-setuptools"
"$python" -c 'import wheel' >/dev/null 2>&1 || need="$need python3-wheel"
"$python" -c 'import pybind11' >/dev/null 2>&1 || need="$need python3-pybind11 pybind11-dev"
[ -f "$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')/Python.h" ] ||
    need="$need python3-dev"
if [ -n "$need" ]; then
    if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        die "missing:$need; install them as root"
    fi
    say "installing:$need"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >&2
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $need >&2
fi

work=$(mktemp -d /tmp/koravel-install.XXXXXX)
installed_deb=""
cleanup() {
    if [ -n "$installed_deb" ]; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge koravel >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset default >&2
fi
cmake --build "$build" -j "${KORAVEL_JOBS:-4}" >&2

# ---- 1. install into a prefix, then move it -----------------------------------
say "cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$work/first" >&2
mv "$work/first" "$work/prefix"
prefix=$work/prefix
for f in include/koravel.h lib/libkoravel.so lib/pkgconfig/koravel.pc \
         lib/cmake/Koravel/KoravelConfig.cmake bin/koravel-host share/man/man1/koravel-host.1; do
    [ -e "$prefix/$f" ] || die "the install lacks $f"
done
soname=$(readelf -d "$prefix/lib/libkoravel.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libkoravel.so.2 ] || die "soname is '$soname', expected libkoravel.so.2"
[ -L "$prefix/lib/libkoravel.so.2" ] || die "libkoravel.so.2 is not a link to the versioned file"
"$prefix/bin/koravel-host" --version | grep -qx 'KELVO V2.03' ||
    die "the installed koravel-host does not run from the moved tree"

# ---- 2. two consumers -----------------------------------------------------------
say "a host built with pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libdir=$(pkg-config --variable=libdir koravel)
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror .ci/consumer/typical.c $(pkg-config --cflags --libs koravel) \
    -Wl,-rpath,"$libdir" -o "$work/typical-pkgconfig"
"$work/typical-pkgconfig"
unset PKG_CONFIG_PATH

say "a host built with find_package(Koravel)"
cmake -S .ci/consumer -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >&2
cmake --build "$work/consumer" >&2
"$work/consumer/typical"

# ---- 3. the Python package --------------------------------------------------------
say "pip install ./python into a virtual environment"
# pip builds in the tree it is given: a copy of what the extension is built from.
mkdir -p "$work/src/tools"
cp -r python include "$work/src/"
cp -r tools/koravel-host "$work/src/tools/"
"$python" -m venv --system-site-packages "$work/venv"
# A wheel first, which must carry the compiled extension; then that wheel installed.
"$work/venv/bin/python" -m pip wheel -q --no-deps --no-index --no-build-isolation -w "$work/wheel" \
    "$work/src/python" >&2
wheel=$(ls "$work"/wheel/koravel-*.whl)
"$work/venv/bin/python" -c 'import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
assert any(n.startswith("koravel/_native.") and n.endswith(".so") for n in names), names' "$wheel" ||
    die "the wheel $wheel lacks the compiled extension"
"$work/venv/bin/python" -m pip install -q --no-index "$wheel" >&2
smoke='import sys, koravel
with koravel.Module() as m:
    texts = [x.text for x in m.messages("Il part. Elle reste.")]
assert texts == ["Il part.", "Elle reste."], texts
assert koravel.sentences("Il part… Élodie reste.") == ["Il part…", "Élodie reste."]
native = koravel._ext.native.__file__
assert native.startswith(sys.argv[1]), (native, sys.argv[1])
print("python:", koravel.library_path(), native, texts)'
(cd "$work" && env -u KORAVEL_EXTENSION_DIR KORAVEL_LIBRARY=$prefix/lib/libkoravel.so.2 \
    "$work/venv/bin/python" -c "$smoke" "$work/venv/")

# ---- 4. the Debian package ----------------------------------------------------------
say "cpack -G DEB"
rm -f "$build"/koravel_*.deb
(cd "$build" && cpack -G DEB >&2)
deb=$(ls "$build"/koravel_*.deb)
if dpkg -s koravel >/dev/null 2>&1; then
    die "a koravel package is installed already; remove it first"
fi
if [ "$(id -u)" != 0 ]; then
    say "not root: the package is built ($deb) but not installed"
    exit 0
fi
say "apt-get install $deb"
installed_deb=$deb
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >&2
version=$(koravel-host --version) || die "koravel-host --version failed"
printf '%s\n' "$version" | grep -qx 'KELVO V2.03' || die "koravel-host --version gave '$version'"
say "koravel-host --version: $(printf '%s\n' "$version" | head -1)"
[ "$(command -v koravel-host)" = /usr/bin/koravel-host ] || die "koravel-host is not in /usr/bin"
pkg-config --exists koravel || die "pkg-config does not find the installed koravel.pc"
(cd "$work" && env -u KORAVEL_LIBRARY -u KORAVEL_EXTENSION_DIR "$work/venv/bin/python" -c "$smoke" "$work/venv/")
# The package's own Python package, with its extension, for Debian's python3.
(cd "$work" && env -u KORAVEL_LIBRARY -u KORAVEL_EXTENSION_DIR PYTHONDONTWRITEBYTECODE=1 "$python" -c "$smoke" \
    /usr/lib/python3/dist-packages/koravel/)
files=$(dpkg -L koravel | while read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done)
say "apt-get remove --purge koravel"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge koravel >&2
installed_deb=""
if dpkg -s koravel >/dev/null 2>&1; then die "the package is still installed"; fi
for f in $files; do
    [ -e "$f" ] || [ -L "$f" ] && die "$f is left after the removal"
done
ldconfig -p | grep -q libkoravel && die "the loader cache still lists libkoravel"
say "passed"
