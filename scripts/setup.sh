#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it only
# touches apt when a package is missing, and runs `apt-get update` at most once.
set -euo pipefail

packages=(
  build-essential
  cmake
  ninja-build
  ccache
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  nlohmann-json3-dev
  libexpat1-dev
  libplist-dev
  libcurl4-openssl-dev
  libjavascriptcoregtk-4.1-dev
  libgumbo-dev
  libsqlite3-dev
  libssl-dev
  zlib1g-dev
  libopencv-core-dev
  libopencv-imgproc-dev
  libopencv-imgcodecs-dev
  libeigen3-dev
  libcairo2-dev
  fonts-dejavu-core
  fonts-dejavu-extra
  fonts-ocr-a
  fonts-ocr-b
  libegl-dev
  libgles-dev
  libegl-mesa0
  libgl1-mesa-dri
)

# `setup.sh fuzz` adds what the fuzz build needs (clang and its fuzzing runtime).
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
