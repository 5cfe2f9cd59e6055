#!/usr/bin/env bash
# Synthesises a recording of five-tone calls with sox, as a receiver would hear them.
#   [TONES=SET] tools/make_calls.sh OUT.(wav|flac) RATE NOISE ITEM...
# NOISE is the level of white noise mixed in (0 for none, e.g. 0.05); each ITEM is either
# a call (digits 0-9, E for the repeat tone, sent as written, each tone as long as the
# set sounds it), a pause in seconds written as "+1.5", or tones at once for seconds, in
# Hz, written as "675+1240@5" (a siren's double tone) or "2600@5". Calls are written
# exactly: 11111 must be given as 1E1E1. SET is zvei1 (the default), zvei2, zvei3, dzvei,
# pzvei, ccir, eea or eia.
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

# Each set: seconds a tone, then the tones of 0 to 9 and of the repeat tone E, in Hz.
case ${TONES:-zvei1} in
  zvei1) set_tones=(0.070 2400 1060 1160 1270 1400 1530 1670 1830 2000 2200 2600) ;;
  zvei2 | zvei3) set_tones=(0.070 2400 1060 1160 1270 1400 1530 1670 1830 2000 2200 970) ;;
  dzvei) set_tones=(0.070 2200 970 1060 1160 1270 1400 1530 1670 1830 2000 2400) ;;
  pzvei) set_tones=(0.100 2400 1060 1160 1270 1400 1530 1670 1830 2000 2200 2600) ;;
  ccir) set_tones=(0.100 1981 1124 1197 1275 1358 1446 1540 1640 1747 1860 2110) ;;
  eea) set_tones=(0.040 1981 1124 1197 1275 1358 1446 1540 1640 1747 1860 2110) ;;
  eia) set_tones=(0.033 600 741 882 1023 1164 1305 1446 1587 1728 1869 459) ;;
  *) echo "unknown tone set '$TONES'" >&2; exit 2 ;;
esac
tone_seconds=${set_tones[0]}

freq() {
  case $1 in
    [0-9]) echo "${set_tones[$(($1 + 1))]}" ;;
    E) echo "${set_tones[11]}" ;;
    *) echo "unknown tone '$1'" >&2; exit 2 ;;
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
    "$sox" -n -r "$rate" -c 1 -b 16 "$work/$n.wav" synth "$tone_seconds" sine "$(freq "${item:i:1}")" vol 0.5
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
