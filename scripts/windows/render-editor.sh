#!/usr/bin/env bash
# The editor as a Windows user sees it: the host of a Windows build started
# under Wine with Qt's windows platform (not offscreen) on an X server of
# its own at 96 dpi, the editor opened on a demo database, and the screen
# saved as a PNG once the host says it is ready.
#   scripts/windows/render-editor.sh HOST_EXE OUT_PNG
# Wine's environment (WINEPREFIX, WINEPATH, FIREBIRD, FIREBIRD_LOCK) comes
# from the caller (scripts/test-windows.sh). Fails when the host does not
# start, the editor does not open, or the screen is empty.
#
# Under Wine the windows platform may not end its process after quitting;
# the host is therefore ended by its process id once the picture is taken,
# which is not a failure.
set -euo pipefail
host=${1:?usage: render-editor.sh HOST_EXE OUT_PNG}
out=${2:?usage: render-editor.sh HOST_EXE OUT_PNG}
mkdir -p "$(dirname "$out")"
work=$(mktemp -d /tmp/orvais-render-XXXXXX)
xpid="" hpid=""
# The desktop's process and the host it started (its child process).
tree() { local c; for c in $(ps -o pid= --ppid "$1" 2>/dev/null); do tree "$c"; done; echo "$1"; }
end_host() {
    [ -n "$hpid" ] || return 0
    local pids; pids=$(tree "$hpid")
    kill $pids 2>/dev/null || true
    for _ in $(seq 20); do kill -0 $pids 2>/dev/null || break; sleep 0.5; done
    kill -9 $pids 2>/dev/null || true
    wait "$hpid" 2>/dev/null || true
    hpid=""
}
cleanup() {
    end_host
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# An X server of this run's own at 96 dpi; Xvfb picks a free display
# itself and writes its number.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset 5>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
display=":$(cat "$work/display")"

winpath() { local p=${1//\//\\}; echo "Z:$p"; }
# The desktop of a Chinese Windows, as far as the window frames drawn by
# Wine need it: 96 dpi; the frame's caption font (Tahoma) linked first to a
# Chinese font, as Windows links it to its own (else the caption's Chinese
# draws as boxes); and Marlett, the caption buttons' font, among the
# system's fonts (else they draw as the letters 0, 1, r).
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
cjk_link='NotoSansCJK-Regular.ttc,Noto Sans CJK SC'
links='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
tahoma=$({ wine reg query "$links" /v Tahoma 2>/dev/null || true; } | tr -d '\r' | sed -n 's/^ *Tahoma *REG_MULTI_SZ *//p')
case "$tahoma" in
    "$cjk_link"*) ;;
    *) wine reg add "$links" /v Tahoma /t REG_MULTI_SZ /d "$cjk_link${tahoma:+\\0$tahoma}" /f >/dev/null 2>&1 ;;
esac
# In the Chinese locale the frames' fonts are "MS Shell Dlg" (the caption
# too), which the system's font substitutes make SimSun, the face Windows
# ships; here the Chinese font stands in for SimSun and NSimSun.
substitutes='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
for face in SimSun NSimSun; do
    wine reg add "$substitutes" /v "$face" /d 'Noto Sans CJK SC' /f >/dev/null 2>&1
done
fonts="$WINEPREFIX/drive_c/windows/Fonts"
[ -e "$fonts/marlett.ttf" ] || { mkdir -p "$fonts"; cp /usr/share/wine/fonts/marlett.ttf "$fonts/"; }
: >"$work/out"
# In a Wine desktop of its own, which frames the windows as Windows does
# (Xvfb runs no window manager).
DISPLAY=$display wine explorer /desktop=orvais-render,1280x1024 "$host" -platform windows --data-dir "$(winpath "$work/data")" --open-editor \
    --print-ready --quiet-errors >"$work/out" 2>"$work/err" &
hpid=$!
ready=0
for _ in $(seq 240); do
    if tr -d '\r' <"$work/out" | grep -qx ready; then ready=1; break; fi
    kill -0 "$hpid" 2>/dev/null || break
    sleep 0.5
done
tr -d '\r' <"$work/out"
if [ "$ready" -ne 1 ]; then
    echo "the host did not get ready:" >&2
    tr -d '\r' <"$work/err" >&2
    exit 1
fi
tr -d '\r' <"$work/out" | grep -qx 'document window: 物业管理企业基本信息' \
    || { echo "the editor did not open" >&2; exit 1; }
sleep ${ORVA_RENDER_WAIT:-3} # the first paint of every child window
import -display "$display" -window root "$out"
end_host
colours=$(identify -format '%k' "$out")
echo "screen saved: $out ($colours colours)"
[ "$colours" -gt 16 ] || { echo "the screen is (nearly) empty" >&2; exit 1; }
