#!/usr/bin/env bash
# Installs what is missing, builds, starts a private Firebird server on a
# loopback port, runs every test, and stops the server (also on failure).
# Exits non-zero when anything fails.
#
#   test.sh --sanitize   the same with AddressSanitizer and
#                        UndefinedBehaviorSanitizer, in build-sanitize/ (or
#                        $ORVA_BUILD_DIR); any finding fails the test that
#                        made it. LeakSanitizer stays off: the database
#                        engine's threads keep their memory to the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=0
for arg in "$@"; do
  case $arg in
    --sanitize) sanitize=1 ;;
    *) echo "usage: test.sh [--sanitize]" >&2; exit 2 ;;
  esac
done
"$root/scripts/install-deps.sh"
if [ "$sanitize" = 1 ]; then
  export ORVA_BUILD_DIR=${ORVA_BUILD_DIR:-$root/build-sanitize}
  # Read by CMake when it configures that folder the first time.
  export CFLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  export CXXFLAGS="$CFLAGS" LDFLAGS="-fsanitize=address,undefined"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
"$root/scripts/build.sh"
build=${ORVA_BUILD_DIR:-$root/build}

# Test login for the private server: from the environment, or made up for
# this run only. Nothing of it is kept in the repository.
export ISC_USER=${ISC_USER:-ORVATEST}
export ISC_PASSWORD=${ISC_PASSWORD:-$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)}
port=${ORVA_TEST_PORT:-$((20000 + RANDOM % 20000))}
srv=$(mktemp -d /tmp/orva-fbserver-XXXXXX)
trap '"$root/scripts/fbserver.sh" stop "$srv"; rm -rf "$srv"' EXIT
"$root/scripts/fbserver.sh" start "$srv" "$port" >/dev/null
export ORVA_TEST_SERVER="127.0.0.1/$port"
export ORVA_TEST_SERVER_DIR="$srv" ORVA_TEST_SERVER_PORT="$port"
export QT_QPA_PLATFORM=offscreen
# The embedded engine of the test programs keeps its lock files in a folder of
# this run's own, so that no other Firebird user of the machine (another test
# run, a process killed while holding a lock) can stall or disturb the tests.
export FIREBIRD_LOCK="$srv/embedded-lock"
mkdir -p "$FIREBIRD_LOCK"

cd "$build"
ctest --output-on-failure -j "${ORVA_TEST_JOBS:-$(nproc)}" --timeout 600
