#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a while, several at once.
#   scripts/fuzz.sh [seconds per target] [target name filter] [targets at once]
# The targets are those tests/fuzz/CMakeLists.txt declares, whatever their
# file names. Each run's output is in build-fuzz/fuzz-logs/<target>.log, and
# a summary line per target gives its executions and crashes. The status is
# non-zero when any target found a crash.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
filter=${2:-}
parallel=${3:-4}
if ! command -v clang++ >/dev/null; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get update -qq && $sudo_cmd apt-get install -y -qq clang-14 libclang-rt-14-dev
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTARVO_FUZZ=ON -DTARVO_BUILD_BENCHMARKS=OFF >/dev/null
targets=$(sed -n 's/^tarvo_add_fuzz_target(\([A-Za-z0-9_]*\).*/\1/p' tests/fuzz/CMakeLists.txt | grep -- "$filter" || true)
if [ -z "$targets" ]; then
  echo "fuzz: no target matches '$filter'" >&2
  exit 2
fi
cmake --build build-fuzz --target $targets
logs=build-fuzz/fuzz-logs
mkdir -p "$logs"

run_one() {
  local t=$1 corpus=build-fuzz/fuzz-corpus/$1 crashes=build-fuzz/fuzz-crashes/$1
  mkdir -p "$corpus" "$crashes"
  build-fuzz/tests/fuzz/$t -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$crashes/" \
    "$corpus" tests/fuzz/seeds/$t >"$logs/$t.log" 2>&1
}
export -f run_one
export seconds logs
status=0
printf '%s\n' $targets | xargs -P "$parallel" -I{} bash -c 'run_one {}' || status=1

echo "== fuzz summary ($seconds s per target, $parallel at once)"
for t in $targets; do
  runs=$(sed -n 's/^Done \([0-9]*\) runs in.*/\1/p' "$logs/$t.log" | tail -1)
  found=$(find build-fuzz/fuzz-crashes/$t -type f | wc -l)
  [ "$found" -gt 0 ] && status=1
  echo "$t: ${runs:-?} executions, $found crashes"
done
exit $status
