#!/usr/bin/env bash
# Fails when a process of the test tree outlives the suite: a program built
# in a build folder of this checkout, or anything working in or started from
# a test's temporary folder (build*/test-tmp/...). Such processes are named and then ended, so that one run's
# leftovers never disturb the next.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
found=0
for dir in /proc/[0-9]*; do
  pid=${dir#/proc/}
  [ "$pid" = "$$" ] && continue
  exe=$(readlink "$dir/exe" 2>/dev/null || true)
  cwd=$(readlink "$dir/cwd" 2>/dev/null || true)
  args=$( (tr '\0' ' ' < "$dir/cmdline") 2>/dev/null || true)
  [ -n "$exe$cwd$args" ] || continue
  leftover=no
  case "$exe" in "$root"/build*) leftover=yes ;; esac
  case "$cwd|$args" in *"$root"/build*/test-tmp/*) leftover=yes ;; esac
  case "$leftover" in
    yes)
      echo "leftover process: $pid $args" >&2
      found=$((found + 1))
      kill -KILL "$pid" 2>/dev/null || true
      ;;
  esac
done
if [ "$found" -gt 0 ]; then
  echo "check-leftover-processes: $found process(es) of the test tree outlived the suite" >&2
  exit 1
fi
echo "check-leftover-processes: no process of the test tree outlived the suite"
