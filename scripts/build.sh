#!/usr/bin/env bash
# Configures and builds Tarvelo into build/ (or $TARVELO_BUILD_DIR), with $TARVELO_JOBS jobs
# (default: one per core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${TARVELO_JOBS:-$(nproc)}"
