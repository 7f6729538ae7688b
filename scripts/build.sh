#!/usr/bin/env bash
# Installs what is missing, configures (once) and builds everything, and
# makes the private Wine prefix with its server running. Each step says in
# one line what it starts and where its output goes (build/logs/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/setup.sh
[ -f build/build.ninja ] || run_step configure "configuring the cross build" cmake --preset default
run_step build "building what is not up to date (the DLL, the tools, the tests, the archive)" \
  cmake --build --preset default -- -j"$(nproc)"
steps=$(grep -c '^\[[0-9]*/[0-9]*\] [BLGCWP]' build/logs/build.log || true)
warnings=$(grep -c 'warning:' build/logs/build.log || true)
if [ "${steps:-0}" -eq 0 ]; then
  echo "build: everything was up to date" >&2
else
  echo "build: ${steps} steps, ${warnings:-0} compiler warnings" >&2
fi
bash scripts/wine-prefix.sh build
