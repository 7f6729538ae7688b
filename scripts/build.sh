#!/usr/bin/env bash
# Installs what is missing, configures (once) and builds everything, and
# makes the private Wine prefix with its server running.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default -- -j"$(nproc)" | grep -v '^\[' || true
test "${PIPESTATUS[0]}" -eq 0
bash scripts/wine-prefix.sh build
