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
# Every process this program starts, and theirs, inherit this mark in their
# Unix environment (Wine starts each Windows process as a Unix child of its
# parent); the Windows system processes that outlive a program carry it too,
# but they run from C:\windows.
mark="$$-$(date +%s%N)"
export TARVO_WINE_TEST_RUN="$mark"
status=0
/usr/lib/wine/wine64 "$@" >"$out" 2>"$err" &
pid=$!
wait "$pid" || status=$?
cat "$out"
cat "$err" >&2

# No process a test starts outlives it (tests/support/child_reaper.cpp does
# this for the Linux build): a marked process whose command line names the
# build tree is left behind. It gets a moment to end on its own first.
build_tree="Z:${root//\//\\}\\build-windows-tests\\"
left_behind() {
  local file pid args
  for file in $(grep -lzx "TARVO_WINE_TEST_RUN=$mark" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    args=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
    case "$args" in *"$build_tree"*) echo "$pid $args" ;; esac
  done
}
leftovers=$(left_behind)
for _ in $(seq 30); do
  [ -n "$leftovers" ] || break
  sleep 0.1
  leftovers=$(left_behind)
done
if [ -n "$leftovers" ]; then
  while read -r leftover_pid leftover_args; do
    echo "[test] process left behind, ended: $leftover_pid $leftover_args" >&2
    kill -KILL "$leftover_pid" 2>/dev/null || true
  done <<<"$leftovers"
  if [ "${TARVO_TEST_LEFTOVERS:-}" = fail ] && [ "$status" -eq 0 ]; then
    status=1
  fi
fi
exit "$status"
