#!/usr/bin/env bash
# Builds the Windows program and plays the open demo game in its window under Wine (on a Linux
# desktop; on Windows, run build-win/host/ZUB64-demo.exe instead). Installs what is missing
# from Debian's packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
scripts/build_windows.sh build build-win
if [ -z "${DISPLAY:-}" ]; then
    echo "No X display: run build-win/host/ZUB64-demo.exe on a desktop (wine ZUB64-demo.exe)." >&2
    exit 1
fi
WINEDEBUG=${WINEDEBUG:--all} exec wine build-win/host/ZUB64-demo.exe
