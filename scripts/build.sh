#!/usr/bin/env bash
# Installs what is missing, configures (once) and builds everything, and
# makes the private Wine prefix with its server running. Each step says in
# one line what it starts and where its output goes (build/logs/); the build
# counts its steps as it goes.
# The caller stops the Wine server (see stop_wine_on_exit in steps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/setup.sh

# A build folder that another folder's clone configured (a copied or moved
# clone) holds that folder's paths everywhere, its Wine prefix too: it is made
# afresh. One that an older version configured, or a configuration that was
# stopped halfway, is configured again over its cache.
cache=build/CMakeCache.txt
if [ -f "$cache" ]; then
  home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  if [ -n "$home" ] && [ "$home" != "$PWD" ]; then
    echo "configure: build/ was made for the clone in $home; making it afresh" >&2
    bash scripts/wine-prefix.sh build stop
    rm -rf build
  fi
fi
configure() {
  cmake --preset default && return 0
  echo "configure: failed over the existing cache; configuring from a fresh one" >&2
  rm -rf build/CMakeCache.txt build/CMakeFiles
  cmake --preset default
}
stamp="build/kestrune-configured"
inputs=$(cat CMakePresets.json cmake/mingw-i686.cmake | cksum)
if [ ! -f build/build.ninja ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$inputs" ]; then
  run_step configure "configuring the cross build" configure
  printf '%s\n' "$inputs" >"$stamp"
fi

bash scripts/wine-prefix.sh build
run_counted_step build "building what is not up to date (the DLL, the tools, the tests, the archive)" 0 "" \
  cmake --build --preset default -- -j"$(nproc)"
# The steps of the build itself (the largest total), not those of a build it
# runs inside it.
steps=$(awk -F'[][/]' '/^\[[0-9]+\/[0-9]+\] [BLGCWP]/ { n[$3]++; if ($3 + 0 > most) most = $3 + 0 }
                       END { print n[most] + 0 }' build/logs/build.log)
warnings=$(grep -c 'warning:' build/logs/build.log || true)
if [ "${steps:-0}" -eq 0 ]; then
  echo "build: everything was up to date" >&2
else
  echo "build: ${steps} steps, ${warnings:-0} compiler warnings" >&2
fi
