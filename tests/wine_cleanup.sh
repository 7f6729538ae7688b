#!/usr/bin/env bash
# The project's commands leave no Wine process behind: in a scratch copy of
# the source tree, with a compile error put in, ./run.sh fails in its build
# after it made the Wine prefix and started its server; then ./test.sh,
# the error mended, is interrupted as Ctrl-C would (SIGINT to its process
# group) while it builds; last, ./run.sh meets a prefix left half made and
# a compile error again. After each, no process of the scratch copy's prefix
# may be left.
#   tests/wine_cleanup.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
prefix="$scratch/build/wine"

# Processes whose environment names the scratch copy's prefix: the server,
# Wine's services and any program of the prefix.
left() {
  local p found=""
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = "$$" ] && continue
    grep -qzF "WINEPREFIX=$prefix" "$p/environ" 2>/dev/null && found+=" ${p#/proc/}"
  done
  printf '%s' "$found"
}
cleanup() {
  bash "$source_dir/scripts/wine-prefix.sh" "$scratch/build" stop || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The working tree's files (committed or not), without what is ignored; a
# tree that is no git clone, without its build and dist folders.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -I{} sh -c '[ -e "$1" ] && printf "%s\0" "$1"' _ {} | tar -cf - --null -T -) | tar -xf - -C "$scratch"
else
  tar -C "$source_dir" --exclude=./build --exclude=./dist -cf - . | tar -xf - -C "$scratch"
fi

expect_none_left() {
  local pids
  pids=$(left)
  if [ -n "$pids" ]; then
    echo "FAIL: after $1, processes of $prefix are left:" >&2
    for p in $pids; do echo "  $p $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)" >&2; done
    exit 1
  fi
}

# A failed build. The first file the build compiles carries the error.
broken=src/host/interfaces.cpp
cp "$scratch/$broken" "$scratch/$broken.good"
echo '#error a compile error put in by the cleanup test' >>"$scratch/$broken"
status=0
(cd "$scratch" && ./run.sh) >"$scratch/run.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || { cat "$scratch/run.out"; echo "FAIL: ./run.sh exited 0 with a compile error" >&2; exit 1; }
grep -q '^wine: making the private Wine prefix' "$scratch/run.out" ||
  { cat "$scratch/run.out"; echo "FAIL: ./run.sh did not say that it made the prefix" >&2; exit 1; }
grep -q '^build: failed' "$scratch/run.out" ||
  { cat "$scratch/run.out"; echo "FAIL: ./run.sh did not fail in its build" >&2; exit 1; }
[ -f "$prefix/system.reg" ] || { echo "FAIL: no prefix was made before the build" >&2; exit 1; }
expect_none_left "a failed build of ./run.sh (exit $status)"
echo "after a failed build ./run.sh exited $status and left no Wine process"

# Ctrl-C during the build. A shell gives a program it starts in the
# background SIGINT ignored; perl gives it back its default, as in a
# terminal.
mv "$scratch/$broken.good" "$scratch/$broken"
rm -f "$scratch/build/logs/build.log"
(cd "$scratch" && exec perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV' setsid ./test.sh) >"$scratch/test.out" 2>&1 &
pid=$!
# Waits until the build has begun (its log has its first step), or the
# command has ended on its own.
while kill -0 "$pid" 2>/dev/null && ! grep -q '^\[' "$scratch/build/logs/build.log" 2>/dev/null; do sleep 0.2; done
grep -q '^\[' "$scratch/build/logs/build.log" 2>/dev/null ||
  { cat "$scratch/test.out"; echo "FAIL: ./test.sh ended before its build began" >&2; exit 1; }
[ -n "$(left)" ] || { echo "FAIL: no Wine server was running during the build" >&2; exit 1; }
kill -INT -- "-$pid"
status=0
wait "$pid" || status=$?
[ "$status" -ne 0 ] || { cat "$scratch/test.out"; echo "FAIL: an interrupted ./test.sh exited 0" >&2; exit 1; }
expect_none_left "Ctrl-C during the build of ./test.sh (exit $status)"
echo "interrupted in its build, ./test.sh exited $status and left no Wine process"

# A prefix that a killed run left half made (no mark, no user registry) is
# made again by the next run, which still cleans up after its failed build.
rm -f "$prefix/kestrune-prefix-ready" "$prefix/user.reg"
echo '#error a compile error put in by the cleanup test' >>"$scratch/$broken"
status=0
(cd "$scratch" && ./run.sh) >"$scratch/again.out" 2>&1 || status=$?
grep -q '^wine: the Wine prefix in build/wine was left half made' "$scratch/again.out" ||
  { cat "$scratch/again.out"; echo "FAIL: the half made prefix was not named" >&2; exit 1; }
[ -f "$prefix/kestrune-prefix-ready" ] && grep -q SIM_DOCUMENTS "$prefix/user.reg" ||
  { cat "$scratch/again.out"; echo "FAIL: the half made prefix was not made again" >&2; exit 1; }
expect_none_left "a failed build of ./run.sh over a half made prefix (exit $status)"
echo "a half made prefix was made again, and ./run.sh left no Wine process"
