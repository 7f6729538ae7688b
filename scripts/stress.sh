#!/usr/bin/env bash
# Builds everything and runs the stress test for longer than the suite does:
# script threads, the game thread, the UI thread and the co-save thread at
# once through the real DLL, with no limit on the number of hits; scripts set
# values that are no finite number among the others.
#   scripts/stress.sh [seconds]     (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
bash scripts/build.sh
trap 'bash scripts/wine-prefix.sh build stop' EXIT
# The plug-in copies its log lines to the standard output: they are left out.
set +e
KESTRUNE_STRESS_SECONDS=$seconds KESTRUNE_STRESS_HITS=0 \
  build/wine-run build/bin/e2e_tests.exe --gtest_filter='StressTest.*' --gtest_brief=1 |
  tr -d '\r' | grep -vE '^(\(|  \(|Headshot\. |NPC |Saving  Kestrune|Loading Kestrune|load$|unknown bodypart$|skse_Kestrune$|Kestrune: 0x|Kestrune_Register)'
exit "${PIPESTATUS[0]}"
