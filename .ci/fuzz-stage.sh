#!/bin/sh
# The fuzzing stage: builds the libFuzzer target (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer), replays the committed inputs that once failed
# and the seed corpus, then fuzzes for a bounded time. Any crash, sanitizer
# report, leak or broken check fails the stage.
#   FUZZ_SECONDS  time spent fuzzing (default 120)
#   FUZZ_JOBS     parallel fuzzing processes (default 1)
set -eu
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-120}"
jobs="${FUZZ_JOBS:-1}"

if ! command -v clang++ >/dev/null 2>&1 ||
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    echo "fuzz-stage: installing clang and its runtime libraries"
    apt-get update -qq
    apt-get install -y -qq clang libclang-rt-14-dev
fi

cmake --preset fuzz
cmake --build --preset fuzz -j8
fuzzer=build/fuzz/fuzz/koravel_fuzz

echo "fuzz-stage: replaying fuzz/regressions and fuzz/seeds"
# With files as arguments libFuzzer runs each once and stops at the first failure.
set -- $(find fuzz/regressions fuzz/seeds -type f ! -name 'README.md' | sort)
"$fuzzer" -rss_limit_mb=2048 "$@"

echo "fuzz-stage: fuzzing for ${seconds} s"
# Parallel jobs write their logs (fuzz-N.log) into the working directory.
root="$(pwd)"
artifacts="$root/build/fuzz/artifacts"
mkdir -p build/fuzz/corpus "$artifacts"
status=0
(cd build/fuzz && "$root/$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
    -rss_limit_mb=2048 -jobs="$jobs" -workers="$jobs" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" corpus "$root/fuzz/seeds") || status=$?
if [ "$status" -ne 0 ]; then
    echo "fuzz-stage: FAILED; the failing inputs are in $artifacts:" >&2
    ls -l "$artifacts" >&2
    echo "copy each into fuzz/regressions/ under a name for its fault" >&2
    exit 1
fi
echo "fuzz-stage: passed"
