#!/usr/bin/env bash
# help-version.sh BINDIR VERSION - every program answers --help (its usage, exit 0) and --version
# ("NAME VERSION", exit 0) without a display or a database.
set -u
bin=$1 version=$2 failed=0
for p in zebhost tarvelo-sim tarvelo-batch tarvelo-demo; do
  out=$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin/$p" --version 2>&1); rc=$?
  [ $rc -eq 0 ] && [ "$out" = "$p $version" ] || { echo "$p --version: exit $rc, '$out'"; failed=1; }
  out=$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin/$p" --help 2>&1); rc=$?
  [ $rc -eq 0 ] && grep -q -- "--version" <<<"$out" && grep -q "$p" <<<"$out" ||
    { echo "$p --help: exit $rc"; echo "$out" | head -5; failed=1; }
done
exit $failed
