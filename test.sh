#!/usr/bin/env bash
# Builds everything and runs the test suite under Wine: every test, or the
# tests whose names match NAME-PATTERN (a regular expression, as CTest's -R
# takes it). Prints a line as the tests start, a line for each test that
# fails and a summary; CTest's whole output goes to build/logs/test.log.
# A test that fails is run once more on its own; one that then passes is
# named in the summary as flaky, with how it failed first, and one that fails
# again fails the run. Wine itself now and then ends a test process with a
# SIGSEGV as the process exits, under a heavy parallel load (README, "Tests
# that fail once"); a flaky test of any other kind is a fault to find.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'EOF'
usage: ./test.sh [NAME-PATTERN]
  builds everything and runs the test suite; with NAME-PATTERN (a regular
  expression), only the tests whose names match it, e.g.
    ./test.sh Settings    ./test.sh '^PackageIni\.'    ./test.sh archive_layout
  exit 0 when every test passed, 1 when a test failed (or none matched),
  2 for arguments it does not understand
EOF
}
pattern=""
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  -*) echo "test.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
  echo "test.sh: one name pattern at most (got $#: $*)" >&2
  usage >&2
  exit 2
fi
[ $# -eq 1 ] && pattern=$1

source scripts/steps.sh
stop_wine_on_exit build
bash scripts/build.sh

filter=()
[ -n "$pattern" ] && filter=(-R "$pattern")
listed=$(ctest --preset default -N "${filter[@]}" 2>&1) || {
  printf '%s\n' "$listed" >&2
  echo "test: could not list the tests${pattern:+ matching '$pattern'}" >&2
  exit 1
}
total=$(sed -n 's/^Total Tests: \([0-9]*\)$/\1/p' <<<"$listed")
if [ "${total:-0}" -eq 0 ]; then
  echo "test: no test matches '$pattern' (the names: ctest --test-dir build -N)" >&2
  exit 1
fi

log="$steps_log_dir/test.log"
jobs=$(nproc)
started=$SECONDS
echo "test: running ${total} tests${pattern:+ matching '$pattern'} on ${jobs} processors (output in ${log#"$PWD"/})" >&2

# Prints "test: FAILED name (how)" for each failing test of CTest's output
# and copies all of it to the log; on a terminal, a count of the tests done
# is rewritten in place meanwhile.
# CTest's line for a test that is done, and for one that did not pass:
#   "12/605 Test  #40: name ....   Passed    0.12 sec"
#   "12/605 Test  #40: name ....***Failed    0.12 sec" (or ***Exception: ...,
#   ***Timeout, Not Run).
done_line='^ *([0-9]+)/([0-9]+) Test +#'
failed_line='Test +#[0-9]+: ([^ ]+) .*(\*\*\*|Not Run)(.*[^ ]) +[0-9.]+ sec$'
tty=0
[ -t 2 ] && tty=1
failures() {
  local line counted=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ $failed_line ]]; then
      local how=${BASH_REMATCH[3]}
      [ "${BASH_REMATCH[2]}" = "Not Run" ] && how="not run$how"
      [ "$tty" = 1 ] && printf '\r\033[K' >&2
      echo "test: ${1}FAILED ${BASH_REMATCH[1]} (${how})" >&2
      printf '%s (%s)\n' "${BASH_REMATCH[1]}" "$how" >>"$log.failed"
    fi
    if [ "$tty" = 1 ] && [[ $line =~ $done_line ]]; then
      printf '\rtest: %d of %d done\033[K' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" >&2
      counted=1
    fi
  done
  [ "$counted" = 0 ] || printf '\r\033[K' >&2
}
failed_list=build/Testing/Temporary/LastTestsFailed.log
failed_names() { [ -f "$failed_list" ] && sed 's/^[0-9]*://' "$failed_list" | sort || true; }
# CTest ended badly without naming a failed test (a test program that could
# not be listed, say): no summary could be trusted.
unexplained() {
  [ "$1" -eq 0 ] || [ -n "$2" ] || {
    echo "test: CTest ended with status $1 without naming a failed test; see ${log#"$PWD"/}" >&2
    exit 1
  }
}

: >"$log"
rm -f "$failed_list" "$log.failed"
set +e
ctest --preset default -j"$jobs" "${filter[@]}" 2>&1 | failures ""
status=${PIPESTATUS[0]}
set -e
first=""
[ "$status" -eq 0 ] || first=$(failed_names)
unexplained "$status" "$first"
flaky=""
still=""
if [ -n "$first" ]; then
  echo "test: running the $(wc -l <<<"$first") failed test(s) once more, on their own" >&2
  printf '\n==== the failed tests, run once more\n' >>"$log"
  set +e
  ctest --preset default --rerun-failed 2>&1 | failures "again "
  status=${PIPESTATUS[0]}
  set -e
  [ "$status" -eq 0 ] || still=$(failed_names)
  unexplained "$status" "$still"
  flaky=$(comm -23 <(printf '%s\n' "$first") <(printf '%s\n' "$still") | sed '/^$/d')
fi

failed_count=0
[ -n "$still" ] && failed_count=$(wc -l <<<"$still")
passed=$((total - failed_count))
summary="test: ${passed} of ${total} passed in $((SECONDS - started)) s"
if [ -n "$flaky" ]; then
  # Each with how it failed first: a SegFault of a test that had passed is
  # Wine's own crash at the end of a process (see the README).
  how_first=$(while read -r name; do grep -m1 -F "$name (" "$log.failed" || echo "$name"; done <<<"$flaky")
  summary+="; FLAKY (failed, then passed when run again): $(paste -sd',' <<<"$how_first" | sed 's/,/, /g')"
fi
if [ "$failed_count" -gt 0 ]; then
  summary+="; FAILED: $(paste -sd' ' <<<"$still")"
fi
echo "$summary; the whole output: ${log#"$PWD"/}" >&2
[ "$failed_count" -eq 0 ]
