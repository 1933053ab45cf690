#!/bin/sh
# Runs a test command with a runtime folder (XDG_RUNTIME_DIR) of its own, mode 0700, removed afterwards: tests
# run in parallel must not share one.
dir=$(mktemp -d "${TMPDIR:-/tmp}/vormika-runtime-XXXXXX") || exit 1
XDG_RUNTIME_DIR=$dir "$@"
rc=$?
rm -rf "$dir"
exit $rc
