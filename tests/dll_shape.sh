#!/usr/bin/env bash
# Kestrune.dll is PE32 for i386, exports exactly the two entry points and
# imports only Windows system libraries.
set -euo pipefail
dll=$1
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
echo "Kestrune.dll: PE32 i386; exports: $exports; imports: $imports"
