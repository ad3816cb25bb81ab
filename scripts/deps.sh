#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Safe to run again: it installs only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build g++ ccache mold lld pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-charts-dev qt6-multimedia-dev qtkeychain-qt6-dev
  qt6-qpa-plugins libgl-dev fonts-dejavu-core
  liblo-dev liblo-tools
  libicu-dev
  libyuv-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libsrt-gnutls-dev srt-tools
  libpulse-dev pulseaudio pulseaudio-utils
  libwebrtc-audio-processing-dev espeak-ng sox
  libdlib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  # clang 16's sanitizer runtimes run its own llvm-symbolizer (recommended, not required, by
  # clang-16): without it no report names a function, so the suppressions that name Qt's
  # functions match nothing and a race wholly inside Qt fails the ThreadSanitizer run.
  llvm-16
  xvfb xauth
  desktop-file-utils
  python3
  libxcb1-dev libxcb-ewmh-dev libxcb-xtest0-dev libxtst-dev
  dbus-daemon dbus-bin gnome-keyring
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
