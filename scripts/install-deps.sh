#!/usr/bin/env bash
# Installs every Debian package and npm module the build and the tests need.
# Safe to run again: apt-get and npm ci skip what is already there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake pkg-config ninja-build ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libsecp256k1-dev libssl-dev
  libboost1.81-dev nlohmann-json3-dev libbrotli-dev libidn2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth xdotool xclip dbus-x11 gnome-keyring dante-server microsocks zenity kdialog
  imagemagick webkit2gtk-driver webp-pixbuf-loader xdg-utils desktop-file-utils
  chromium nodejs ca-certificates openssl util-linux procps iproute2
  php-cli php-curl php-xml apache2-bin lintian
  ffmpeg gstreamer1.0-libav gstreamer1.0-plugins-bad fonts-noto-color-emoji
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

for dir in web tests/node; do
  if [ -f "$here/$dir/package-lock.json" ]; then
    (cd "$here/$dir" && npm ci --no-audit --no-fund)
  fi
done
