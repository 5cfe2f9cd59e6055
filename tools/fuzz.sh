#!/usr/bin/env bash
# A long local run of one fuzz target, in the sanitizer build of tools/test.sh:
#   tools/fuzz.sh TARGET [SECONDS] [JOBS]
# TARGET is command_line, configuration or audio_input; SECONDS defaults to 600, JOBS
# (parallel fuzzing processes) to 1. The corpus grows in build-asan/fuzz/TARGET/corpus from
# run to run; every finding is written as build-asan/fuzz/TARGET/finding-* and belongs in
# a regular test (replay one with: build-asan/fuzz/TARGET_fuzz FINDING).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  sed -n '2,7p' "$0" >&2
  exit 2
fi
target=$1 seconds=${2:-600} jobs=${3:-1}
seeds=$PWD/tests/data/fuzz/$target
if [ ! -d "$seeds" ]; then
  echo "fuzz.sh: no fuzz target '$target' (seeds: tests/data/fuzz/)" >&2
  exit 2
fi
bash tools/sanitizer_build.sh "${target}_fuzz"
work=$PWD/build-asan/fuzz/$target
mkdir -p "$work/corpus"
export ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
parallel=()
if [ "$jobs" -gt 1 ]; then parallel=(-fork="$jobs" -ignore_crashes=1); fi
exec "build-asan/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 "${parallel[@]}" \
  -artifact_prefix="$work/finding-" "$work/corpus" "$seeds"
