#!/usr/bin/env bash
# Fails, naming each one, when a C++ file of the tree differs from what
# .clang-format makes of it; prints the first lines of each difference.
set -u
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$src" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/deps.sh installs it)"; exit 2; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files -- '*.cpp' '*.h')
else
  files=$(find src tests bench fuzz tools -name '*.cpp' -o -name '*.h')
fi
drift=0
for f in $files; do
  [ -f "$f" ] || continue
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "$f differs from its clang-format form:"
    clang-format "$f" | diff -u "$f" - | sed -n '3,20p'
    drift=1
  fi
done
[ $drift -eq 0 ] && echo "every C++ file is as clang-format makes it"
exit $drift
