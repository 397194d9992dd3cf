#!/usr/bin/env bash
# Checks the Windows installer under Wine, in a Wine prefix of its own (a
# new "machine"): for each install mode (per user, per machine) a silent
# install, the installed host started with the editor on an X server of its
# own (Xvfb at 96 dpi, the windows platform), the end of the session while
# the host runs with the editor open (the host must end by itself, with
# status 0, before the system ends it), and a silent uninstall that must leave
# no installed file, Start-menu entry or class key behind, while the user's
# data (the settings key, the data folder) stays. The installed host must
# read every picture format the import offers: orva-image-probe, a Qt
# program of the same build, is run from the installed folder (with the
# installed Qt and image plug-ins) on a TIFF and a WebP picture made here
# with ImageMagick.
#
# Nothing here touches the caller's Wine prefix, X server or build tree
# (besides reading the installer): the check runs beside any other test.
#   scripts/windows-installer-check.sh BUILD_DIR [IMAGE_PROBE_EXE]
#     (a cross-build; its windows-installer target is built first unless
#     ORVA_INSTALLER_BUILT=1 says the caller built it)
set -euo pipefail
build=${1:?usage: windows-installer-check.sh BUILD_DIR [IMAGE_PROBE_EXE]}
probe=${2:-$build/bin/orva-image-probe.exe}
jobs=${ORVA_JOBS:-4}
if [ "${ORVA_INSTALLER_BUILT:-0}" != 1 ]; then
    cmake --build "$build" -j "$jobs" --target windows-installer orva-image-probe >/dev/null
fi
setup=$(ls "$build"/orvais-setup-*.exe)
[ -f "$probe" ] || { echo "no image probe at $probe" >&2; exit 1; }
echo "installer: $(basename "$setup") ($(stat -c %s "$setup") bytes, $(du -k "$setup" | cut -f1) KiB)"

export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/orvais-wine-XXXXXX)
export WINEDEBUG=-all
# Only what was installed: no tool-chain folders on the path, no engine
# root or lock folder from the caller (scripts/test-windows.sh sets them).
unset WINEPATH FIREBIRD FIREBIRD_LOCK
xpid=""
trap 'wineserver -k 2>/dev/null || true; [ -n "$xpid" ] && kill "$xpid" 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w

# An X server of its own for the installed host (Xvfb picks a free display
# and writes its number).
Xvfb -displayfd 5 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset 5>"$WINEPREFIX/display" 2>/dev/null &
xpid=$!
for _ in $(seq 100); do [ -s "$WINEPREFIX/display" ] && break; sleep 0.1; done
[ -s "$WINEPREFIX/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$WINEPREFIX/display")"
# Every program of the prefix on that display: the session's desktop
# (explorer.exe, started by the session's first program) must be on the
# same X server as the host's windows.
export DISPLAY=$display

# A TIFF and a WebP picture for the installed folder's image plug-ins.
mkdir -p "$WINEPREFIX/pictures"
convert -size 40x30 xc:'#c03020' "$WINEPREFIX/pictures/p.tif"
convert -size 40x30 xc:'#2060c0' -define webp:lossless=true "$WINEPREFIX/pictures/p.webp"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
classes=('CLSID\{AEDFE0DB-3155-4A0F-AFEC-8BB50FD7F879}' 'ORVACorpInfo.ORVACorpInfo'
         'TypeLib\{BD0BF780-75AC-428B-AD2B-FC62D0A7A263}' 'Interface\{307D15BA-65C7-40EE-9CC6-AECFFE89C1F6}')
# reg.exe prints the one value asked for on the line of its type, in the
# console's code page (936 in a Chinese locale, which a UTF-8 sed cannot
# read: bytes, then); the default value's name is in the user's language
# ("(Default)", "(默认)").
reg_value() { # KEY VALUE ("" for the default value) -> the string, or nothing
    local which=(/v "$2"); [ -z "$2" ] && which=(/ve)
    { wine reg query "$1" "${which[@]}" 2>/dev/null || true; } | LC_ALL=C tr -d '\r' |
        LC_ALL=C sed -n 's/^.* REG_SZ *//p' | head -n1
}
unix_path() { winepath -u "$1" 2>/dev/null; }

