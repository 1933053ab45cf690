#!/usr/bin/env bash
# Runs the station package's postinst as dpkg does (configure, on a fresh install, an upgrade and a reinstall
# after a purge) against a scratch root given as DPKG_ROOT, with stand-ins for the user database, and checks the
# modes of the data folder and of the database files after each.
# Usage: test_station_scripts.sh CONTROL_DIR (the folder holding postinst)
set -euo pipefail
control=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# adduser as Debian's makes a system user's home: 0755. getent knows the user once it exists.
mkdir "$tmp/bin"
cat >"$tmp/bin/adduser" <<'STUB'
#!/bin/sh
home=""
while [ $# -gt 0 ]; do [ "$1" = "--home" ] && home=$2; shift; done
mkdir -p -m 0755 "$DPKG_ROOT$home"
touch "$DPKG_ROOT/.user"
STUB
cat >"$tmp/bin/getent" <<'STUB'
#!/bin/sh
[ -e "$DPKG_ROOT/.user" ]
STUB
printf '#!/bin/sh\necho "$@" >>"$DPKG_ROOT/.chown"\n' >"$tmp/bin/chown"
chmod +x "$tmp/bin/"*

mode() { stat -c %a "$1"; }
configure() {  # root, then the arguments dpkg gives postinst
  local root=$1
  shift
  DPKG_ROOT=$root PATH="$tmp/bin:$PATH" sh "$control/postinst" configure "$@" || fail "postinst configure $* failed"
}
expect_modes() {  # root, what
  local root=$1 what=$2 data="$1/var/lib/vormika-station"
  [ -d "$data" ] || fail "$what: no data folder"
  [ "$(mode "$data")" = 750 ] || fail "$what: the data folder is $(mode "$data"), not 750"
  grep -qx "vormika-station:vormika-station $data" "$root/.chown" || fail "$what: the data folder is not given to the station"
  for f in "$data"/station.sqlite*; do
    [ -L "$f" ] && continue
    [ -f "$f" ] || continue
    [ "$(mode "$f")" = 640 ] || fail "$what: $(basename "$f") is $(mode "$f"), not 640"
  done
  echo "ok: $what"
}

echo "== fresh install"
fresh="$tmp/fresh"
mkdir -p "$fresh/var/lib"
configure "$fresh"
[ -e "$fresh/.user" ] || fail "fresh install: no system user made"
expect_modes "$fresh" "fresh install"

echo "== upgrade from a version that left everything readable by all"
old="$tmp/upgrade"
mkdir -p -m 0755 "$old/var/lib/vormika-station"
touch "$old/.user"
for f in station.sqlite station.sqlite-wal station.sqlite-shm; do
  echo scores >"$old/var/lib/vormika-station/$f"
  chmod 0644 "$old/var/lib/vormika-station/$f"
done
# A link the station's user could have left is not followed out of the folder.
echo elsewhere >"$tmp/elsewhere"
chmod 0644 "$tmp/elsewhere"
ln -s "$tmp/elsewhere" "$old/var/lib/vormika-station/station.sqlite-journal"
configure "$old" 1.1.0
expect_modes "$old" "upgrade"
[ "$(mode "$tmp/elsewhere")" = 644 ] || fail "upgrade: a link in the data folder was followed"
[ "$(cat "$old/var/lib/vormika-station/station.sqlite")" = scores ] || fail "upgrade: the database changed"

echo "== reinstall after a purge: the user stayed, the folder went"
again="$tmp/again"
mkdir -p "$again/var/lib"
touch "$again/.user"
configure "$again"
expect_modes "$again" "reinstall"

echo "PASS"
