#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
trap 'bash scripts/wine-prefix.sh build stop' EXIT
ctest --preset default -j"$(nproc)" "$@"
