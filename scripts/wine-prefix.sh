#!/usr/bin/env bash
# Makes the build's private Wine prefix (once) and starts a persistent Wine
# server for it with its output detached, so that test programs start fast
# and CTest never waits on a server that holds its output pipe.
#   scripts/wine-prefix.sh BUILD_DIR [stop]
set -euo pipefail
build=$(cd "$1" && pwd)
export WINEPREFIX="$build/wine" HOME="$build/home" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "${2:-}" = stop ]; then
  wineserver -k >/dev/null 2>&1 || true
  exit 0
fi
mkdir -p "$HOME"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine: making the private Wine prefix in ${WINEPREFIX#"$PWD"/} (a few seconds)" >&2
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w
  # The documents folder follows the variable SIM_DOCUMENTS, so that every
  # test process can give the plug-in a documents folder of its own.
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v Personal /t REG_EXPAND_SZ /d '%SIM_DOCUMENTS%' /f </dev/null >/dev/null 2>&1
  wineserver -w
fi
wineserver -p 600 </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
