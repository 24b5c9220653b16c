#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds with warnings as errors and runs every
# test: unit, widget, integration (real child processes and HTTPS servers on
# 127.0.0.1) and the end-to-end tests under a virtual X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
preset=${TARVO_TEST_PRESET:-ci}

bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
bash scripts/check-windows.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Every GUI test gets a display; the tests that need a real X server use it.
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  ctest --preset "$preset" -j "$jobs" "$@"
