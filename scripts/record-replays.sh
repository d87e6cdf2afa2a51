#!/usr/bin/env bash
# Records the replay corpus again (tests/replay/*/*.out) after an intended change of behaviour:
# builds the replay test and runs every script, or only those whose name matches $1
# (a Google Test filter such as '*store_korvane*'). Commit the recordings with the change.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$here/build}
"$here/scripts/install-deps.sh"
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${TARVELO_JOBS:-$(nproc)}" --target test_replay
TARVELO_RECORD_REPLAYS=1 "$build/bin/test_replay" --gtest_filter="${1:-Corpus/*}" | tail -n 3
git -C "$here" status --short -- tests/replay
