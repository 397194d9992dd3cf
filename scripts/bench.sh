#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmarks against the bare
# engine API and the image libraries; prints a table of figures and ratios.
# The large databases are generated once into $ORVA_BENCH_WORK (default
# /tmp/orva-bench); run one benchmark at a time on a work folder.
#   scripts/bench.sh [--reps N] [--quick] [--only open|save|import|memory|network|growth]
#   taskset -c 0,1 scripts/bench.sh   # the same on two processors
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The photographs (mate-backgrounds) and pngtopnm (netpbm) are the
# benchmark's alone.
missing=()
for p in mate-backgrounds netpbm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
ORVA_BUILD_TYPE=Release "$root/scripts/build.sh"
build=${ORVA_BUILD_DIR:-$root/build}
work=${ORVA_BENCH_WORK:-/tmp/orva-bench}
mkdir -p "$work"
# The embedded engine's lock and shared-memory files for the work folder's
# databases, in a folder of their own: another program's engine starting on
# this machine cannot then hold a fresh benchmark process up at its start.
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-$work/firebird-lock}
mkdir -p "$FIREBIRD_LOCK"
export QT_QPA_PLATFORM=offscreen
# The network benchmark's private Firebird server on a loopback port (the
# relay of the benchmark stands between it and the editor), with a login made
# up for this run, stopped however the run ends.
# The login is the server's alone: the embedded engine of the benchmark
# keeps attaching as the user it runs as, the owner of its databases.
export ORVA_BENCH_SERVER_USER=ORVABENCH
export ORVA_BENCH_SERVER_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
srv=$(mktemp -d /tmp/orva-bench-server-XXXXXX)
trap '"$root/scripts/fbserver.sh" stop "$srv" >/dev/null 2>&1; rm -rf "$srv"' EXIT
port=$((20000 + RANDOM % 20000))
ISC_USER=$ORVA_BENCH_SERVER_USER ISC_PASSWORD=$ORVA_BENCH_SERVER_PASSWORD \
  "$root/scripts/fbserver.sh" start "$srv" "$port" >/dev/null
export ORVA_BENCH_SERVER_PORT=$port
"$build/bin/orva-bench" --work "$work" "$@"
