#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (as root, or
# through sudo). Does nothing when everything is present.
#   install-deps.sh [--packaging]   also what making and checking the .deb needs
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-image-formats-plugins libqt6svg6 qt6-translations-l10n libgl-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev zlib1g-dev libexif-dev
  libgtest-dev
  fonts-noto-cjk
  dbus xvfb at-spi2-core python3-pyatspi
)
# The package: CPack's DEB generator runs dpkg-shlibdeps (dpkg-dev) and
# file; lintian checks the result.
if [ "${1:-}" = "--packaging" ]; then
  pkgs+=(dpkg-dev file lintian)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# The server package would otherwise ask for a SYSDBA password.
echo "firebird3.0-server shared/firebird/enabled boolean false" | $SUDO debconf-set-selections || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
