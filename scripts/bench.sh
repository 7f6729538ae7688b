#!/usr/bin/env bash
# Builds everything and runs the benchmark: what a hit costs through the real
# Kestrune.dll's patch, and what the library's lookups and start-up work cost.
#   scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
stop_wine_on_exit build
bash scripts/build.sh
build/wine-run build/bin/kestrune_bench.exe
# The script compiler (native): a folder at once against a process per script.
build/native/bin/kestrune_compiler_bench
