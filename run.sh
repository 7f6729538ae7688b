#!/usr/bin/env bash
# The main job: builds Kestrune.dll and plays it in the stand-in game.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
status=0
build/wine-run build/bin/kestrune_demo.exe "$@" || status=$?
echo "== The mod archive: $PWD/dist/Kestrune-$(head -n 1 VERSION).zip"
exit "$status"
