#!/usr/bin/env bash
# Checks one package with lintian: passes only when lintian is there, runs to its end and reports no error.
# Usage: check_lintian.sh DEB LOG
set -uo pipefail
deb=$1 log=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v lintian >/dev/null || fail "lintian is not installed"
lintian --fail-on error --no-tag-display-limit "$deb" >"$log" 2>"$log.stderr"
status=$?
cat "$log"
# 0: no error; 1: errors found; anything else: lintian itself failed and checked nothing for sure.
if [ "$status" != 0 ] && [ "$status" != 1 ]; then
  cat "$log.stderr" >&2
  fail "lintian did not finish on $(basename "$deb") (exit status $status)"
fi
if [ "$status" = 1 ] || grep -q '^E:' "$log"; then fail "lintian reports errors on $(basename "$deb")"; fi
exit 0
