#!/usr/bin/env bash
# The plug-in's sources stand on floors: host (the game, the extender and the
# platform), log, settings, race, ui, papyrus, hit, plugin. A file includes
# only from its own floor or lower ones, and only files in src/host/ name a
# game address, a virtual slot or a raw routine pointer.
set -euo pipefail
src=${1:-$(dirname "$0")/../src}
floors=(host log settings race ui papyrus hit plugin)
rank() {
  local i
  for i in "${!floors[@]}"; do [ "${floors[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

while IFS= read -r file; do
  rel=${file#"$src"/}
  floor=${rel%%/*}
  own=$(rank "$floor")
  [ "$own" -ge 0 ] || { fail "$rel: folder $floor is on no floor"; continue; }
  while IFS= read -r included; do
    other=$(rank "$included")
    [ "$other" -ge 0 ] || { fail "$rel includes from $included/, which is on no floor"; continue; }
    [ "$other" -le "$own" ] || fail "$rel ($floor) includes from the higher floor $included/"
  done < <(sed -n 's|^[[:space:]]*#include "\([a-z_]*\)/.*|\1|p' "$file")

  [ "$floor" = host ] && continue
  # Comments may mention numbers; the code may not.
  code=$(sed 's|//.*||' "$file")
  while IFS= read -r hit; do
    [ -n "$hit" ] && fail "$rel: $hit"
  done < <(grep -noE '\baddr::[A-Za-z0-9_]+|VirtualSlot|::get\(\)|\bk[A-Za-z0-9]*Slot[A-Z][A-Za-z0-9]*|0x[0-9A-Fa-f]{6,7}\b' <<<"$code" || true)
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

[ "$failures" -eq 0 ] || exit 1
echo "host floor: every include goes down, no host constant outside src/host"
