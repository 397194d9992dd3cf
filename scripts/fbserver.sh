#!/usr/bin/env bash
# Starts or stops a private Firebird 3 server on a loopback port for the
# tests of the server form. Nothing of the system's own server is touched.
#   fbserver.sh start DIR PORT   -> prints the server's process id
#   fbserver.sh stop DIR
# The test login is ISC_USER / ISC_PASSWORD from the environment.
set -euo pipefail
cmd=$1; dir=$2
case "$cmd" in
start)
  port=$3
  : "${ISC_USER:?ISC_USER must be set}" "${ISC_PASSWORD:?ISC_PASSWORD must be set}"
  mkdir -p "$dir/lock"
  sec=/var/lib/firebird/3.0/system/security3.fdb
  # The running server holds the security database open, so the login is
  # added with the embedded engine first.
  printf "CREATE OR ALTER USER %s PASSWORD '%s';\nCOMMIT;\nGRANT CREATE DATABASE TO USER %s;\nCOMMIT;\n" "$ISC_USER" "$ISC_PASSWORD" "$ISC_USER" |
    env -u ISC_USER -u ISC_PASSWORD isql-fb -q -user SYSDBA "$sec" >"$dir/isql.log" 2>&1
  FIREBIRD_LOCK="$dir/lock" setsid /usr/sbin/firebird -p "$port" </dev/null >"$dir/server.log" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/server.pid"
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$pid"; exit 0; fi
    kill -0 "$pid" 2>/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "firebird server did not start on port $port" >&2; cat "$dir/server.log" >&2; exit 1
  ;;
stop)
  if [ -f "$dir/server.pid" ]; then
    pid=$(cat "$dir/server.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/server.pid"
  fi
  ;;
esac
