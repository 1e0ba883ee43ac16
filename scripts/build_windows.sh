#!/usr/bin/env bash
# Builds the Windows program on Linux: ZUB64.exe and ZUB64-demo.exe (the open demo game
# inside) into build-win/win32/, cross-compiled with mingw-w64.
#
# The demo pack, the icon and the demo game's translated blocks are made by native tools first
# (build/), then handed to the cross build by path. Usage: scripts/build_windows.sh [native build dir] [windows build dir]
set -euo pipefail
cd "$(dirname "$0")/.."

native=${1:-build}
win=${2:-build-win}
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$native" -j"$jobs" --target zub_demo zub_icon zub_blocks_source

cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DZUB_TESTS=OFF -DZUB_BENCH=OFF \
    -DZUB_ICON_FILE="$PWD/$native/win32/zub64.ico" \
    -DZUB_DEMO_PACK_FILE="$PWD/$native/demo/zubdemo.p2pk" \
    -DZUB_BLOCKS_SOURCE="$PWD/$native/translated/generated/blocks_generated.cpp" > /dev/null
cmake --build "$win" -j"$jobs" --target ZUB64 ZUB64-demo zubdriver zubprobe
ls -l "$win/win32/ZUB64.exe" "$win/win32/ZUB64-demo.exe"
