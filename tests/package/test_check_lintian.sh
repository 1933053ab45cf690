#!/usr/bin/env bash
# The lintian check against stand-in lintians: a missing or crashing lintian fails it as an error tag does.
# Usage: test_check_lintian.sh CHECK_SCRIPT
set -euo pipefail
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
touch "$tmp/game.deb"

# A PATH with the tools the check uses and, per case, a stand-in lintian.
tools="$tmp/tools"
mkdir "$tools"
for tool in cat grep basename; do ln -s "$(command -v "$tool")" "$tools/$tool"; done
bash=$(command -v bash)

stand_in() {  # NAME EXIT_STATUS OUTPUT
  mkdir -p "$tmp/$1"
  printf '#!%s\nprintf "%%s" "%s"\nexit %s\n' "$bash" "$3" "$2" >"$tmp/$1/lintian"
  chmod +x "$tmp/$1/lintian"
}
stand_in clean 0 ""
stand_in warning 0 "W: vormika: some-warning
"
stand_in error 1 "E: vormika: some-error
"
stand_in error_without_status 0 "E: vormika: some-error
"
stand_in crash 2 "W: vormika: a tag before the crash
"
stand_in killed 137 ""
mkdir "$tmp/missing"

failures=0
expect() {  # PASS|FAIL CASE
  local got=PASS
  PATH="$tmp/$2:$tools" "$bash" "$check" "$tmp/game.deb" "$tmp/$2.log" >/dev/null 2>&1 || got=FAIL
  if [ "$got" = "$1" ]; then echo "ok: $2 -> $got"; else echo "WRONG: $2 -> $got, expected $1"; failures=$((failures + 1)); fi
}
expect PASS clean
expect PASS warning
expect FAIL error
expect FAIL error_without_status
expect FAIL crash
expect FAIL killed
expect FAIL missing
[ "$failures" = 0 ]
