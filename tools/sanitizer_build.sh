#!/usr/bin/env bash
# Configures and builds the sanitizer build in build-asan/ (AddressSanitizer and
# UndefinedBehaviorSanitizer, with clang, with the fuzz targets, without the 16-bit DOS
# build), the one that tools/test.sh runs the suite in and tools/fuzz.sh fuzzes in:
#   tools/sanitizer_build.sh [TARGET...]   (every target when none is named)
# Runs at once take turns, so that none builds while another configures.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
for target in "$@"; do targets+=(--target "$target"); done
mkdir -p build-asan
(
  flock 9
  CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKA_DOS=OFF -DVESKA_FUZZ=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer" >/dev/null
  cmake --build build-asan -j"$(nproc)" "${targets[@]}"
) 9>build-asan/build.lock
