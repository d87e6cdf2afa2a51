#!/usr/bin/env bash
# man-pages.sh BINDIR MANDIR VERSION - each program's man page renders without a warning, names
# the project's version, and describes every option that the program's --help lists.
set -u
bin=$1 man=$2 version=$3 failed=0
for p in zebhost tarvelo-sim tarvelo-batch tarvelo-demo; do
  page=$man/$p.1.gz
  warnings=$(MANWIDTH=200 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings"; failed=1; }
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
  grep -q "Tarvelo $version" <<<"$text" || { echo "$page does not name Tarvelo $version"; failed=1; }
  help=$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin/$p" --help 2>&1)
  for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -q -- "$option\b" <<<"$text" || { echo "$p: $option is in --help but not in its man page"; failed=1; }
  done
done
exit $failed
