#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the program and starts it from the
# build's runtime folder. Arguments are passed to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
exec "$root/build/runtime/tarvo-launcher" "$@"
