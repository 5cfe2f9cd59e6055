#!/usr/bin/env bash
# Installs what the build needs, builds veska and lets it receive the bundled recording
# with the bundled veska.cfg, as a radio listener would: the log lines on the console,
# then the log file it wrote.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg -s cmake g++ pkg-config libgtest-dev libsndfile1-dev libpulse-dev libasound2-dev libmosquitto-dev python3 >/dev/null 2>&1; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq cmake g++ pkg-config libgtest-dev libsndfile1-dev libpulse-dev libasound2-dev libmosquitto-dev python3 >/dev/null
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target veska >/dev/null
station=$(mktemp -d)
cp samples/veska.cfg "$station/"
cd "$station"
echo "Receiving samples/calls.flac with samples/veska.cfg in $station:"
"$root/build/veska" --audio "$root/samples/calls.flac" --start-time 2024-03-04T09:07 \
  --tx-audio tx.wav --speaker-audio speaker.wav --trace trace.txt '$3f8,4'
echo
echo "veska.log:"
cat veska.log
