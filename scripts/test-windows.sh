#!/usr/bin/env bash
# The same tests on Windows: installs what is missing, builds the Windows
# tool chain when there is none (scripts/windows/toolchain.sh), cross-builds
# the tree with MinGW-w64 into build-windows/ (or $ORVA_WIN_BUILD_DIR), and
# runs every test under Wine: offscreen, the embedded engine of the Windows
# build, and a private Linux server (scripts/fbserver.sh) reached through the
# Windows client for the server-form tests. Exits non-zero when anything
# fails. Arguments go to CTest (e.g. -R RegistryStore).
#
# Tests of behaviour only Linux has are skipped by name, each with its
# reason (the list below, and in the README); nothing else is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVA_WIN_BUILD_DIR:-$root/build-windows}
jobs=${ORVA_JOBS:-$(nproc)}

# Arguments are handed to CTest (e.g. -R DraftStore to run some tests only).

# Linux-only tests: name (a CTest regular expression) and reason.
skipped=(
  'DraftStore\.FolderFollowsXdgStateHomeAndHome$'  "the XDG base-directory rules of Linux (on Windows the drafts folder is below %LOCALAPPDATA%: DraftStore.FolderFollowsLocalAppData)"
  'Isql\.'  "runs Firebird's isql program itself on the SQL files; the Windows tool chain builds no isql.exe (Linux's isql-fb reads the Windows build's databases in the other tests)"
  # The settings store as an INI file (its text, its lock file, its folder);
  # on Windows the store is the registry key, and RegistryStore.* are these
  # behaviours' registry forms.
  '^SettingsStore\.HandWrittenValuesReadAsQtsIniReaderReadsThem$' "the INI file's own text as Qt's INI reader reads it"
  '^SettingsStore\.StringsRoundTripWithQSettingsBothWays$' "the INI file's lines byte for byte against QSettings' INI writer (RegistryStore.StringsRoundTripWithOtherProgramsBothWays)"
  '^SettingsStore\.AStoreWrittenByQtsIniWriterIsRead$' "a file written by QSettings' INI writer (RegistryStore.StringsRoundTripWithOtherProgramsBothWays, through QSettings' native store)"
  '^SettingsStore\.ANameWrittenOnlyByOtherSpellingsIsReplacedAndOtherGroupsKept$' "the INI file's sections and comments (RegistryStore.AnotherSpellingIsReplacedAndWhatTheModuleDidNotWriteIsKept)"
  '^SettingsStore\.AQSettingsWriterAndTheModuleWritingAtOnceLoseNothing$' "QSettings' INI lock file (RegistryStore.AQSettingsWriterAndTheModuleWritingAtOnceLoseNothing)"
  '^SettingsStore\.AWriterKilledWhileHoldingTheLockDoesNotBlockTheNext$' "QSettings' INI lock file left by a killed writer (RegistryStore.AWriterKilledWhileHoldingTheLockDoesNotBlockTheNext)"
  '^SettingsStore\.AWriteThatCannotLandSaysWhyAndChangesNothing$' "a store file that is malformed, a folder, below a file, a dangling link, or locked (RegistryStore.AWriteThatCannotLandSaysWhyAndChangesNothing)"
  '^SettingsStore\.AStoreThatCannotBeReadGivesEmptyReadsAndFailedWrites$' "a store file that is a folder, or whose folder is a file (RegistryStore.AKeyThatCannotBeOpenedGivesEmptyReadsAndFailedWrites)"
  '^SettingsStore\.AMalformedFileIsNeitherReadNorOverwrittenAndToldOnce$' "a malformed INI file; a registry key has no text to be malformed"
  '^SaveFixture\.AnIdentityCopyThatDidNotLandIsToldAndTheSaveStaysDone$' "the identity copy into a store file that is malformed, a folder, below a file, a dangling link, or locked (SaveFixture.AnIdentityCopyThatDidNotLandInTheRegistryIsToldAndTheSaveStaysDone)"
  # The class registry as an INI file; on Windows it is HKCU\Software\Classes,
  # checked by ComServer.* through regsvr32 and COM itself.
  '^PluginTest\.RegistrationRoundTripTouchesOnlyItsOwnKeys$' "the class registry's INI file (ComServer.RegisteredClassIsCreatedThroughComAndUnregisteredWithoutTrace)"
  '^PluginTest\.RegistrationFailsCleanlyWhenTheStoreCannotBeWritten$' "the class registry's INI file below a config folder that is a file"
  # Not built for Windows at all (CMakeLists.txt, tests/faults/CMakeLists.txt):
  #   a11y.ScreenReaderWalk          the AT-SPI screen-reader client is Linux's
  #   Terminated.*                   POSIX signals (SIGTERM, SIGINT, SIGHUP)
  #   LaunchWithBrokenSettings.*     the settings store as a file (on Windows
  #                                  it is the registry key)
  #   DbCheck.AsksForThePasswordOnATerminalWithoutEcho,
  #   DbCheck.WritesInTheTerminalsEncoding
  #                                  a POSIX pseudo-terminal and glibc's locales
)
skip_regex=""
for ((i = 0; i < ${#skipped[@]}; i += 2)); do
  skip_regex+="${skip_regex:+|}${skipped[i]}"
done

# The Linux side: the private server, isql-fb as the independent reader, fonts.
"$root/scripts/install-deps.sh"
# For the Windows desktop tests: the installer (makensis), the screen
# picture (ImageMagick's import), Wine's own fonts (the frames' Marlett).
win_missing=()
for p in nsis imagemagick fonts-wine; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || win_missing+=("$p")
done
if [ ${#win_missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${win_missing[@]}"
fi
t0=$(date +%s)
# ORVA_WIN_PREFIX: a tool chain built elsewhere (its prefix folder).
prefix=${ORVA_WIN_PREFIX:-$("$root/scripts/windows/toolchain.sh" | tail -1)}
t1=$(date +%s)

# Release at -O1: a fifth less compile time than CMake's -O3, and the tests,
# which wait on the engine and on Wine, run about as fast.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/cmake/mingw-w64.cmake" \
  -DORVA_WIN_PREFIX="$prefix" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE="${ORVA_BUILD_TYPE:-Release}" \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" >/dev/null
cmake --build "$build" --parallel "$jobs"
# The installer, for its check among the tests (which then uses it as built).
cmake --build "$build" --parallel "$jobs" --target windows-installer
export ORVA_INSTALLER_BUILT=1
t2=$(date +%s)

winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# A Wine prefix of this build folder's own, made once.
# (winedbg.exe off: see the crash debugger below.)
export WINEPREFIX="$build/wine" WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# Test login for the private server, as scripts/test.sh makes it.
export ISC_USER=${ISC_USER:-ORVATEST}
export ISC_PASSWORD=${ISC_PASSWORD:-$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)}
port=${ORVA_TEST_PORT:-$((20000 + RANDOM % 20000))}
srv=$(mktemp -d /tmp/orva-fbserver-XXXXXX)
agent_pid=""
cleanup() {
  rm -rf "$srv/agent"
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null
  "$root/scripts/fbserver.sh" stop "$srv"
  wineserver -k 2>/dev/null || true
  rm -rf "$srv"
}
trap cleanup EXIT
"$root/scripts/fbserver.sh" start "$srv" "$port" >/dev/null
mkdir -p "$srv/agent" "$srv/embedded-lock" "$srv/linux-lock" "$srv/temp"
# isql-fb, the independent reader, run for the Windows programs.
ORVA_LINUX_FIREBIRD_LOCK="$srv/linux-lock" \
  python3 "$root/scripts/windows/linux-agent.py" "$srv/agent" "$WINEPREFIX" &
agent_pid=$!

# What a Chinese Windows desktop gives: Wine takes the Windows locale from
# the Linux one, so the Windows programs run in zh_CN (user and system
# locale zh-CN, ANSI code page 936). The Linux locale is made here, in the
# build folder, from glibc's locale sources; nothing of the system changes.
# Set after the agent and the server started: they keep the Linux side's.
if [ ! -f "$build/locale/zh_CN.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$build/locale"
  localedef -i zh_CN -f UTF-8 "$build/locale/zh_CN.UTF-8"
fi
export LOCPATH="$build/locale" LC_ALL=zh_CN.UTF-8
unset LANGUAGE

# Wine hands no QT_* variable of the Linux environment to Windows programs:
# those are set in the prefix's own environment key. The temporary folder
# lies on drive Z:, so that a test file's path names the same file for the
# Linux server (Z:\tmp\x is /tmp/x).
wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d "$(winpath /usr/share/fonts/opentype/noto)" /f >/dev/null 2>&1
wine reg add 'HKCU\Environment' /v TEMP /d "$(winpath "$srv/temp")" /f >/dev/null 2>&1
wine reg add 'HKCU\Environment' /v TMP /d "$(winpath "$srv/temp")" /f >/dev/null 2>&1
# A program that crashes ends at once, with the crash as its exit code: no
# debugger is started for it. Wine's automatic one can hang with nobody at
# the console, and the crashed program, frozen under it, still counts as
# running for the embedded engine's other processes, which then wait for
# it in every later database creation.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d "" /f >/dev/null 2>&1
wineserver -w
# One Wine session for the whole run (ended by the clean-up), its own
# processes started here, away from any test's output; the tests run
# through scripts/windows/wine-run.sh all the same (CTest's emulator).
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1


export ORVA_TEST_SERVER="127.0.0.1/$port"
# The server folder as a Linux path: the test programs hand it to
# scripts/fbserver.sh, and read it as drive Z: (Wine's folder is /).
export ORVA_TEST_SERVER_DIR="$srv" ORVA_TEST_SERVER_PORT="$port"
export ORVA_LINUX_AGENT="$(winpath "$srv/agent")"
# The embedded engine of the Windows build: its root (plug-ins, character
# sets, messages) and a lock folder of this run's own. (On Windows the
# engine names its shared objects without the folder: one folder serves a
# whole Wine session.) The engine writes its log, firebird.log, into the
# root: the root is a folder of the build tree whose entries link to the
# tool chain's, so nothing is written into the tool chain.
fbroot="$build/firebird-root"
rm -rf "$fbroot"
mkdir -p "$fbroot"
for entry in "$prefix"/firebird/*; do
  [ "$(basename "$entry")" = firebird.log ] || ln -s "$entry" "$fbroot/"
done
export FIREBIRD="$(winpath "$fbroot")" FIREBIRD_LOCK="$(winpath "$srv/embedded-lock")"
export WINEPATH="$(winpath "$prefix/bin");$(winpath "$prefix/firebird");$(winpath "$build/bin")"

cd "$build"
rc=0
# The time-out guards against a hang (the longest test but the installer
# check, which sets its own, takes about 10 s under Wine). Under Wine the
# Windows engine now and then stalls several test programs at one moment
# while they attach (inside its synchronisation between processes; the same
# programs pass when started again, and Linux never shows it), so a test that
# fails or times out is run once more; every test that needed the second run
# is listed at the end, so that a real fault does not hide behind the retry.
# The stalls came more often with more test programs attaching at once (two
# within minutes with 13 side by side, about one in two runs with 4): at most
# four run side by side unless ORVA_TEST_JOBS says otherwise.
jobs=${ORVA_TEST_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
log="$build/ctest-windows.log"
set +e
ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2 \
  ${skip_regex:+-E "$skip_regex"} "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
retried=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$log" |
  sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u || true)
if [ -n "$retried" ]; then
  echo "test-windows: these tests failed at the first run and were run again (see $log):" >&2
  echo "$retried" | sed 's/^/  /' >&2
fi
t3=$(date +%s)
echo "test-windows: tool chain $((t1 - t0)) s, cross-build $((t2 - t1)) s, tests under Wine $((t3 - t2)) s" >&2
exit $rc
