#!/usr/bin/env bash
# Installs what the build and the tests need, once: the i386 architecture,
# Wine, the MinGW-w64 cross compiler, the host's g++ (for the native script
# compiler), CMake, Ninja, GoogleTest's sources, zip and the formatter. Quick
# when everything is there already. Uses sudo when not root. Says what it
# installs and how much before it starts.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in wine wine32:i386 g++-mingw-w64-i686 g++ cmake ninja-build googletest zip unzip clang-format; do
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
lists() {
  [ "$arch_ok" = 1 ] || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update
}
run_step setup "reading Debian's package lists${need[*]:+ for ${need[*]}}" lists
[ ${#need[@]} -eq 0 ] && exit 0

apt_install=(env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get install --no-install-recommends)
# What the installation takes, from apt's own plan, without installing
# anything: the packages (with what they need) from a simulation, the
# download from the archives' sizes it would fetch, the disk space from
# the packages' installed sizes.
plan=$("${apt_install[@]}" -s "${need[@]}" 2>/dev/null | sed -n 's/^Inst \([^ ]*\) \(\[[^]]*\] \)\{0,1\}(\([^ ]*\) .*/\1=\3/p' || true)
count=$(grep -c . <<<"$plan" || true)
bytes=$("${apt_install[@]}" --print-uris -qq "${need[@]}" 2>/dev/null | awk '{ n += $3 } END { print n + 0 }' || true)
kib=0
[ -n "$plan" ] && kib=$(apt-cache show --no-all-versions $plan 2>/dev/null | awk '/^Installed-Size:/ { n += $2 } END { print n + 0 }' || true)
megabytes() { [ "$1" -ge 1048576 ] && echo "about $((($1 + 524288) / 1048576)) MB" || echo "under 1 MB"; }
echo "setup: $count packages to install ($(megabytes "${bytes:-0}") to download, $(megabytes $((${kib:-0} * 1024))) on disk)" >&2
# Each package counts three times: fetched, unpacked, set up.
run_counted_step install "installing them; each package is counted as it is fetched, unpacked and set up" \
  $((count > 0 ? count * 3 : 1)) '^(Get:[0-9]+ |Unpacking |Setting up )' \
  $SUDO "${apt_install[@]}" -y "${need[@]}"
