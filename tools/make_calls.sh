#!/usr/bin/env bash
# Synthesises a recording of five-tone calls with sox, as a receiver would hear them.
#   tools/make_calls.sh OUT.(wav|flac) RATE NOISE ITEM...
# NOISE is the level of white noise mixed in (0 for none, e.g. 0.05); each ITEM is either
# a call (digits 0-9, E for the repeat tone, sent as written, 70 ms a tone), a pause
# in seconds written as "+1.5", or tones at once for seconds, in Hz, written as
# "675+1240@5" (a siren's double tone) or "2600@5". Calls are written exactly: 11111 must
# be given as 1E1E1.
set -euo pipefail
if [ $# -lt 4 ]; then
  sed -n '2,9p' "$0" >&2
  exit 2
fi
out=$1 rate=$2 noise=$3
shift 3
# The same arguments give the same recording: sox's noise and dither start from a fixed seed.
export SOX_OPTS=${SOX_OPTS:--R}
sox=${SOX:-sox}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

freq() {
  case $1 in
    1) echo 1060 ;; 2) echo 1160 ;; 3) echo 1270 ;; 4) echo 1400 ;; 5) echo 1530 ;;
    6) echo 1670 ;; 7) echo 1830 ;; 8) echo 2000 ;; 9) echo 2200 ;; 0) echo 2400 ;;
    E) echo 2600 ;; *) echo "unknown tone '$1'" >&2; exit 2 ;;
  esac
}

parts=()
n=0
for item in "$@"; do
  if [[ $item == *@* ]]; then
    # Each tone at the level of a call's, together at the level of one.
    tones=()
    IFS=+ read -ra hz <<< "${item%@*}"
    for f in "${hz[@]}"; do
      n=$((n + 1))
      "$sox" -n -r "$rate" -c 1 -b 16 "$work/$n.wav" synth "${item#*@}" sine "$f" vol 0.5
      tones+=("$work/$n.wav")
    done
    n=$((n + 1))
    if [ ${#tones[@]} -gt 1 ]; then "$sox" -m "${tones[@]}" "$work/$n.wav"; else cp "${tones[0]}" "$work/$n.wav"; fi
    parts+=("$work/$n.wav")
    continue
  fi
  if [[ $item == +* ]]; then
    n=$((n + 1))
    "$sox" -n -r "$rate" -c 1 -b 16 "$work/$n.wav" trim 0 "${item#+}"
    parts+=("$work/$n.wav")
    continue
  fi
  for ((i = 0; i < ${#item}; i++)); do
    n=$((n + 1))
    "$sox" -n -r "$rate" -c 1 -b 16 "$work/$n.wav" synth 0.070 sine "$(freq "${item:i:1}")" vol 0.5
    parts+=("$work/$n.wav")
  done
done
"$sox" "${parts[@]}" "$work/calls.wav"
if [ "$noise" != 0 ]; then
  len=$("$sox" --info -D "$work/calls.wav")
  "$sox" -n -r "$rate" -c 1 -b 16 "$work/noise.wav" synth "$len" whitenoise vol "$noise"
  "$sox" -m "$work/calls.wav" "$work/noise.wav" "$out"
else
  "$sox" "$work/calls.wav" "$out"
fi
