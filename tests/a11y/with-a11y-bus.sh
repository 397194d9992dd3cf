#!/usr/bin/env bash
# Runs a command the way a desktop with a screen reader runs programs: on a
# private session bus, on an X server of its own (Xvfb, on a free display),
# with the AT-SPI accessibility bus and registry started. Everything started
# here is stopped on exit. Exits 77 (a skip for CTest) with a line saying
# why, only when those parts are missing or the bus does not come up.
set -u
skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}
launcher=""
for f in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$f" ] && launcher=$f && break
done
[ -n "$launcher" ] || skip "at-spi-bus-launcher (at-spi2-core) is not installed"
command -v dbus-daemon >/dev/null || skip "dbus-daemon (dbus) is not installed"
command -v dbus-send >/dev/null || skip "dbus-send (dbus) is not installed"
command -v Xvfb >/dev/null || skip "Xvfb (xvfb) is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "pyatspi (python3-pyatspi) is not installed"

work=$(mktemp -d /tmp/orva-a11y-XXXXXX)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A private session bus: nothing of the caller's desktop is used. The
# script runs again inside it; dbus-run-session stops the bus afterwards.
if [ -z "${ORVA_A11Y_SESSION:-}" ]; then
    command -v dbus-run-session >/dev/null || skip "dbus-run-session (dbus) is not installed"
    rm -rf "$work"
    ORVA_A11Y_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

# Xvfb picks a free display itself and writes its number.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n1 "$work/display")
export DISPLAY

# The accessibility bus's socket goes into a runtime folder of this run.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
launcher_pid=$!
pids+=($launcher_pid)
up=0
for _ in $(seq 100); do
    # Asked without starting it: the launcher started above owns the name.
    if dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true" &&
        dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress \
            >"$work/a11y.addr" 2>/dev/null && grep -q unix "$work/a11y.addr"; then
        up=1
        break
    fi
    sleep 0.1
done
[ "$up" = 1 ] || { cat "$work/launcher.log" >&2; skip "the AT-SPI accessibility bus did not start"; }

export NO_AT_BRIDGE=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data-home"
# The embedded engine keeps its locks here, apart from other programs'.
export FIREBIRD_LOCK="$work/fblock"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$FIREBIRD_LOCK"
export ORVA_A11Y_WORK="$work"
"$@"
