#!/usr/bin/env bash
# Configures and builds Tarvelo into build/ (or $TARVELO_BUILD_DIR), with $TARVELO_JOBS jobs
# (default: one per core). A new build folder is generated for Ninja when it is installed; an
# existing one keeps the generator it was made with.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$here/build}
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${TARVELO_JOBS:-$(nproc)}"
