#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and the tests need and this machine lacks.
set -euo pipefail

packages=(cmake g++ clang make nasm pkg-config libpng-dev zlib1g-dev libgtest-dev libgmock-dev
          libbenchmark-dev unadf clang-format
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xdotool x11-utils imagemagick
          python3 bc pulseaudio pulseaudio-utils)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
