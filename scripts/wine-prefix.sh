#!/usr/bin/env bash
# Makes the build's private Wine prefix (once) and starts a persistent Wine
# server for it with its output detached, so that test programs start fast
# and CTest never waits on a server that holds its output pipe.
#   scripts/wine-prefix.sh BUILD_DIR [stop]
# Callers that run at once (the build's steps that run its tools) take turns:
# one makes the prefix, the others wait for it. A prefix that a killed run
# left half made is made again.
set -euo pipefail
if [ "${2:-}" = stop ] && [ ! -d "$1" ]; then exit 0; fi
mkdir -p "$1"
build=$(cd "$1" && pwd)
export WINEPREFIX="$build/wine" HOME="$build/home" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "${2:-}" = stop ]; then
  # Ends every process of the prefix (the programs and Wine's services) and
  # the server, and waits until the server is gone.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  exit 0
fi

# Written as the last step of making the prefix: without it the prefix is
# not (or not wholly) made.
ready="$WINEPREFIX/kestrune-prefix-ready"
shown=${WINEPREFIX#"$PWD"/}
exec 9>"$build/wine.lock"
flock 9
if [ ! -f "$ready" ] && [ -f "$WINEPREFIX/user.reg" ] && grep -q 'SIM_DOCUMENTS' "$WINEPREFIX/user.reg"; then
  # Made by an earlier version of this script, which wrote no mark.
  : >"$ready"
fi
# Wine's own output goes to a file of its own: the servers and services it
# starts must not hold the step's output pipe.
make_prefix() {
  local boot_log="$steps_log_dir/wineboot.log"
  mkdir -p "$HOME"
  {
    wineboot -i || true
    wineserver -w
    # The documents folder follows the variable SIM_DOCUMENTS, so that every
    # test process can give the plug-in a documents folder of its own.
    wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
      /v Personal /t REG_EXPAND_SZ /d '%SIM_DOCUMENTS%' /f
    wineserver -w
  } </dev/null >"$boot_log" 2>&1
  grep -q 'SIM_DOCUMENTS' "$WINEPREFIX/user.reg" 2>/dev/null ||
    { echo "the prefix holds no documents folder: wineboot failed (see $boot_log)"; return 1; }
}
if [ ! -f "$ready" ]; then
  if [ -e "$WINEPREFIX" ]; then
    echo "wine: the Wine prefix in $shown was left half made (a run that was stopped?); making it again" >&2
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
  source "$(dirname "${BASH_SOURCE[0]}")/steps.sh"
  run_step wine "making the private Wine prefix in $shown, 10 to 15 s" make_prefix
  : >"$ready"
fi
# The server and the services it starts must not hold the lock.
exec 9>&-
mkdir -p "$HOME"
wineserver -p 600 </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
