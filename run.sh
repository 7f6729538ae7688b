#!/usr/bin/env bash
# The main job: builds Kestrune.dll and the mod archive, then plays a session
# in the stand-in game with the real DLL and reports on it (the report ends
# with where the log, the CSV and the archive are). Arguments go to the
# session: ./run.sh --count 1000 --seed 9
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
trap 'bash scripts/wine-prefix.sh build stop' EXIT
echo "session: playing a session in the stand-in game with the real Kestrune.dll" >&2
build/wine-run build/bin/kestrune_demo.exe "$@"
