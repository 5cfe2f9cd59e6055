#!/usr/bin/env bash
# Builds the Debian package once from the build, checks what it holds, lets lintian judge
# it, unpacks it into a scratch folder and runs the unpacked program on the unpacked sample:
#   tests/package_test.sh CPACK BUILD SCRATCH SOURCE SYSTEMD_ANALYZE
set -euo pipefail
cpack=$1 build=$2 scratch=$3 source=$4 analyze=$5
fail() { echo "package: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps lintian readelf; do
  command -v "$tool" >/dev/null || { echo "$tool not found: the package is not checked"; exit 77; }
done
rm -rf "$scratch"
mkdir -p "$scratch"

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.txt" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.txt")"
debs=("$scratch"/out/veska_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one veska_*.deb made: ${debs[*]}"
deb=${debs[0]}

# What the package holds, where a Debian system looks for it.
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/veska ./usr/share/veska/VESKA.COM ./usr/share/man/man1/veska.1.gz \
            ./usr/share/doc/veska/README.md ./usr/share/doc/veska/copyright ./usr/share/doc/veska/changelog.gz \
            ./usr/share/doc/veska/examples/calls.flac ./usr/share/doc/veska/examples/veska.cfg \
            ./lib/systemd/system/veska@.service ./etc/veska/example.conf; do
  grep -qxF "$path" <<<"$listing" || fail "$path not in the package: $listing"
done
! grep -n '/usr/local' <<<"$listing" || fail "the package has files under /usr/local"

depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for package in adduser libc6 libsndfile1 libstdc++6; do
  grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done

control=$scratch/control
dpkg-deb -e "$deb" "$control"
[ "$(cat "$control/conffiles")" = /etc/veska/example.conf ] || fail "conffiles: $(cat "$control/conffiles")"
[ -x "$control/postinst" ] || fail "no executable postinst"

# The maintainer script, with the system's commands stood in for: the first configure
# creates the system user and its folder, a later one only the folder.
stubs=$scratch/stubs
mkdir -p "$stubs"
for command in adduser install systemctl; do
  printf '#!/bin/sh\necho %s "$@" >>"%s"\n' "$command" "$scratch/calls.txt" >"$stubs/$command"
done
printf '#!/bin/sh\n[ -n "$VESKA_USER_EXISTS" ]\n' >"$stubs/getent"
chmod +x "$stubs"/*
PATH=$stubs:$PATH sh "$control/postinst" configure || fail "postinst configure failed"
grep -qE '^adduser --system .*--home /var/lib/veska .*veska$' "$scratch/calls.txt" ||
  fail "postinst did not create the system user veska: $(cat "$scratch/calls.txt")"
grep -qx 'install -d -o veska -g veska -m 0755 /var/lib/veska' "$scratch/calls.txt" ||
  fail "postinst did not make /var/lib/veska the user's: $(cat "$scratch/calls.txt")"
: >"$scratch/calls.txt"
VESKA_USER_EXISTS=1 PATH=$stubs:$PATH sh "$control/postinst" configure || fail "a second postinst configure failed"
! grep -q '^adduser' "$scratch/calls.txt" || fail "postinst created the user veska again"

report=$(lintian --fail-on error "$deb" 2>&1) || fail "lintian: $report"
tags=$(grep -E '^[A-Z]: ' <<<"$report" || true)
! grep -E '^E: ' <<<"$tags" || fail "lintian reports errors"
[ -z "$tags" ] || echo "lintian: $tags"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
veska=$root/usr/bin/veska
sections=$(readelf -S --wide "$veska")
! grep -E ' \.(symtab|debug_[a-z]+) ' <<<"$sections" || fail "the packaged veska is not stripped"
cmp "$build/VESKA.COM" "$root/usr/share/veska/VESKA.COM" || fail "VESKA.COM differs from the build's"
cmp "$source/README.md" "$root/usr/share/doc/veska/README.md" || fail "README.md differs"
gzip -dc "$root/usr/share/man/man1/veska.1.gz" | grep -qF /usr/share/doc/veska/ ||
  fail "the packaged manual page does not name /usr/share/doc/veska/"

# The packaged unit names the packaged paths; verified with the unpacked program in its place.
unit=$root/lib/systemd/system/veska@.service
grep -qx 'ExecStart=/usr/bin/veska --console utf-8 $VESKA_ARGS' "$unit" || fail "the unit does not run /usr/bin/veska"
grep -qx 'EnvironmentFile=/etc/veska/%i.conf' "$unit" || fail "the unit does not read /etc/veska/%i.conf"
grep -q '^VESKA_ARGS=' "$root/etc/veska/example.conf" || fail "the example station sets no VESKA_ARGS"
if [ -n "$analyze" ] && [ -x "$analyze" ]; then
  mkdir -p "$scratch/units"
  sed "s|^ExecStart=/usr/bin/veska |ExecStart=$veska |" "$unit" >"$scratch/units/veska@.service"
  man_check=--man=no
  command -v man >/dev/null && man_check=--man=yes
  report=$(MANPATH=$root/usr/share/man "$analyze" verify "$man_check" "$scratch/units/veska@.service" 2>&1) ||
    fail "systemd-analyze verify failed: $report"
  [ -z "$report" ] || fail "systemd-analyze verify: $report"
fi

# The unpacked program receives the unpacked sample with its configuration; the log is the
# one the README shows.
station=$scratch/station
mkdir -p "$station"
cp "$root/usr/share/doc/veska/examples/veska.cfg" "$station/"
(cd "$station" && "$veska" --audio "$root/usr/share/doc/veska/examples/calls.flac" --start-time 2024-03-04T09:07 \
   '$3f8,4' >console.txt) || fail "the unpacked program did not decode the unpacked sample"
awk '/`veska\.log` then reads/ {found = 1; next}
     found && /^```/ {if (inside) exit; inside = 1; next}
     inside' "$source/README.md" >"$scratch/readme_log.txt"
[ -s "$scratch/readme_log.txt" ] || fail "no veska.log shown in the README after '\`veska.log\` then reads'"
# A call without a comment ends in a blank, which the README cannot show.
tr -d '\r' <"$station/veska.log" | sed 's/ $//' | diff "$scratch/readme_log.txt" - || fail "veska.log is not the README's"
echo "packaged as $(basename "$deb")"
