#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a while.
#   scripts/fuzz.sh [seconds per target] [target name filter]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
filter=${2:-}
if ! command -v clang++ >/dev/null; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get update -qq && $sudo_cmd apt-get install -y -qq clang-14 libclang-rt-14-dev
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTARVO_FUZZ=ON -DTARVO_BUILD_BENCHMARKS=OFF >/dev/null
targets=$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//' | grep -- "$filter" || true)
cmake --build build-fuzz --target $targets
for t in $targets; do
  corpus=build-fuzz/fuzz-corpus/$t
  mkdir -p "$corpus"
  echo "== $t ($seconds s)"
  build-fuzz/tests/fuzz/$t -max_total_time="$seconds" -max_len=4096 "$corpus" tests/fuzz/seeds/$t
done
