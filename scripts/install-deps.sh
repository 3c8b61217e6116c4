#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the demo and the program need.
# Idempotent: a second run installs nothing new.
set -euo pipefail
packages=(
  # build
  build-essential cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-webengine-dev libgl-dev libxcb1-dev
  libcurl4-openssl-dev libboost-regex-dev libjpeg62-turbo-dev libsdl2-image-dev libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the second compiler, for the sanitizer build and the fuzzers: Clang 14 with its libFuzzer and
  # sanitizer runtimes
  clang libclang-rt-14-dev
  # run time: a CJK font, the audio server
  fonts-wqy-microhei pulseaudio pulseaudio-utils
  # tests and demo: X server, window manager, tray host, input and screen tools, stand-ins
  xvfb xauth xdotool x11-utils openbox icewm tint2 xclip imagemagick python3 libnss3-tools openssl
  nodejs
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
