#!/usr/bin/env bash
# Builds the Debian package (CPack, dependencies from dpkg-shlibdeps) and
# checks it with lintian; fails on any lintian error. Prints the package's
# path last. Install it with
#   sudo apt-get install ./build/orvais_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --packaging
"$root/scripts/build.sh"
build=${ORVA_BUILD_DIR:-$root/build}
cd "$build"
rm -f ./*.deb
cpack -G DEB >/dev/null
deb=$(ls -1 "$build"/*.deb | head -n 1)
# lintian's errors fail the build; its warnings are shown.
status=0
lintian --fail-on error "$deb" >lintian.log 2>&1 || status=$?
grep -v 'running with root privileges' lintian.log >&2 || true
if [ "$status" -ne 0 ]; then echo "lintian found errors in $deb" >&2; exit 1; fi
echo "$deb"
