#!/usr/bin/env bash
# Three hosts save the enterprise record at the same time over one server
# database, each COUNT times (300 by default): host a changes the name,
# host b the location (city and region), host c deletes the record first
# (as another program would) and then saves its entries, which become a new
# record. After every stored save each host reads the table through a
# connection of its own and counts its save as lost when its own earlier
# value came back or the location does not hold together. Starts a private
# Firebird server on a loopback port (as the test command does), makes a
# demo database, runs the hosts at once and prints each host's closing line
# "stored N told N silent N lost N asked N deleted-meanwhile N rows N" and the rows stored at
# the end. Exits non-zero when any save failed silently, any was lost, or
# the table does not hold exactly one record.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVA_BUILD_DIR:-$root/build}
count=${1:-300}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${ORVA_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "${ORVA_JOBS:-8}" --target concurrent-saves >/dev/null
export ISC_USER=${ISC_USER:-ORVATEST}
export ISC_PASSWORD=${ISC_PASSWORD:-$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)}
export QT_QPA_PLATFORM=offscreen
port=${ORVA_TEST_PORT:-$((20000 + RANDOM % 20000))}
srv=$(mktemp -d /tmp/orva-fbserver-XXXXXX)
work=$(mktemp -d /tmp/orva-concurrent-XXXXXX)
trap '"$root/scripts/fbserver.sh" stop "$srv"; rm -rf "$srv"; [ -n "${ORVA_KEEP_LOGS:-}" ] && echo "logs in $work" || rm -rf "$work"' EXIT
"$root/scripts/fbserver.sh" start "$srv" "$port" >/dev/null
"$build/bin/concurrent-saves" --create "$work/shared.fdb"
name="127.0.0.1/$port:$work/shared.fdb"
"$build/bin/concurrent-saves" "$name" A "$count" name >"$work/a.log" 2>&1 &
a=$!
"$build/bin/concurrent-saves" "$name" B "$count" location >"$work/b.log" 2>&1 &
b=$!
"$build/bin/concurrent-saves" "$name" C "$count" renew >"$work/c.log" 2>&1 &
c=$!
status=0
wait "$a" || status=1
wait "$b" || status=1
wait "$c" || status=1
for h in a b c; do
  echo "host $h: $(tail -n 1 "$work/$h.log")"
  grep -E '^(told|silent|lost)' "$work/$h.log" | cut -d'|' -f2 | sort | uniq -c | sed 's/^/    /' || true
done
rows=$(printf 'set heading off;\nselect count(*) from tbwycorpbasicinfo;\n' | isql-fb -q "$name" | tr -d ' \n')
echo "records at the end: $rows"
[ "$rows" = "1" ] || status=1
exit $status
