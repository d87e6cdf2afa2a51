#!/usr/bin/env bash
# Builds Tarvelo and its Debian package: $TARVELO_BUILD_DIR (default build/)/tarvelo_VERSION_amd64.deb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$here/build}
TARVELO_BUILD_DIR=$build "$here/scripts/build.sh"
cmake --build "$build" --target package
ls "$build"/tarvelo_*_amd64.deb
