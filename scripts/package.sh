#!/usr/bin/env bash
# Builds the Debian package (CPack, dependencies from dpkg-shlibdeps) in a
# folder of its own (build-deb/, or $ORVA_PACKAGE_BUILD_DIR), compiled with
# Debian's hardening flags as dpkg-buildflags gives them, and checks it with
# lintian; fails on any lintian error or on a warning other than the ones a
# first upload always has. The build's progress goes to standard error; the
# package's path alone is printed on standard output, so that
#   deb=$(scripts/package.sh) && sudo apt-get install -y "$deb"
# shows the build and installs nothing when it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec 3>&1 1>&2
"$root/scripts/install-deps.sh" --packaging
build=${ORVA_PACKAGE_BUILD_DIR:-$root/build-deb}
jobs=${ORVA_JOBS:-$(nproc)}

# Debian's flags: fortified functions, stack protector, format checks,
# read-only relocations bound at load time (bindnow), position-independent
# programs. CMake takes the preprocessor flags with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The installed layout of a Debian system: /usr, with the private library
# folder below the multiarch library folder (/usr/lib/<triplet>/orvais),
# which is no folder of the dynamic linker's.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DORVA_ONLY="platform/fbdata;platform/formkit;demo;hostapi;module;tools/dbcheck;host;packaging" \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j "$jobs"
cd "$build"
rm -f ./*.deb
cpack -G DEB
deb=$(ls -1 "$build"/*.deb | head -n 1)

# lintian: errors fail, and so does every warning but the one a package
# that closes no bug report always gets.
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" >lintian.log 2>&1 || status=$?
grep -v 'running with root privileges' lintian.log || true
if [ "${status:-0}" -ne 0 ]; then echo "lintian found problems in $deb" >&2; exit 1; fi
echo "$deb" >&3
