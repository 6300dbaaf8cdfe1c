#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent; run as root (or through sudo) on Debian 12.
set -euo pipefail

PACKAGES=(
  cmake g++ gcc ninja-build make pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libimgui-dev libstb-dev
  tcc
  clang-14 libclang-rt-14-dev
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi
  valgrind
  xvfb xauth libgl1-mesa-dri mesa-utils libx11-dev libxtst-dev
  fonts-dejavu-core fonts-lato fonts-noto-cjk fonts-noto-color-emoji
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: installed ${missing[*]}"
