#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: it only
# touches apt when a package is missing, and runs `apt-get update` at most once.
set -euo pipefail

# What `make test` builds and runs with: compilers and build tools (lld, which
# links the test executables much faster than the default linker), the test
# framework, the libraries the platform layer and the subsystems link, the
# system fonts the graphics module draws with (the web view's italics come with
# the extra faces), and Mesa's EGL and software renderer for the GL context.
packages=(
  build-essential
  cmake
  ninja-build
  ccache
  lld
  pkg-config
  libgtest-dev
  libgmock-dev
  libexpat1-dev
  # Tests read binary property lists that a second, independent writer wrote
  # (Python's plistlib), and have it read ours.
  python3
  libcurl4-openssl-dev
  libjavascriptcoregtk-4.1-dev
  # The browser engine behind the web view, a private virtual display for it
  # where none is set, and the sandbox its processes run in.
  libwebkit2gtk-4.1-dev
  xvfb
  bubblewrap
  xdg-dbus-proxy
  libsqlite3-dev
  libssl-dev
  zlib1g-dev
  libopencv-core-dev
  libopencv-imgproc-dev
  libopencv-imgcodecs-dev
  libeigen3-dev
  libcairo2-dev
  libfribidi-dev
  libjpeg62-turbo-dev
  libexiv2-dev
  fonts-dejavu-core
  fonts-dejavu-extra
  fonts-wqy-microhei
  libegl-dev
  libgles-dev
  libegl-mesa0
  libgl1-mesa-dri
  # The barcode scanner's decoder (its tests also write barcodes with it).
  libzxing-dev
)

# Optional groups, each for a build outside `make test`:
#   setup.sh bench   the benchmarks (Google Benchmark) and the libraries they
#                    compare ours with, which nothing else links (Thrift's
#                    compiler and C++ library with the Boost headers it
#                    includes, nlohmann-json)
#   setup.sh fuzz    the fuzz targets (clang and its fuzzing runtime)
#   setup.sh tools   the card scanner's training tools (the typefaces its synthetic cards are
#                    drawn in: tools/cardscanner/typefaces.txt)
for group in "$@"; do
  case "$group" in
    bench) packages+=(libbenchmark-dev thrift-compiler libthrift-dev libboost-dev nlohmann-json3-dev) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    tools) packages+=(fonts-ocr-a fonts-ocr-b fonts-dejavu-core fonts-dejavu-extra fonts-hack fonts-liberation2 fonts-croscore
                      fonts-urw-base35 fonts-freefont-ttf fonts-texgyre fonts-courier-prime fonts-noto-mono fonts-noto-core
                      fonts-open-sans fonts-go fonts-anonymous-pro fonts-inconsolata fonts-monoid fonts-fantasque-sans
                      fonts-3270 fonts-roboto-unhinted fonts-lato fonts-b612 fonts-clear-sans fonts-cabin fonts-karla
                      fonts-play fonts-quicksand fonts-crosextra-carlito fonts-firacode fonts-mononoki fonts-oxygen
                      fonts-jetbrains-mono fonts-league-mono fonts-agave fonts-jura fonts-dosis fonts-cantarell
                      fonts-comfortaa fonts-league-spartan) ;;
    *) echo "setup: unknown group $group (bench, fuzz, tools)" >&2; exit 2 ;;
  esac
done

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
