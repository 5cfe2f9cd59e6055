#!/usr/bin/env bash
# Makes samples/calls.flac, the bundled recording: six calls at 8 kHz in light noise, the
# second 40320 within the repeat lock but after the call that the first one sends.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/make_calls.sh samples/calls.flac 8000 0.02 +0.6 12345 +1.5 23456 +1.2 1E1E1 +1.4 40320 +0.9 40320 +1.0 7E7E7 +0.8
