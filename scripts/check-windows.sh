#!/usr/bin/env bash
# Syntax check of the platform layer's Windows files with MinGW-w64, so that
# the Windows side keeps compiling although we build and test on Linux.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null; then
  echo "check-windows: $cxx not found (package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi
status=0
for f in "$root"/src/platform/win32/*.cpp; do
  if ! "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE \
      -I"$root/src" "$f"; then
    status=1
  fi
done
[ $status -eq 0 ] && echo "check-windows: $(ls "$root"/src/platform/win32/*.cpp | wc -l) files OK"
exit $status
