#!/usr/bin/env bash
# Starts or stops a private Firebird 3 server on a loopback port for the
# tests of the server form. Nothing of the system's own server is touched:
# the server runs from a root folder of its own inside DIR (a copy of the
# installed engine's folder with its own firebird.conf) and checks logins
# against a security database of its own, so the test login never enters
# the system's security database and several servers can run side by side.
#   fbserver.sh start DIR PORT   -> prints the server's process id
#   fbserver.sh stop DIR
# The test login is ISC_USER / ISC_PASSWORD from the environment. Starting
# again on the same DIR reuses its root and security database.
set -euo pipefail
cmd=${1:?usage: fbserver.sh start DIR PORT | stop DIR}
dir=${2:?usage: fbserver.sh start DIR PORT | stop DIR}
engine_root=${ORVA_FIREBIRD_ROOT:-/usr/lib/x86_64-linux-gnu/firebird/3.0}
system_security=${ORVA_FIREBIRD_SECURITY:-/var/lib/firebird/3.0/system/security3.fdb}

# Makes DIR/root and DIR/security3.fdb once.
prepare_root() {
  [ -f "$dir/root/firebird.conf" ] && [ -f "$dir/security3.fdb" ] && return 0
  rm -rf "$dir/root"
  # A real copy: with symbolic links into the installed folder the engine
  # finds its character-set module but reports GBK as not installed.
  cp -rL "$engine_root" "$dir/root"
  rm -rf "$dir/root/include" "$dir/root/firebird.conf" "$dir/root/databases.conf"
  cat >"$dir/root/firebird.conf" <<EOF
# Private test server: Debian's settings, own security database.
UdfAccess = None
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $dir/security3.fdb
EOF
  # ORVA_FBSERVER_WIRECRYPT=Disabled: the link in the clear, for a look at
  # the wire operations the relay of the benchmark names.
  if [ -n "${ORVA_FBSERVER_WIRECRYPT:-}" ]; then
    echo "WireCrypt = $ORVA_FBSERVER_WIRECRYPT" >>"$dir/root/firebird.conf"
  fi
  cat >"$dir/root/databases.conf" <<EOF
security.db = $dir/security3.fdb
{
	RemoteAccess = false
}
EOF
  cp "$system_security" "$dir/security3.fdb"
  chmod 600 "$dir/security3.fdb"
}

# Adds the test login to the private security database with the embedded
# engine (the running server would hold that database open). The user name
# must be a plain identifier; the password is a quoted SQL literal with its
# quotes doubled, so no character of it can end the literal.
add_login() {
  if ! [[ $ISC_USER =~ ^[A-Za-z][A-Za-z0-9_$]{0,30}$ ]]; then
    echo "fbserver.sh: ISC_USER must be a plain identifier (letters, digits, _ and \$, at most 31)" >&2
    exit 2
  fi
  case $ISC_PASSWORD in
    *$'\n'* | *$'\r'*) echo "fbserver.sh: ISC_PASSWORD must be one line" >&2; exit 2 ;;
  esac
  local pw=${ISC_PASSWORD//\'/\'\'}
  printf "CREATE OR ALTER USER %s PASSWORD '%s';\nCOMMIT;\nGRANT CREATE DATABASE TO USER %s;\nCOMMIT;\n" \
    "$ISC_USER" "$pw" "$ISC_USER" |
    env -u ISC_USER -u ISC_PASSWORD FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" \
      isql-fb -q -bail -user SYSDBA "$dir/security3.fdb" >"$dir/isql.log" 2>&1 ||
    { cat "$dir/isql.log" >&2; exit 1; }
}

case "$cmd" in
start)
  port=${3:?usage: fbserver.sh start DIR PORT}
  : "${ISC_USER:?ISC_USER must be set}" "${ISC_PASSWORD:?ISC_PASSWORD must be set}"
  mkdir -p "$dir/lock"
  chmod 700 "$dir"
  prepare_root
  add_login
  FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" setsid /usr/sbin/firebird -p "$port" </dev/null >"$dir/server.log" 2>&1 &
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
*)
  echo "usage: fbserver.sh start DIR PORT | stop DIR" >&2; exit 2
  ;;
esac
