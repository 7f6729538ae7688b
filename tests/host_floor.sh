#!/usr/bin/env bash
# The plug-in's sources stand on floors: host (the game, the extender and the
# platform), log, settings, race, ui, papyrus, hit, plugin. A file includes
# only from its own floor or lower ones, and only files in src/host/ name a
# game address (a number cast to a pointer or held as an address), a virtual
# slot, or hold a routine pointer (a variable of a routine-pointer type, or
# such a type spelled out).
#   tests/host_floor.sh [SRC]      checks SRC (default: the project's src/)
#   tests/host_floor.sh --refusals checks that the rules refuse what they must
set -euo pipefail
if [ "${1:-}" = --refusals ]; then
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/host" "$tree/ui" "$tree/hit"
  check() {  # expectation, file, code
    printf '%s\n' "$3" >"$tree/$2"
    if bash "$0" "$tree" >/dev/null; then result=passes; else result=fails; fi
    rm -f "$tree/$2"
    [ "$result" = "$1" ] || { echo "FAIL: '$3' in $2 $result"; exit 1; }
  }
  check fails ui/a.cpp 'game::ShowGameTextFn g_show = nullptr;'
  check fails ui/a.cpp 'using Show = void(__cdecl*)(const char*);'
  check fails ui/a.cpp 'auto* player = reinterpret_cast<void**>(0x1B2E8E4);'
  check fails ui/a.cpp 'std::uintptr_t where = 0x8EE550;'
  check fails ui/a.cpp 'int n = VirtualSlot<int>(p, 3);'
  check fails ui/a.cpp '#include "hit/hit_hook.h"'
  check passes ui/a.cpp 'constexpr int kTurquoise = 0x30D5C8;'
  check passes ui/a.cpp 'void Install(game::HitHookHandlerFn handler);'
  check passes host/a.cpp 'game::ShowGameTextFn g_show = nullptr;'
  echo "host floor: each rule refuses what it must"
  exit 0
fi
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
  done < <(grep -noE '\baddr::[A-Za-z0-9_]+|VirtualSlot|::get\(\)|\bk[A-Za-z0-9]*Slot[A-Z][A-Za-z0-9]*|reinterpret_cast<[^>]*>\(\s*0x[0-9A-Fa-f]+|uintptr_t[^=;(]*=\s*0x[0-9A-Fa-f]+|\bgame::[A-Za-z0-9]+Fn\s+[A-Za-z_][A-Za-z0-9_]*\s*[=;]|__(thiscall|cdecl|stdcall)\s*\*' <<<"$code" || true)
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

[ "$failures" -eq 0 ] || exit 1
echo "host floor: every include goes down; no address, slot or routine pointer outside src/host"
