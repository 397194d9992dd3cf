#!/usr/bin/env bash
# Repeats the fresh-machine check: a new Debian 12 root made with
# debootstrap, nothing installed beforehand, a copy of the committed tree,
# and the README's two commands run inside it (the test command fully; the
# run command builds and starts the host with the editor, offscreen, and
# quits). Run as root; needs the Debian mirror the machine's apt uses.
#   scripts/fresh-machine-check.sh [ROOT_DIR]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/var/tmp/orva-fresh-root}
mirror=${ORVA_DEBIAN_MIRROR:-http://deb.debian.org/debian}

command -v debootstrap >/dev/null || { apt-get update -qq; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap; }
if [ ! -x "$root/bin/bash" ]; then
  debootstrap --variant=minbase bookworm "$root" "$mirror"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# The committed tree only, as a clean clone sees it.
rm -rf "$root/work"
mkdir -p "$root/work"
git -C "$repo" archive --format=tar --prefix=main/ HEAD | tar -x -C "$root/work"
if [ -d "$repo/../shared" ]; then cp -r "$repo/../shared" "$root/work/shared"; fi

mounts=(proc sys dev dev/pts)
cleanup() { for m in dev/pts dev sys proc; do umount -l "$root/$m" 2>/dev/null || true; done; }
trap cleanup EXIT
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"

in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
in_root bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git ca-certificates >/dev/null'
echo "== test command"
in_root bash -c 'cd /work/main && scripts/test.sh'
echo "== run command (offscreen, quits after start)"
in_root bash -c 'cd /work/main && QT_QPA_PLATFORM=offscreen scripts/run.sh --quit-after-start --quiet-errors --data-dir /tmp/orva-data'
echo "fresh-machine check passed"
