#!/usr/bin/env bash
# The two commands' arguments, answered before anything is built: --help
# gives the usage and 0; an option that ./run.sh does not know is named with
# the usage and 64, one that ./test.sh does not know with the usage and 2.
# They run in a scratch folder that holds only the commands and what they
# read first, so that a command that went on to build would fail there.
#   tests/command_arguments.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/demo"
cp "$source_dir/run.sh" "$source_dir/test.sh" "$scratch/"
cp "$source_dir/demo/usage.txt" "$scratch/demo/"
cp -r "$source_dir/scripts" "$scratch/"

failed=0
# command, arguments ('_' between them, or alone for none), exit status,
# a text that the output holds
while read -r command arguments status says; do
  arguments=${arguments//_/ }
  # shellcheck disable=SC2086
  output=$(cd "$scratch" && ./$command $arguments 2>&1) && got=0 || got=$?
  if [ "$got" != "$status" ] || [[ $output != *"$says"* ]]; then
    echo "FAIL: ./$command $arguments exited $got (want $status), output:" >&2
    printf '%s\n' "$output" >&2
    failed=1
  fi
done <<'CASES'
run.sh --help 0 usage: ./run.sh [--count N]
run.sh -h 0 usage: ./run.sh [--count N]
run.sh --count_5_--help 0 usage: ./run.sh
run.sh --bogus 64 run.sh: unknown argument '--bogus'
run.sh --count_5_7 64 run.sh: unknown argument '7'
run.sh --co.* 64 run.sh: unknown argument '--co.*'
run.sh --seed_1_--count 64 run.sh: --count needs a value
test.sh --help 0 usage: ./test.sh [NAME-PATTERN]
test.sh --bogus 2 test.sh: unknown option '--bogus'
test.sh -R 2 usage: ./test.sh [NAME-PATTERN]
test.sh one_two 2 test.sh: one name pattern at most
CASES
[ ! -e "$scratch/build" ] || { echo "FAIL: a command began to build" >&2; failed=1; }
[ "$failed" = 0 ] && echo "the commands' arguments: each answered before any build"
exit "$failed"
