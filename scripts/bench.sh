#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmarks against the bare
# engine API; prints a table of figures and ratios. The large databases are
# generated once into $ORVA_BENCH_WORK (default /tmp/orva-bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dpkg-query -W -f='${Status}' mate-backgrounds 2>/dev/null | grep -q "install ok installed" || {
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends mate-backgrounds
}
ORVA_BUILD_TYPE=Release "$root/scripts/build.sh"
build=${ORVA_BUILD_DIR:-$root/build}
export QT_QPA_PLATFORM=offscreen
exec "$build/bin/orva-bench" --work "${ORVA_BENCH_WORK:-/tmp/orva-bench}" "$@"
