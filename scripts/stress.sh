#!/usr/bin/env bash
# Builds everything and runs the stress test for longer than the suite does:
# script threads, the game thread, the UI thread and the co-save thread at
# once through the real DLL, with no limit on the number of hits; scripts set
# values that are no finite number among the others.
#   scripts/stress.sh [seconds]     (default 120)
# The plug-in's copy of its log lines on the standard output goes to
# build/stress-console.log, so the run's own lines stay readable.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
source scripts/steps.sh
stop_wine_on_exit build
bash scripts/build.sh
console=build/stress-console.log
# The test runs in a game folder of its own: the file is named from the root.
console_windows="Z:$(printf '%s' "$PWD/$console" | tr / '\\')"
status=0
KESTRUNE_STRESS_SECONDS=$seconds KESTRUNE_STRESS_HITS=0 KESTRUNE_STRESS_CONSOLE=$console_windows \
  build/wine-run build/bin/e2e_tests.exe --gtest_filter='StressTest.*' --gtest_brief=1 || status=$?
echo "the plug-in's console lines: $console"
exit "$status"
