#!/usr/bin/env bash
# Kills a scripted user's host with SIGKILL at random moments while it
# types (KILLS times, 100 unless given), opens the editor again after each
# kill and counts the reopenings that offered back every entry taken before
# the kill's last taken field, and those that lost any. Builds first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null
export QT_QPA_PLATFORM=offscreen
export ORVA_DRAFT_KILLS=${1:-100}
exec "$build/bin/test_faults" --gtest_also_run_disabled_tests \
  --gtest_filter='KilledWhileTyping.DISABLED_KillLoop'
