#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, screen and Qt tests, the database
# tests on embedded Firebird, and the database tests once more against a private Firebird
# server on 127.0.0.1 that this script starts and stops by its process id; then, as root, the
# Debian package built, installed, run from /usr, removed (scripts/check-package.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$here/build}
"$here/scripts/install-deps.sh"
TARVELO_BUILD_DIR=$build "$here/scripts/build.sh"

export QT_QPA_PLATFORM=offscreen
cd "$build"
# A test that fails fails the run; a test process that does not end within five minutes is
# stopped and counts as failed.
jobs=${TARVELO_JOBS:-$(nproc)}
ctest_opts=(--output-on-failure --timeout 300 -j"$jobs")
echo "== all tests (embedded Firebird)"
ctest "${ctest_opts[@]}"

if [ "$(id -u)" -ne 0 ] && [ ! -r /var/lib/firebird/3.0/system/security3.fdb ]; then
  echo "== database tests against a server: skipped (needs root to copy the server's security database)"
  echo "== the Debian package: skipped (needs root to install it)"
  exit 0
fi

# A free port for the private server.
port=3057
while ss -Hltn "sport = :$port" | grep -q .; do port=$((port + 1)); done
export FB_WORKDIR
FB_WORKDIR=$(mktemp -d /tmp/tarvelo-fbserver-XXXXXX)
export FB_PORT=$port
fbs="$here/scripts/fbserver.sh"
stop_server() { bash "$fbs" stop || true; rm -rf "$FB_WORKDIR"; }
trap stop_server EXIT
bash "$fbs" setup
bash "$fbs" start

# Each test has its own databases, so they run side by side; the ones that restart the server
# run alone (tests/ServerRestart.cmake).
echo "== database tests against the server on 127.0.0.1/$port"
TARVELO_TEST_SERVER="127.0.0.1/$port" ISC_USER=SYSDBA ISC_PASSWORD="$(bash "$fbs" password)" \
  TARVELO_FBSERVER_SCRIPT="$fbs" ctest "${ctest_opts[@]}" -L db
trap - EXIT
stop_server

if [ "$(id -u)" -ne 0 ]; then
  echo "== the Debian package: skipped (needs root to install it)"
  exit 0
fi
echo "== the Debian package: built, installed, run from /usr/bin, removed"
TARVELO_BUILD_DIR=$build "$here/scripts/check-package.sh"
