#!/usr/bin/env bash
# Runs one program of the Windows test build under Wine: the emulator of the
# windows-tests preset, so ctest in build-windows-tests lists and runs every
# test through it. The prefix, the display and the Wine server come from the
# caller (tests/windows/tests_under_wine.sh); run by hand, it uses the build
# folder's own prefix.
#
#   tests/windows/wine_exec.sh <program.exe> [arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
deps=${TARVO_WINDOWS_DEPS:-/opt/tarvo-windows-deps}
export WINEPREFIX=${WINEPREFIX:-$root/build-windows-tests/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No offers to install Wine's .NET and browser engine: those would wait for a click.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The programs find the libraries of the build's runtime folder, then those
# only tests use (Qt6Test) in the prefix of the libraries; Qt finds its
# plugins (the offscreen platform among them) there too.
export WINEPATH="Z:${root//\//\\}\\build-windows-tests\\runtime;Z:${deps//\//\\}\\bin"
# Wine passes no QT_ variable of the caller on to its programs, so the plugin
# folder is in the prefix's own environment (the registry), set once.
plugins="Z:${deps//\//\\}\\plugins"
mark="$WINEPREFIX/tarvo-test-environment"
if [ ! -f "$WINEPREFIX/system.reg" ] || [ "$(cat "$mark" 2>/dev/null)" != "$plugins" ]; then
  mkdir -p "$WINEPREFIX"
  timeout 180 /usr/lib/wine/wine64 reg add 'HKCU\Environment' /v QT_PLUGIN_PATH /d "$plugins" /f >/dev/null 2>&1
  echo "$plugins" >"$mark"
fi
# The output goes through files: the Windows system processes that the first
# program of a session starts inherit its descriptors and outlive it, and a
# pipe they held would keep ctest waiting for its end until the time limit.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
trap 'kill "$pid" 2>/dev/null' TERM INT
status=0
/usr/lib/wine/wine64 "$@" >"$out" 2>"$err" &
pid=$!
wait "$pid" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"
