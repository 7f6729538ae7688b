#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
trap 'bash scripts/wine-prefix.sh build stop' EXIT
# A test that fails is run once more: under a heavy parallel load Wine itself
# now and then ends a process with a crash of its own (seen as a Linux SIGSEGV
# of the loader after the test had passed). A test that fails twice fails.
ctest --preset default -j"$(nproc)" --repeat until-pass:2 "$@"
