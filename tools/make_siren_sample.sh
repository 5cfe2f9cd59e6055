#!/usr/bin/env bash
# Makes samples/siren.flac: the call 12345 and its repeat as the guideline for radio alarms
# sends them (600 ms before, 600 ms between), then the Feueralarm double tone of
# 675 + 1240 Hz for 5 s, at 8 kHz in light noise.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/make_calls.sh samples/siren.flac 8000 0.02 +0.6 12345 +0.6 12345 675+1240@5 +1.0
