#!/usr/bin/env bash
# Runs the whole built suite several times in a row, to find tests that fail
# only now and then (start a second build beside it to load the machine).
#   scripts/repeat-suite.sh [runs] [ctest jobs] [build folder]
# Each run's output is kept in <build>/repeat-suite/run<N>.log; the summary
# line of every run (status, tests, time, load, leftover processes) goes to
# the terminal and to <build>/repeat-suite/summary.txt. The status is non-zero
# when any run failed or left a process.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
jobs=${2:-$(( $(nproc) * 2 ))}
build=$(cd "${3:-$root/build-ci}" && pwd)
out=$build/repeat-suite
mkdir -p "$out"
: >"$out/summary.txt"
export QT_QPA_PLATFORM=offscreen TARVO_TEST_LEFTOVERS=fail
status=0
for i in $(seq 1 "$runs"); do
  start=$(date +%s)
  (cd "$build" && xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    ctest -j "$jobs" --timeout 300 --output-on-failure) >"$out/run$i.log" 2>&1
  rc=$?
  leftovers=none
  bash "$root/scripts/check-leftover-processes.sh" >/dev/null 2>&1 || leftovers=found
  [ "$rc" -eq 0 ] && [ "$leftovers" = none ] || status=1
  echo "run $i: status $rc, $(grep -E '% tests passed' "$out/run$i.log"), $(( $(date +%s) - start )) s," \
    "load $(cut -d' ' -f1 /proc/loadavg), leftover processes: $leftovers" | tee -a "$out/summary.txt"
  grep -E '\((Failed|Timeout|SEGFAULT|Subprocess aborted)\)' "$out/run$i.log" | tee -a "$out/summary.txt"
done
exit $status
