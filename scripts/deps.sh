#!/usr/bin/env bash
# Installs the Debian packages the build (and, with "test", the tests) need,
# skipping what is already there. Uses sudo when not root.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core libasound2-dev libusb-1.0-0-dev libpng-dev)
if [[ "${1:-}" == "test" ]]; then
  # Outside readers that check our files and figures, and the headless screen.
  packages+=(sox libsndfile1-dev python3-soundfile python3-numpy python3-mido libebur128-dev xvfb xauth
    clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
