#!/usr/bin/env bash
# Installs the build into DESTDIR and checks what arrives there:
#   tests/install_test.sh CMAKE BUILD DESTDIR PREFIX BINDIR MANDIR DOCDIR SOURCE
set -euo pipefail
cmake=$1 build=$2 destdir=$3 prefix=$4 bindir=$5 mandir=$6 docdir=$7 source=$8
rm -rf "$destdir"
DESTDIR=$destdir "$cmake" --install "$build" >/dev/null
root=$destdir$prefix
fail() { echo "install: $*" >&2; exit 1; }

veska=$root/$bindir/veska
man=$root/$mandir/man1/veska.1
doc=$root/$docdir
[ -x "$veska" ] || fail "no program at $bindir/veska"
[ -f "$man" ] || fail "no manual page at $mandir/man1/veska.1"
cmp "$source/README.md" "$doc/README.md" || fail "README not in $docdir"
for f in calls.flac veska.cfg; do
  cmp "$source/samples/$f" "$doc/examples/$f" || fail "$f not in $docdir/examples"
done
if [ -f "$build/VESKA.COM" ]; then
  cmp "$build/VESKA.COM" "$root/share/veska/VESKA.COM" || fail "VESKA.COM not in share/veska"
fi
# The unit and the example station name the paths of this prefix (/etc beside /usr).
etc=$prefix/etc
[ "$prefix" = /usr ] && etc=/etc
units=$(find "$destdir" -path '*/systemd/system/veska@.service')
[ "$(wc -l <<<"$units")" -eq 1 ] && [ -n "$units" ] || fail "not one unit veska@.service: $units"
grep -qx "ExecStart=$prefix/$bindir/veska --console utf-8 \$VESKA_ARGS" "$units" || fail "no unit running $prefix/$bindir/veska"
grep -qx "EnvironmentFile=$etc/veska/%i.conf" "$units" || fail "the unit does not read $etc/veska"
[ -f "$destdir$etc/veska/example.conf" ] || fail "no example station in $etc/veska"

# The manual page is well-formed and names every machine option the program knows.
warnings=$(groff -man -ww -z "$man" 2>&1) || fail "groff: $warnings"
[ -z "$warnings" ] || fail "groff: $warnings"
help=$("$veska" --machine-help)
for option in $(grep -o -- '--[a-z-]*[a-z]' <<<"$help" | sort -u); do
  grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$man" || fail "manual page lacks $option"
done
grep -qF "$prefix/$docdir" "$man" || fail "manual page does not name $prefix/$docdir"

# The installed program decodes the installed sample with the installed configuration.
station=$(mktemp -d)
trap 'rm -rf "$station"' EXIT
cp "$doc/examples/veska.cfg" "$station/"
(cd "$station" && "$veska" --audio "$doc/examples/calls.flac" --start-time 2024-03-04T09:07 '$3f8,4' >console.txt) ||
  fail "the installed program did not decode the installed sample"
[ "$(grep -c ' - Mo,04.03.24 09:07 -> ' "$station/veska.log")" -eq 5 ] || fail "the sample's five calls not logged"
echo "installed into $destdir"
