#!/usr/bin/env bash
# The main job: builds Kestrune.dll and plays it in the stand-in game.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
build/wine-run build/bin/kestrune_demo.exe "$@"
