#!/usr/bin/env bash
# The script compiler's two builds, the Windows program (under the build's
# Wine) and the Linux one, compile the shipped sources into the same bytes.
#   tests/compiler_builds_agree.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
out=$(mktemp -d "$build/compiler-builds-agree.XXXXXX")
trap 'rm -rf "$out"' EXIT
imports="$source_dir/tools/framework_declarations;$source_dir/tools/extender_declarations;$source_dir/package/Scripts/Source"
"$build/native/bin/kestrune_pexc" "$source_dir/package/Scripts/Source" -all -q "-i=$imports" "-o=$out/linux"
"$build/wine-run" "$build/bin/kestrune_pexc.exe" "$source_dir/package/Scripts/Source" -all -q "-i=$imports" \
  "-o=$out/windows"
count=0
for pex in "$out"/linux/*.pex; do
  name=$(basename "$pex")
  cmp "$pex" "$out/windows/$name" || { echo "FAIL: $name differs between the two builds"; exit 1; }
  count=$((count + 1))
done
[ "$count" -eq "$(ls "$source_dir"/package/Scripts/Source/*.psc | wc -l)" ] || { echo "FAIL: $count files"; exit 1; }
[ "$(ls "$out/windows" | wc -l)" -eq "$count" ] || { echo "FAIL: the Windows build wrote other files"; exit 1; }
echo "the two builds wrote the same $count files"
