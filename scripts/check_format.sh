#!/usr/bin/env bash
# Fails, naming each file, when a C++ source of ours differs from what
# clang-format makes of it with the committed .clang-format. Fix with
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null ||
  find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
unformatted=()
for f in "${sources[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -ne 0 ]; then
  printf 'check_format - not formatted: %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check_format - ${#sources[@]} files formatted"
