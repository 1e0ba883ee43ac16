#!/usr/bin/env bash
# Installs from Debian's packages whatever this machine lacks: by default everything the build and
# the tests need; with "play", only what building the Windows program and playing it under Wine
# needs (scripts/play_windows.sh).
set -euo pipefail

# Building the programs (the native tools and the cross build) and playing under Wine.
play=(cmake g++ make nasm zlib1g-dev libpng-dev
      g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xdotool imagemagick)
# The tests, the benchmarks, the checks and the second compiler, on top of those.
tests=(clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev unadf clang-format python3 bc
       x11-utils pulseaudio pulseaudio-utils)

case "${1:-all}" in
    play) packages=("${play[@]}") ;;
    all) packages=("${play[@]}" "${tests[@]}") ;;
    *)
        echo "usage: scripts/setup.sh [play]" >&2
        exit 2
        ;;
esac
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
