#!/usr/bin/env bash
# Builds the Debian packages from a finished build, checks them with lintian, unpacks the game's package into a
# fresh tree and starts the unpacked program under Xvfb until its window shows.
# Usage: test_debian_package.sh BUILD_DIR VERSION APP_ID EXPECT_STATION(0|1)
set -euo pipefail
build=$1 version=$2 id=$3 expect_station=$4
here=$(cd "$(dirname "$0")" && pwd)

tmp=$(mktemp -d)
xvfb_pid="" game_pid=""
cleanup() {
  local status=$?
  set +e
  for pid in $game_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== cpack"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
game_deb="$tmp/out/vormika_${version}_amd64.deb"
station_deb="$tmp/out/vormika-station_${version}_amd64.deb"
[ -f "$game_deb" ] || fail "no $(basename "$game_deb") in: $(ls "$tmp/out")"
debs=("$game_deb")
if [ "$expect_station" = 1 ]; then
  [ -f "$station_deb" ] || fail "no $(basename "$station_deb") in: $(ls "$tmp/out")"
  debs+=("$station_deb")
fi

echo "== lintian"
for deb in "${debs[@]}"; do
  bash "$here/check_lintian.sh" "$deb" "$tmp/lintian.log" || exit 1
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb") is not version $version"
done

echo "== dependencies"
depends=$(dpkg-deb -f "$game_deb" Depends)
for need in "timgm6mb-soundfont | fluid-soundfont-gm" "fonts-ipafont-gothic" "libqt6widgets6" "libsdl2-mixer-2.0-0"; do
  [[ "$depends" == *"$need"* ]] || fail "Depends lacks '$need': $depends"
done
if [ "$expect_station" = 1 ]; then
  [[ "$(dpkg-deb -f "$station_deb" Depends)" == *adduser* ]] || fail "the station does not depend on adduser"
  dpkg-deb -e "$station_deb" "$tmp/station-control"
  grep -q 'adduser --system --group --home /var/lib/vormika-station' "$tmp/station-control/postinst" ||
    fail "the station's postinst does not create its system user"
  if grep -Eq 'systemctl (enable|start)|deb-systemd-helper enable' "$tmp/station-control/postinst"; then
    fail "the station's postinst enables or starts its service"
  fi
  # The packaged scripts, run as dpkg runs them on install and upgrade: the data folder 0750, the database 0640.
  bash "$here/test_station_scripts.sh" "$tmp/station-control" >"$tmp/station-scripts.log" 2>&1 ||
    { cat "$tmp/station-scripts.log"; fail "the station's maintainer scripts leave the wrong modes"; }
fi

echo "== unpack"
root="$tmp/root"
dpkg -x "$game_deb" "$root"
for f in usr/games/vormika usr/lib/vormika/vormika usr/lib/vormika/libvormika_screen_reader.so \
         usr/lib/vormika/vormika.hlp usr/lib/vormika/vormika-en.hlp \
         usr/share/man/man6/vormika.6.gz usr/share/doc/vormika/copyright \
         "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
         "usr/share/icons/hicolor/scalable/apps/$id.svg"; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
for size in 16 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || fail "the package lacks the ${size} px icon"
  # Width and height sit big-endian at bytes 16 and 20 of a PNG.
  [ "$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')" = "0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))" ] ||
    fail "the ${size} px icon has another size"
done

echo "== desktop entry and metadata"
desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo lacks release $version"
# Every changelog and the manual page carry the release's date, whatever day the packages were built.
release_date=$(sed -n "s/.*<release version=\"$version\" date=\"\([0-9-]*\)\".*/\1/p" "$root/usr/share/metainfo/$id.metainfo.xml")
[ -n "$release_date" ] || fail "metainfo's release $version has no date"
changelog_date() { zcat | sed -n 's/^ -- .*>  //p' | head -n1; }
changelogs=("vormika:$(changelog_date <"$root/usr/share/doc/vormika/changelog.gz")")
if [ "$expect_station" = 1 ]; then
  changelogs+=("vormika-station:$(dpkg-deb --fsys-tarfile "$station_deb" |
    tar -xOf - ./usr/share/doc/vormika-station/changelog.gz | changelog_date)")
fi
for entry in "${changelogs[@]}"; do
  package=${entry%%:*} stamp=${entry#*:}
  [ -n "$stamp" ] || fail "$package's changelog has no trailer line"
  [ "$(date -u -d "$stamp" +%F)" = "$release_date" ] ||
    fail "$package's changelog is dated $stamp, the release $release_date"
done
zcat "$root/usr/share/man/man6/vormika.6.gz" | grep -q "^\.TH VORMIKA 6 \"$release_date\"" ||
  fail "the manual page is not dated $release_date"
if command -v groff >/dev/null; then
  warnings=$(zcat "$root/usr/share/man/man6/vormika.6.gz" | groff -man -Tutf8 -ww -z 2>&1 || true)
  [ -z "$warnings" ] || fail "groff warns about vormika.6: $warnings"
fi
zcat "$root/usr/share/man/man6/vormika.6.gz" | grep -q "vormika $version" || fail "the manual page names another version"

echo "== the unpacked program"
game="$root/usr/games/vormika"
[ "$("$game" --version)" = "vormika $version" ] || fail "--version does not print 'vormika $version'"
"$game" --help | grep -q 'logo=pause' || fail "--help does not show the logo option"

mkdir -p "$tmp/home" "$tmp/config" "$tmp/run" && chmod 700 "$tmp/run"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 3>"$tmp/display" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
display=$(head -n1 "$tmp/display")
export DISPLAY=":$display"
HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" SDL_AUDIODRIVER=dummy \
  QT_QPA_PLATFORM=xcb "$game" logo=no >"$tmp/game.log" 2>&1 &
game_pid=$!
if ! timeout 30 xdotool search --sync --onlyvisible --name '^VORMIKA Level:1 Easy$' >"$tmp/window" 2>/dev/null; then
  cat "$tmp/game.log"
  fail "the unpacked program showed no window"
fi
kill -0 "$game_pid" 2>/dev/null || fail "the unpacked program ended"
echo "window $(head -n1 "$tmp/window") shown by the unpacked program"
echo "PASS"
