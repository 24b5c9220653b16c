#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds with warnings as errors and runs every
# test: unit, widget, integration (real child processes and HTTPS servers on
# 127.0.0.1) and the end-to-end tests under a virtual X display.
#
#   scripts/test.sh [--asan] [ctest arguments...]
#
# --asan builds and runs the suite in the sanitizer preset (AddressSanitizer
# and UndefinedBehaviorSanitizer, leak checks on) instead of the CI preset.
# TARVO_TEST_SOURCE_CHECKS=skip leaves out the Windows and format checks of
# the sources (for a second run over the same tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
preset=${TARVO_TEST_PRESET:-ci}
if [ "${1:-}" = "--asan" ]; then
  preset=asan
  shift
fi

bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
status=0
if [ "${TARVO_TEST_SOURCE_CHECKS:-run}" != skip ]; then
  bash scripts/check-windows.sh
  bash scripts/check-format.sh || status=1
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# A test program that leaves a process running fails (see
# tests/support/child_reaper.cpp).
export TARVO_TEST_LEFTOVERS=fail
# Leaks inside system libraries we do not own (font configuration, the
# session bus) are not ours to fix; everything else is reported.
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Every GUI test gets a display; the tests that need a real X server use it.
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  ctest --preset "$preset" -j "$jobs" "$@" || status=$?
bash scripts/check-leftover-processes.sh || status=1
exit $status
