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
#
# ORVA_EMBEDDED_LOCKS (a Linux folder): the program and the programs it
# starts get a lock folder of the embedded engine (FIREBIRD_LOCK) of their
# own below it. The engine's processes find each other there by process id,
# and Wine gives a process id again as soon as its process has ended: a
# program killed by its test, whose entry stays, would otherwise stall the
# next database another program creates, in every test of the run.
#   wine-run.sh PROGRAM [ARGUMENTS...]
set -uo pipefail
out=$(mktemp "${TMPDIR:-/tmp}/wine-run-XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine-run-XXXXXX")
lock=""
if [ -n "${ORVA_EMBEDDED_LOCKS:-}" ]; then
  lock=$(mktemp -d "$ORVA_EMBEDDED_LOCKS/run-XXXXXX")
  export FIREBIRD_LOCK="Z:${lock//\//\\}"
fi
pid=""
finish() {
  cat "$out"
  cat "$err" >&2
  rm -f "$out" "$err"
  [ -n "$lock" ] && rm -rf "$lock"
}
# Ended from outside (a CTest time-out): the program ends too.
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; finish; exit 143' TERM INT HUP
wine "$@" </dev/null >"$out" 2>"$err" &
pid=$!
wait "$pid"
rc=$?
finish
exit "$rc"
