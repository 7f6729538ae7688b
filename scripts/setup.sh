#!/usr/bin/env bash
# Installs what the build and the tests need, once: the i386 architecture,
# Wine, the MinGW-w64 cross compiler, the host's g++ (for the native script
# compiler), CMake, Ninja, GoogleTest's sources and
# zip. Quick when everything is there already. Uses sudo when not root.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in wine wine32:i386 g++-mingw-w64-i686 g++ cmake ninja-build googletest zip unzip; do
  have_pkg "$p" || need+=("$p")
done
arch_ok=1
dpkg --print-foreign-architectures | grep -qx i386 || arch_ok=0
[ "$arch_ok" = 1 ] && [ ${#need[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || { echo "setup: not root and no sudo; install: ${need[*]}" >&2; exit 1; }
  SUDO=sudo
fi
source "$(dirname "$0")/steps.sh"
install() {
  [ "$arch_ok" = 1 ] || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update
  [ ${#need[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
}
run_step setup "installing ${need[*]:-the i386 architecture}" install
