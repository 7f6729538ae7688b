#!/usr/bin/env bash
# Kestrune.dll is PE32 for i386, exports exactly the two entry points,
# imports only Windows system libraries and, when a version is given, carries
# it in its version resource (the numbers and the texts).
set -euo pipefail
dll=$1
version=${2:-}
dump=$(i686-w64-mingw32-objdump -p "$dll")
fail() { echo "FAIL: $*"; exit 1; }
grep -q 'file format pei-i386' <<<"$dump" || fail "not PE32 i386"
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^[ \t]*\[/{print $NF;next} f{f=0}' <<<"$dump" | sort | tr '\n' ' ')
[ "$exports" = "SKSEPlugin_Load SKSEPlugin_Query " ] || fail "exports are: $exports"
imports=$(grep 'DLL Name:' <<<"$dump" | awk '{print tolower($3)}' | sort -u | tr '\n' ' ')
for dll_name in $imports; do
  case "$dll_name" in
    kernel32.dll|msvcrt.dll|shell32.dll|user32.dll|advapi32.dll|ntdll.dll) ;;
    *) fail "imports $dll_name" ;;
  esac
done
# Reproducible: no link time stamp in the file header or the export table,
# and no absolute path of the folder it was built in.
grep -q $'^Time/Date\t\tThu Jan  1 00:00:00 1970$' <<<"$dump" || fail "the file header has a time stamp"
grep -q $'^Time/Date stamp \t\t0$' <<<"$dump" || fail "the export table has a time stamp"
build_dir=$(cd "$(dirname "$dll")/.." && pwd)
if grep -qaF "$build_dir" "$dll" || grep -qaF "$(cd "$(dirname "$0")/.." && pwd)/src" "$dll"; then
  fail "the build or source folder's path is written in the DLL"
fi
if [ -n "$version" ]; then
  rc=$(i686-w64-mingw32-windres -i "$dll" -O rc 2>/dev/null) || fail "no resources"
  IFS=. read -r major minor patch <<<"$version"
  numbers="$major, $minor, $patch, 0"
  grep -q "FILEVERSION $numbers\$" <<<"$rc" || fail "file version is not $numbers"
  grep -q "PRODUCTVERSION $numbers\$" <<<"$rc" || fail "product version is not $numbers"
  for key in FileVersion ProductVersion; do
    grep -qF "VALUE \"$key\", \"$version\"" <<<"$rc" || fail "$key is not $version"
  done
  grep -qF 'VALUE "ProductName", "Kestrune"' <<<"$rc" || fail "no product name"
  grep -qF 'VALUE "FileDescription", "' <<<"$rc" || fail "no description"
  echo "version resource: $version"
fi
echo "Kestrune.dll: PE32 i386; exports: $exports; imports: $imports"
