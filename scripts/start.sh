#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo databases on first use and opens the
# plug-in in the host on the head store's demo database.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$here/build}
demo=${TARVELO_DEMO_DIR:-$HOME/.local/share/tarvelo/demo}
"$here/scripts/install-deps.sh"
TARVELO_BUILD_DIR=$build "$here/scripts/build.sh"

if [ ! -s "$demo/dbconfig.ini" ]; then
  # Generate into a fresh folder and move it in place, so an interrupted run leaves nothing half made.
  mkdir -p "$(dirname "$demo")"
  tmp=$(mktemp -d "$(dirname "$demo")/.demo-XXXXXX")
  rmdir "$tmp"
  "$build/bin/tarvelo-demo" --out "$tmp"
  # The database paths in dbconfig.ini name the final folder.
  sed -i "s|$tmp|$demo|g" "$tmp/dbconfig.ini"
  rm -rf "$demo"
  mv "$tmp" "$demo"
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "start: no display; run under a desktop session, or e.g. 'xvfb-run -a scripts/start.sh'" >&2
  exit 1
fi
exec "$build/bin/zebhost" --home "$demo" --caption "Tarvelo - Cálculo de Preços" \
  --db "$(sed -n 's/^VELDRA=//p' "$demo/dbconfig.ini")" --user "${TARVELO_USER:-DEMO}"