for mode in CurrentUser AllUsers; do
    echo "== $mode"
    timeout 300 wine "$setup" /S "/$mode" || fail "$mode: the installer failed"
    wineserver -w
    hive=HKCU; [ "$mode" = AllUsers ] && hive=HKLM
    dir=$(reg_value "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ORVAIS" InstallLocation)
    [ -n "$dir" ] || { fail "$mode: no uninstall entry in $hive"; continue; }
    echo "installed in $dir"
    server=$(reg_value "$hive\\Software\\Classes\\CLSID\\{AEDFE0DB-3155-4A0F-AFEC-8BB50FD7F879}\\InprocServer32" "")
    [ "$server" = "$dir\\ORVACorpInfo.dll" ] || fail "$mode: InprocServer32 is '$server'"
    udir=$(unix_path "$dir")
    shortcut=$(find "$WINEPREFIX/drive_c" -name '物业管理信息系统.lnk')
    [ -n "$shortcut" ] || fail "$mode: no Start-menu entry 物业管理信息系统"
    for plugin in qjpeg qgif qtiff qwebp qico; do
        [ -f "$udir/imageformats/$plugin.dll" ] || fail "$mode: no imageformats\\$plugin.dll installed"
    done
    cp "$probe" "$udir/orva-image-probe.exe"
    wine "$dir\\orva-image-probe.exe" "$(winepath -w "$WINEPREFIX/pictures/p.tif")" \
        "$(winepath -w "$WINEPREFIX/pictures/p.webp")" >"$WINEPREFIX/probe.out" 2>&1 </dev/null || true
    rm -f "$udir/orva-image-probe.exe"
    probed=$(tr -d '\r' <"$WINEPREFIX/probe.out")
    echo "$probed"
    grep -qx 'p.tif: tiff 40x30' <<<"$probed" || fail "$mode: the installed programs do not read TIFF"
    grep -qx 'p.webp: webp 40x30' <<<"$probed" || fail "$mode: the installed programs do not read WebP"
    # What it printed tells whether it started and opened the editor; it
    # must then end by itself within 20 s.
    wine "$dir\\orvais-host.exe" --open-editor --quit-after-start --quiet-errors \
        >"$WINEPREFIX/host.out" 2>/dev/null &
    hpid=$!
    ended=0
    for _ in $(seq 280); do
        kill -0 "$hpid" 2>/dev/null || { ended=1; break; }
        tr -d '\r' <"$WINEPREFIX/host.out" | grep -q '^document window' && break
        sleep 0.5
    done
    for _ in $(seq 40); do
        [ "$ended" -eq 1 ] && break
        kill -0 "$hpid" 2>/dev/null || ended=1
        sleep 0.5
    done
    rc=0
    if [ "$ended" -eq 1 ]; then
        wait "$hpid" || rc=$?
    else
        fail "$mode: the installed host did not end by itself after quitting"
        wineserver -k 2>/dev/null || true
        wait "$hpid" 2>/dev/null || true
    fi
    out=$(tr -d '\r' <"$WINEPREFIX/host.out")
    echo "$out"
    [ "$rc" -eq 0 ] || fail "$mode: the installed host failed ($rc)"
    wineserver -k 2>/dev/null || true
    grep -q '^document window: 物业管理企业基本信息$' <<<"$out" || fail "$mode: the editor did not open"

    # The end of the session (log-off, shutdown: WM_QUERYENDSESSION and
    # WM_ENDSESSION to every window) while the editor is open. The system
    # ends a process once the session ends (status 137 here); the host has
    # ended by itself before that, cleanly, with status 0.
    wine "$dir\\orvais-host.exe" --open-editor --print-ready --quiet-errors \
        >"$WINEPREFIX/session.out" 2>/dev/null &
    hpid=$!
    ready=0
    for _ in $(seq 280); do
        kill -0 "$hpid" 2>/dev/null || break
        tr -d '\r' <"$WINEPREFIX/session.out" | grep -qx ready && { ready=1; break; }
        sleep 0.5
    done
    if [ "$ready" -ne 1 ]; then
        fail "$mode: the host did not get ready for the end of the session"
        wineserver -k 2>/dev/null || true
        wait "$hpid" 2>/dev/null || true
    else
        timeout 120 wineboot --end-session || true
        for _ in $(seq 60); do kill -0 "$hpid" 2>/dev/null || break; sleep 0.5; done
        rc=0
        if kill -0 "$hpid" 2>/dev/null; then
            fail "$mode: the host was still running 30 s after the end of the session"
            wineserver -k 2>/dev/null || true
            wait "$hpid" 2>/dev/null || true
        else
            wait "$hpid" || rc=$?
            echo "end of the session: the host ended with status $rc"
            [ "$rc" -eq 0 ] || fail "$mode: the host did not end cleanly at the end of the session ($rc)"
        fi
    fi
    wineserver -k 2>/dev/null || true
    timeout 300 wine "$dir\\uninstall.exe" /S || fail "$mode: the uninstaller failed"
    wineserver -w
    sleep 2 # the uninstaller's copy in the temporary folder finishes after it
    [ ! -e "$udir" ] || fail "$mode: $dir is left"
    left=$(find "$WINEPREFIX/drive_c" -name '物业管理信息系统.lnk')
    [ -z "$left" ] || fail "$mode: Start-menu entry left: $left"
    for key in "${classes[@]}"; do
        for h in HKCU HKLM; do
            if wine reg query "$h\\Software\\Classes\\$key" >/dev/null 2>&1; then fail "$mode: $h\\Software\\Classes\\$key left"; fi
        done
    done
    [ -n "$(reg_value 'HKCU\Software\VRAX\ORVAISSYS' DBLocPath)" ] || fail "$mode: the user's settings are gone"
    data=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/VRAX/orvais-host/DB/ORVAIS.GDB')
    [ -n "$data" ] || fail "$mode: the user's data folder is gone"
done
echo "$failures check(s) failed"
[ "$failures" -eq 0 ]
