#!/usr/bin/env bash
# Repeats the fresh-machine check: a new Debian 12 root made with
# debootstrap, nothing installed beforehand, a copy of the committed tree,
# and the README's commands run inside it (the test command fully; the run
# command builds and starts the host with the editor, offscreen, and quits;
# the package command builds the .deb and checks it with lintian). Then the
# package is installed with apt-get into a second new root that has no
# build tools, and the installed host is started there as a new user starts
# it: it must create the user's demo database under the XDG data folder and
# open the editor. Run as root; needs the Debian mirror the machine's apt
# uses.
#   scripts/fresh-machine-check.sh [ROOT_DIR [INSTALL_ROOT_DIR]]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/var/tmp/orva-fresh-root}
root2=${2:-/var/tmp/orva-fresh-install-root}
mirror=${ORVA_DEBIAN_MIRROR:-http://deb.debian.org/debian}

command -v debootstrap >/dev/null || { apt-get update -qq; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap; }
make_root() {
  if [ ! -x "$1/bin/bash" ]; then
    debootstrap --variant=minbase bookworm "$1" "$mirror"
  fi
  cp /etc/resolv.conf "$1/etc/resolv.conf" 2>/dev/null || true
}
make_root "$root"

# The committed tree only, as a clean clone sees it.
rm -rf "$root/work"
mkdir -p "$root/work"
git -C "$repo" archive --format=tar --prefix=main/ HEAD | tar -x -C "$root/work"
if [ -d "$repo/../shared" ]; then cp -r "$repo/../shared" "$root/work/shared"; fi

mounted=()
mount_root() {
  mount -t proc proc "$1/proc"
  mount --rbind /sys "$1/sys"
  mount --rbind /dev "$1/dev"
  mounted+=("$1")
}
cleanup() {
  for r in "${mounted[@]}"; do
    for m in dev/pts dev sys proc; do umount -l "$r/$m" 2>/dev/null || true; done
  done
}
trap cleanup EXIT
mount_root "$root"

# ORVA_JOBS and ORVA_TEST_JOBS (build and test parallelism) pass through.
in_root() {
  local r=$1; shift
  chroot "$r" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    ${ORVA_JOBS:+ORVA_JOBS=$ORVA_JOBS} ${ORVA_TEST_JOBS:+ORVA_TEST_JOBS=$ORVA_TEST_JOBS} "$@"
}
in_root "$root" bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git ca-certificates >/dev/null'
echo "== test command"
in_root "$root" bash -c 'cd /work/main && scripts/test.sh'
echo "== run command (offscreen, quits after start)"
in_root "$root" bash -c 'cd /work/main && QT_QPA_PLATFORM=offscreen scripts/run.sh --quit-after-start --quiet-errors --data-dir /tmp/orva-data'
echo "== package command"
deb=$(in_root "$root" bash -c 'cd /work/main && scripts/package.sh' | tail -n 1)
[ -f "$root$deb" ] || { echo "no package made ($deb)" >&2; exit 1; }

echo "== install into a second new root without build tools"
make_root "$root2"
mount_root "$root2"
cp "$root$deb" "$root2/tmp/"
pkg=/tmp/$(basename "$deb")
in_root "$root2" bash -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $pkg >/dev/null"
for tool in cmake c++ g++ gcc make; do
  if in_root "$root2" bash -c "command -v $tool" >/dev/null; then
    echo "the install root has the build tool $tool" >&2; exit 1
  fi
done
echo "== installed host, first start of a new user (offscreen, quits after start)"
in_root "$root2" bash -c 'id orvauser >/dev/null 2>&1 || useradd -m orvauser'
out=$(in_root "$root2" su - orvauser -c 'QT_QPA_PLATFORM=offscreen orvais-host --open-editor --quit-after-start --quiet-errors')
echo "$out"
echo "$out" | grep -q '^document window: 物业管理企业基本信息$' || { echo "the installed host did not open the editor" >&2; exit 1; }
[ -f "$root2/home/orvauser/.local/share/VRAX/orvais-host/DB/ORVAIS.GDB" ] ||
  { echo "the installed host did not create the demo database under the user's data folder" >&2; exit 1; }
[ -f "$root2/usr/share/applications/orvais-host.desktop" ] || { echo "no menu entry" >&2; exit 1; }
echo "fresh-machine check passed"
