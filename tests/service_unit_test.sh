#!/usr/bin/env bash
# systemd-analyze verify accepts the unit veska@NAME, with the built program in its
# command line (verify wants the program to exist), and rejects a broken copy of it:
#   tests/service_unit_test.sh SYSTEMD_ANALYZE UNIT_TEMPLATE VESKA SCRATCH
set -euo pipefail
analyze=$1 template=$2 veska=$3 scratch=$4
fail() { echo "service unit: $*" >&2; exit 1; }
[ -n "$analyze" ] && [ -x "$analyze" ] || { echo "systemd-analyze not found: not checked"; exit 77; }
rm -rf "$scratch"
mkdir -p "$scratch"

unit=$scratch/veska@.service
sed -e "s|@VESKA_INSTALLED_BINARY@|$veska|" -e "s|@VESKA_STATION_CONFIG_DIR@|/etc/veska|" "$template" >"$unit"
! grep -n '@[A-Z_]*@' "$unit" || fail "a variable of the template is left unreplaced"
grep -qx "ExecStart=$veska --console utf-8 \$VESKA_ARGS" "$unit" || fail "ExecStart is not the program with --console utf-8 and VESKA_ARGS"

# verify exits 0 on an unknown key or a bad value too, with a line about it: any line fails.
verify() { "$analyze" verify --man=no "$1" 2>&1; }
report=$(verify "$unit") || fail "systemd-analyze verify failed: $report"
[ -z "$report" ] || fail "systemd-analyze verify: $report"

# The same check finds a mistake in the unit.
broken=$scratch/broken@.service
sed 's/^Restart=on-failure$/Restart=on-mistake/' "$unit" >"$broken"
grep -q '^Restart=on-mistake$' "$broken" || fail "the unit has no Restart=on-failure to break"
report=$(verify "$broken") || true
grep -q 'restart' <<<"$report" || fail "systemd-analyze verify did not notice a broken Restart=: $report"
echo "veska@.service verified"
