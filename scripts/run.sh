#!/usr/bin/env bash
# Installs what is missing, builds, and opens the host with the editor on the
# embedded demo database (created on first start under the data folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${ORVA_BUILD_DIR:-$root/build}
exec "$build/bin/orvais-host" --open-editor "$@"
