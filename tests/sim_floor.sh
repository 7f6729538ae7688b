#!/usr/bin/env bash
# The stand-in's rooms stand on floors: image (the game's address range, its
# routines and services, the call site), world (forms, actors, hits, menus,
# the projection), engine (the script engine: values, registry, policies,
# native functions), extender (its interfaces, the co-save, the UI tasks, the
# plug-in's loading). A file includes only from its own room or lower ones,
# always with the room ("sim/world/menus.h"), and never a file of the
# plug-in: both sides write the game's layouts on their own.
#   tests/sim_floor.sh [SIM]
set -euo pipefail
sim=${1:-$(dirname "$0")/../sim}
rooms=(image world engine extender)
rank() {
  local i
  for i in "${!rooms[@]}"; do [ "${rooms[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

while IFS= read -r file; do
  rel=${file#"$sim"/}
  room=${rel%%/*}
  own=$(rank "$room")
  [ "$own" -ge 0 ] && [ "$rel" != "$room" ] || { fail "$rel: not in a room (${rooms[*]})"; continue; }
  while IFS= read -r included; do
    case "$included" in
      sim/*/*)
        other=$(rank "$(cut -d/ -f2 <<<"$included")")
        [ "$other" -ge 0 ] || { fail "$rel includes $included, which is in no room"; continue; }
        [ "$other" -le "$own" ] || fail "$rel ($room) includes from the higher room: $included"
        ;;
      *) fail "$rel includes \"$included\": only the stand-in's own files, with their room" ;;
    esac
  done < <(sed -n 's|^[[:space:]]*#include "\([^"]*\)".*|\1|p' "$file")
done < <(find "$sim" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.S' \) | sort)

[ "$failures" -eq 0 ] || exit 1
echo "sim floor: every include goes down a room, none reaches the plug-in"
