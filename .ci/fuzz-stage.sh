#!/bin/sh
# The fuzzing stage: builds the libFuzzer targets (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer), replays the committed inputs that once failed
# and the seed corpora, then fuzzes for a bounded time: the module's target
# (koravel_fuzz) gets half of it, the host's input paths (koravel_fuzz_bestfit,
# _ssml, _markup, _dict) share the other half. Any crash, sanitizer report,
# leak or broken check fails the stage.
#   FUZZ_SECONDS  time spent fuzzing in all (default 120)
#   FUZZ_JOBS     parallel fuzzing processes (default 1)
set -eu
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-120}"
jobs="${FUZZ_JOBS:-1}"
host_targets="bestfit ssml markup dict"

if ! command -v clang++ >/dev/null 2>&1 ||
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
   [ ! -f /usr/include/unicode/translit.h ] || [ ! -f /usr/include/expat.h ]; then
    echo "fuzz-stage: installing clang, its runtime libraries, ICU and expat"
    apt-get update -qq
    apt-get install -y -qq clang libclang-rt-14-dev libicu-dev libexpat1-dev
fi

cmake --preset fuzz
cmake --build --preset fuzz -j8
fuzzer=build/fuzz/fuzz/koravel_fuzz

echo "fuzz-stage: replaying fuzz/regressions and fuzz/seeds"
# With files as arguments libFuzzer runs each once and stops at the first
# failure. The host targets' regressions sit in a directory per target.
set -- $(find fuzz/regressions fuzz/seeds -maxdepth 1 -type f ! -name 'README.md' | sort)
"$fuzzer" -rss_limit_mb=2048 "$@"
for target in $host_targets; do
    set -- $(find "fuzz/regressions/$target" "fuzz/host-seeds/$target" -type f ! -name 'README.md' 2>/dev/null | sort)
    if [ $# -gt 0 ]; then "build/fuzz/fuzz/koravel_fuzz_$target" -rss_limit_mb=2048 "$@"; fi
done

# Parallel jobs write their logs (fuzz-N.log) into the working directory.
root="$(pwd)"
artifacts="$root/build/fuzz/artifacts"
mkdir -p "$artifacts"
status=0
# fuzz NAME SECONDS CORPUS SEEDS: fuzzes build/fuzz/fuzz/NAME from build/fuzz/CORPUS and SEEDS.
fuzz() {
    echo "fuzz-stage: fuzzing $1 for $2 s"
    mkdir -p "build/fuzz/$3"
    (cd build/fuzz && "$root/build/fuzz/fuzz/$1" -max_total_time="$2" -max_len=4096 -timeout=20 \
        -rss_limit_mb=2048 -jobs="$jobs" -workers="$jobs" -print_final_stats=1 \
        -artifact_prefix="$artifacts/$1-" "$3" "$4") || status=$?
}
half=$((seconds / 2))
share=$(((seconds - half) / 4))
[ "$share" -gt 0 ] || share=1
fuzz koravel_fuzz "$half" corpus "$root/fuzz/seeds"
for target in $host_targets; do
    fuzz "koravel_fuzz_$target" "$share" "corpus-$target" "$root/fuzz/host-seeds/$target"
done
if [ "$status" -ne 0 ]; then
    echo "fuzz-stage: FAILED; the failing inputs are in $artifacts:" >&2
    ls -l "$artifacts" >&2
    echo "copy each into fuzz/regressions/ (a host target's into fuzz/regressions/TARGET/)" >&2
    echo "under a name for its fault" >&2
    exit 1
fi
echo "fuzz-stage: passed"
