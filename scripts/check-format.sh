#!/usr/bin/env bash
# Fails when a C++ source of the tree differs from the project's .clang-format.
# scripts/check-format.sh --fix formats them in place instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 clang-format -i
  echo "check-format: ${#files[@]} files formatted"
  exit 0
fi
status=0
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 clang-format --dry-run --Werror 2>/tmp/check-format.$$ || status=$?
if [ "$status" -ne 0 ]; then
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/check-format.$$ | cut -d: -f1 | sort -u | sed 's/^/differs from .clang-format: /' >&2
  rm -f /tmp/check-format.$$
  echo "check-format: files differ from .clang-format (scripts/check-format.sh --fix formats them)" >&2
  exit 1
fi
rm -f /tmp/check-format.$$
echo "check-format: ${#files[@]} files match .clang-format"
