#!/usr/bin/env bash
# Cross-builds the Windows implementation of the platform layer and its tests
# (tests/windows/) with MinGW-w64 and runs them under Wine, on the X display
# of the caller (the test command's Xvfb) or on one of its own.
#
#   scripts/test-wine.sh [build folder] [gtest arguments...]   (TARVO_WINE_FILTER: a gtest filter)
#
# The Wine prefix lives in the build folder; Wine's messages are off.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-wine}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

# A missing Wine is installed, never skipped.
if [ ! -x "$wine" ] || ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ ! -d /usr/src/googletest ]; then
  echo "test-wine: installing Wine, MinGW-w64 and the GoogleTest sources" >&2
  bash "$root/scripts/install-deps.sh"
fi
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$build" "$@"
fi

started=$(date +%s%N)
cmake -S "$root/tests/windows" -B "$build/cross" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/tests/windows/mingw-toolchain.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/cross"
built=$(date +%s%N)

export WINEPREFIX="$build/prefix"
export WINEDEBUG=-all
# No offers to install Wine's .NET and browser engine: those would wait for a click.
export WINEDLLOVERRIDES="mscoree,mshtml="
# What the host itself says, for the tests to compare with.
TARVO_TEST_HOST_NAME=$(hostname)
TARVO_TEST_HOST_MACS=$(cat /sys/class/net/*/address 2>/dev/null | tr '\n' ' ' || true)
TARVO_TEST_SCREEN=$( (xdpyinfo || true) 2>/dev/null | awk '/dimensions:/ { print $2; exit }')
export TARVO_TEST_HOST_NAME TARVO_TEST_HOST_MACS TARVO_TEST_SCREEN

# Wine's server outlives the programs for a while; it must not outlive us.
stop_wineserver() {
  timeout 20 "$wineserver" -w 2>/dev/null || "$wineserver" -k 2>/dev/null || true
}
trap stop_wineserver EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 180 "$wine" wineboot --init >/dev/null 2>&1
  timeout 60 "$wineserver" -w
fi
prefixed=$(date +%s%N)

status=0
log=$build/win32_platform_test.log
# Win32RealWindowsOnly needs Windows itself (see the test file); it is listed
# as left out, so that nobody mistakes it for passed.
set +e
timeout 600 "$wine" "$build/cross/win32_platform_test.exe" --gtest_color=no \
  --gtest_filter="${TARVO_WINE_FILTER:-*}:-Win32RealWindowsOnly.*" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
# Wine 8 now and then fails to start a process at all ("Internal error." from
# CreateProcessW; once in forty suite runs on a loaded machine), and in a new
# prefix on a busy display its first programs may see its own default mode,
# 1024x768, instead of the display's size (seen once in four clean runs, never
# with the prefix made). When every failed test failed one of these ways, those
# tests run once more and decide; any other failure stands as it is.
# The failed tests, and "other" when one of them failed in another way.
failed=$(awk '
  /^\[ RUN      \] / { start_failure = 0 }
  /: Internal error\./ { start_failure = 1 }
  /Which is: "1024x768"/ { start_failure = 1 }
  /^\[  FAILED  \] .* \([0-9]+ ms\)/ { print (start_failure ? $4 : "other") }' "$log" | sort -u)
if [ "$status" -ne 0 ] && [ -n "$failed" ] && ! grep -qx other <<<"$failed"; then
  echo "test-wine: Wine did not start properly in: $(echo $failed); running them once more"
  status=0
  timeout 300 "$wine" "$build/cross/win32_platform_test.exe" --gtest_color=no \
    --gtest_filter="$(echo $failed | tr ' ' ':')" || status=$?
fi
echo "test-wine: for a real Windows machine only:" \
  "$("$wine" "$build/cross/win32_platform_test.exe" --gtest_list_tests --gtest_filter=Win32RealWindowsOnly.* |
     awk '/^ / { printf "%s ", $1 }')"
finished=$(date +%s%N)
awk -v a="$started" -v b="$built" -v c="$prefixed" -v d="$finished" \
  'BEGIN { printf "test-wine: cross build %.1f s, prefix %.1f s, tests %.1f s\n", (b-a)/1e9, (c-b)/1e9, (d-c)/1e9 }'
exit $status
