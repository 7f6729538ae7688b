#!/usr/bin/env bash
# Installs what is missing, configures (once) and builds everything, and
# makes the private Wine prefix with its server running.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
[ -f build/build.ninja ] || cmake --preset default >/dev/null
# Ninja's progress lines are left out; a failed build still fails here.
set +e
cmake --build --preset default -- -j"$(nproc)" | grep -v -e '^\[' -e '^ninja: no work to do'
rc=${PIPESTATUS[0]}
set -e
[ "$rc" -eq 0 ] || { echo "build failed" >&2; exit "$rc"; }
bash scripts/wine-prefix.sh build
