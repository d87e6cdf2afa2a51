#!/usr/bin/env bash
# repeat-tests.sh [N] - runs the README's test command N times in a row (default 20) and stops at
# the first run that fails; each run's output is kept in $TARVELO_BUILD_DIR/repeat-K.log.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$here/build}
n=${1:-20}
for k in $(seq "$n"); do
  start=$(date +%s)
  if ! TARVELO_BUILD_DIR=$build "$here/scripts/test.sh" >"$build/repeat-$k.log" 2>&1; then
    echo "run $k of $n failed: $build/repeat-$k.log"
    exit 1
  fi
  echo "run $k of $n passed in $(($(date +%s) - start)) s"
done
echo "all $n runs passed"
