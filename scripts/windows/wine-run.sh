#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest and the build, and passes its
# output on once the program has ended.
#
# The first Windows program of a Wine session starts the session's own
# processes (the wineserver, services.exe, the desktop's explorer.exe, ...),
# and they inherit that program's standard output and error. They outlive
# it, so a caller reading those pipes to their end (CTest does) would wait
# for the whole session instead of the program. Here the program writes to
# files of this script's own, and nothing outside holds the caller's pipes.
#   wine-run.sh PROGRAM [ARGUMENTS...]
set -uo pipefail
out=$(mktemp "${TMPDIR:-/tmp}/wine-run-XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine-run-XXXXXX")
pid=""
finish() {
  cat "$out"
  cat "$err" >&2
  rm -f "$out" "$err"
}
# Ended from outside (a CTest time-out): the program ends too.
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; finish; exit 143' TERM INT HUP
run() {
  wine "$@" </dev/null >"$out" 2>"$err" &
  pid=$!
  wait "$pid"
  rc=$?
}
run "$@"
# A test program's listing of its tests (CTest's discovery) has been seen
# to end once with status 1 and no output at all under Wine, on a fresh
# clone's first run: the listing changes nothing, so it is asked once more,
# and said so, rather than losing every test of that program for the run.
if [ "$rc" != 0 ] && [ ! -s "$out" ] && [[ " $* " == *" --gtest_list_tests "* ]]; then
  echo "wine-run: listing the tests of $1 ended with status $rc and no output; listed again" >&2
  cat "$err" >&2
  run "$@"
fi
finish
exit "$rc"
