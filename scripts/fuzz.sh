#!/usr/bin/env bash
# Builds everything and feeds the readers malformed input made from a seed:
# race lists, settings files, co-save records (now and then with a registration
# set that finds no memory), script texts, setting keys, and numbers of any
# bits as multipliers, text settings and damage.
# Prints how many inputs of each kind were tried and how many failed.
#   scripts/fuzz.sh [count] [seed]  (count per kind, default 1000; seed default: random)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000}
seed=${2:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
source scripts/steps.sh
stop_wine_on_exit build
bash scripts/build.sh
export KESTRUNE_FUZZ_COUNT=$count KESTRUNE_FUZZ_SEED=$seed
echo "fuzz: $count inputs of each kind, seed $seed"
status=0
# The unit fuzz tests share one process; each end-to-end test needs its own.
runs=("build/bin/unit_tests.exe --gtest_filter=Fuzz.*")
for t in $(build/wine-run build/bin/e2e_tests.exe --gtest_list_tests --gtest_filter='FuzzTexts.*' | tr -d '\r' |
           awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}'); do
  runs+=("build/bin/e2e_tests.exe --gtest_filter=$t")
done
tried=0
failed=0
for run in "${runs[@]}"; do
  # shellcheck disable=SC2086
  output=$(build/wine-run $run --gtest_brief=1 2>&1 | tr -d '\r') || status=1
  grep -E '^fuzz |^  input ' <<<"$output" || echo "fuzz: $run ended without its summary (a crash?)"
  while read -r t f; do
    tried=$((tried + t))
    failed=$((failed + f))
  done < <(sed -nE 's/^fuzz .*: ([0-9]+) inputs tried, ([0-9]+) failed.*/\1 \2/p' <<<"$output")
done
echo "fuzz: $tried inputs tried in all, $failed failed (seed $seed)"
[ "$failed" -eq 0 ] && exit "$status" || exit 1
