#!/usr/bin/env bash
# The main job: builds Kestrune.dll and the mod archive, then plays a session
# in the stand-in game with the real DLL and reports on it (the report ends
# with where the log, the CSV and the archive are). Arguments go to the
# session: ./run.sh --count 1000 --seed 9 (./run.sh --help lists them).
set -euo pipefail
cd "$(dirname "$0")"

# The options' names are checked before the build, so that a mistyped one
# (or --help) answers at once; their values are checked by the session.
usage=demo/usage.txt
# The options that take a value, as the usage lists them: "  --count N ..."
valued=" $(sed -nE "s/^  (--[a-z]+) [A-Z]+ .*/\1/p" "$usage" | tr "\n" " ")"
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  arg=${args[i]}
  case "$arg" in
    -h | --help) cat "$usage"; exit 0 ;;
  esac
  if [[ $arg == --* && $valued == *" $arg "* ]]; then
    if [ $((i + 1)) -ge ${#args[@]} ]; then
      echo "run.sh: $arg needs a value" >&2
      cat "$usage" >&2
      exit 64
    fi
    i=$((i + 1))
  else
    echo "run.sh: unknown argument '$arg'" >&2
    cat "$usage" >&2
    exit 64
  fi
done

source scripts/steps.sh
stop_wine_on_exit build
bash scripts/build.sh
echo "session: playing a session in the stand-in game with the real Kestrune.dll" >&2
build/wine-run build/bin/kestrune_demo.exe "$@"
