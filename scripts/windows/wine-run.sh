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
wine "$@" </dev/null >"$out" 2>"$err" &
pid=$!
wait "$pid"
rc=$?
finish
exit "$rc"
