#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(
  cmake
  g++
  g++-multilib
  pkg-config
  libgtest-dev
  libsndfile1-dev
  libpulse-dev
  libasound2-dev
  libasound2-plugins
  libunicorn-dev
  libmosquitto-dev
  mosquitto
  mosquitto-clients
  pulseaudio
  pulseaudio-utils
  sox
  multimon-ng
  espeak-ng
  dosbox
  python3
  groff-base
  systemd
  dpkg-dev
  lintian
  clang
  libclang-rt-dev
)
if ! dpkg -s "${packages[@]}" >/dev/null 2>&1; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${packages[@]}" >/dev/null
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

# The same suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build of its own with the fuzz targets, each run briefly on its seeds (the 16-bit DOS
# build stays out). The first report stops the process that made it; every report is
# also kept as a file, and any report fails the run.
bash tools/sanitizer_build.sh
reports=$PWD/build-asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
status=0
ASAN_OPTIONS=halt_on_error=1:log_path=$reports/asan UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  cat "$reports"/* >&2
  echo "sanitizer reports in $reports" >&2
  status=1
fi
exit "$status"
