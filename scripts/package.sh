#!/usr/bin/env bash
# Builds Tarvelo and its Debian package, $TARVELO_BUILD_DIR (default build/)/tarvelo_VERSION_amd64.deb,
# and checks it with lintian: an error fails; the warnings left are named in docs/packaging.md.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$here/build}
"$here/scripts/install-deps.sh"
"$here/scripts/install-deps.sh" lintian
TARVELO_BUILD_DIR=$build "$here/scripts/build.sh"
cmake --build "$build" --target package
version=$(sed -n 's/^#define TARVELO_VERSION "\(.*\)"$/\1/p' "$build/generated/Version.h")
deb="$build/tarvelo_${version}_amd64.deb"
lintian --fail-on error "$deb"
echo "$deb"
