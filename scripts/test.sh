#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, screen and Qt tests, the database
# tests on embedded Firebird, the database tests once more against a private Firebird server on
# 127.0.0.1 that this script starts and stops by its process id, and (as root) the Debian package
# built, installed, run and removed. After the build the three stages run side by side; each one's
# output is printed whole when it ends, and the run fails when any of them fails.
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
logs=$(mktemp -d /tmp/tarvelo-test-logs-XXXXXX)
pids=() names=()
stage() { # stage NAME COMMAND...: runs the command in the background, its output in a log
  local name=$1
  shift
  "$@" >"$logs/${#names[@]}.log" 2>&1 &
  pids+=($!)
  names+=("$name")
}

stage "all tests (embedded Firebird)" ctest "${ctest_opts[@]}"

# In the background job's own shell: its EXIT trap stops the server when the pass ends.
server_pass() {
  # A free port for the private server, from a random start so that two runs on one machine
  # do not pick the same one.
  local port=$((3057 + RANDOM % 4000))
  while ss -Hltn "sport = :$port" | grep -q .; do port=$((port + 1)); done
  export FB_WORKDIR FB_PORT=$port
  FB_WORKDIR=$(mktemp -d /tmp/tarvelo-fbserver-XXXXXX)
  # Not local: the trap runs after the function has returned, when its locals are gone.
  fbs="$here/scripts/fbserver.sh"
  trap 'bash "$fbs" stop || true; rm -rf "$FB_WORKDIR"' EXIT
  bash "$fbs" setup
  bash "$fbs" start
  # Each test has its own databases, so they run side by side; the ones that restart the server
  # run alone (tests/ServerRestart.cmake).
  echo "on 127.0.0.1/$port"
  TARVELO_TEST_SERVER="127.0.0.1/$port" ISC_USER=SYSDBA ISC_PASSWORD="$(bash "$fbs" password)" \
    TARVELO_FBSERVER_SCRIPT="$fbs" ctest "${ctest_opts[@]}" -L db
}
if [ "$(id -u)" -ne 0 ] && [ ! -r /var/lib/firebird/3.0/system/security3.fdb ]; then
  echo "== database tests against a server: skipped (needs root to copy the server's security database)"
else
  stage "database tests against the server" server_pass
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "== the Debian package: skipped (needs root to install it)"
else
  stage "the Debian package: built, installed, run from /usr/bin, removed" \
    env TARVELO_BUILD_DIR="$build" "$here/scripts/check-package.sh"
fi

failed=()
for i in "${!pids[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  echo "== ${names[$i]}"
  cat "$logs/$i.log"
  [ "$status" -eq 0 ] || failed+=("${names[$i]} (exit $status)")
done
rm -rf "$logs"
if [ ${#failed[@]} -gt 0 ]; then
  printf '== failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "== every stage passed"
