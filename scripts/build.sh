#!/usr/bin/env bash
# Installs what is missing, configures (once) and builds everything, and
# makes the private Wine prefix with its server running. Each step says in
# one line what it starts and where its output goes (build/logs/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/setup.sh
[ -f build/build.ninja ] || run_step configure "configuring the cross build" cmake --preset default
# How many build steps are due (Ninja's dry run); nothing is said when none.
due=$(ninja -C build -n 2>/dev/null | grep -c '^\[' || true)
if [ "${due:-0}" -gt 0 ]; then
  run_step build "building $due targets" cmake --build --preset default -- -j"$(nproc)"
  warnings=$(grep -c 'warning:' build/logs/build.log || true)
  [ "${warnings:-0}" -eq 0 ] || echo "build: $warnings compiler warnings, see build/logs/build.log" >&2
fi
bash scripts/wine-prefix.sh build
