#!/usr/bin/env bash
# Makes doc/sample-spectrogram.png, the picture of the bundled sample's calls in the
# README: each call's five tones as short bars between 1 and 2.6 kHz, over the noise.
#   tools/spectrogram.sh [SOUND [PNG]]
# Any sound file, e.g. a recording of --record-calls, may be given instead of the sample.
set -euo pipefail
cd "$(dirname "$0")/.."
in=${1:-samples/calls.flac}
out=${2:-doc/sample-spectrogram.png}
# The same input gives the same picture: no dither.
export SOX_OPTS=${SOX_OPTS:--R}
sox "$in" -n remix 1 rate 8k spectrogram -x 760 -y 160 -z 70 -m -l -t "$(basename "$in")" -c "tools/spectrogram.sh" -o "$out"
