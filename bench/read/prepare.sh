#!/usr/bin/env bash
# Prepares the read benchmark in DIR: python3-openpyxl (Debian) and the npm package xlsx (into
# DIR/node, pinned) when missing, and the workbook DIR/lista-ROWS.xlsx written by openpyxl.
#   bench/read/prepare.sh DIR ROWS
set -euo pipefail
dir=$1 rows=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
if ! /usr/bin/python3 -c 'import openpyxl' 2>/dev/null; then
  "$here/../../scripts/install-deps.sh" python3 python3-openpyxl
fi
if [ ! -f "$dir/node/node_modules/xlsx/package.json" ]; then
  command -v npm >/dev/null || "$here/../../scripts/install-deps.sh" nodejs npm
  npm install --silent --no-audit --no-fund --prefix "$dir/node" xlsx@0.18.5 >&2
fi
if [ ! -f "$dir/lista-$rows.xlsx" ]; then
  /usr/bin/python3 "$here/make_sheet.py" "$dir/lista-$rows.xlsx.part" "$rows"
  mv "$dir/lista-$rows.xlsx.part" "$dir/lista-$rows.xlsx"
fi
