#!/usr/bin/env bash
# The mod archive dist/Kestrune-<VERSION>.zip holds exactly the files a
# player unpacks into the game's Data folder: the shipped files of package/
# unchanged, and a Kestrune.dll of the right shape; the README shows the
# version of VERSION.
#   tests/archive_layout.sh SOURCE_DIR
set -euo pipefail
src=$1
fail() { echo "FAIL: $*"; exit 1; }
version=$(head -n 1 "$src/VERSION")
archive="$src/dist/Kestrune-$version.zip"
[ -f "$archive" ] || fail "no archive at $archive"

expected="Kestrune.esp
Interface/Translations/Kestrune_CZECH.txt
Interface/Translations/Kestrune_ENGLISH.txt
Interface/Translations/Kestrune_FRENCH.txt
Interface/Translations/Kestrune_GERMAN.txt
Interface/Translations/Kestrune_ITALIAN.txt
Interface/Translations/Kestrune_JAPANESE.txt
Interface/Translations/Kestrune_POLISH.txt
Interface/Translations/Kestrune_RUSSIAN.txt
Interface/Translations/Kestrune_SPANISH.txt
Scripts/Kestrune.pex
Scripts/KestruneConfigMenu.pex
Scripts/Source/Kestrune.psc
Scripts/Source/KestruneConfigMenu.psc
Scripts/Source/KestruneExampleHits.psc
SKSE/Plugins/Kestrune.dll
SKSE/Plugins/Kestrune.ini
SKSE/Plugins/KestruneRaceExclude/KestruneRaceExclude.txt"
entries=$(unzip -Z1 "$archive" | LC_ALL=C sort)
[ "$entries" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "the archive holds:
$entries"
unzip -tq "$archive" >/dev/null || fail "the archive does not test clean"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$archive" -d "$work"
while read -r entry; do
  [ "$entry" = SKSE/Plugins/Kestrune.dll ] && continue
  case "$entry" in Scripts/*.pex | *.esp) continue ;; esac
  cmp -s "$src/package/$entry" "$work/$entry" || fail "$entry differs from package/$entry"
done <<<"$expected"
# The compiled scripts and the plugin file are the ones the build wrote
# (KESTRUNE_PEX, KESTRUNE_MENU_PEX and KESTRUNE_ESP name them).
for pair in "Scripts/Kestrune.pex ${KESTRUNE_PEX:?names no compiled script}" \
  "Scripts/KestruneConfigMenu.pex ${KESTRUNE_MENU_PEX:?names no compiled page}" \
  "Kestrune.esp ${KESTRUNE_ESP:?names no plugin file}"; do
  read -r entry built <<<"$pair"
  cmp -s "$built" "$work/$entry" || fail "$entry differs from the build's $built"
done
# No script of the menu framework is shipped: it would replace the player's.
grep -q '^Scripts/SKI_' <<<"$entries" && fail "the archive ships a script of the menu framework"
bash "$src/tests/dll_shape.sh" "$work/SKSE/Plugins/Kestrune.dll" "$version" >/dev/null || fail "the archive's DLL: $(bash "$src/tests/dll_shape.sh" "$work/SKSE/Plugins/Kestrune.dll" "$version")"
# The README shows the same version.
grep -qx "Version $version" "$src/README.md" || fail "README.md does not show Version $version"
echo "$archive: $(wc -l <<<"$entries") files, laid out for the Data folder"
