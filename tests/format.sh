#!/usr/bin/env bash
# The C++ sources are as the formatter writes them (.clang-format, at the
# root, covers them all): clang-format --dry-run -Werror names each place
# that differs.
#   tests/format.sh [ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
find . \( -path ./build -o -path ./dist -o -path ./.git \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  sort -z | xargs -0 clang-format --dry-run -Werror
