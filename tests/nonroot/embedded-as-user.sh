#!/usr/bin/env bash
# Embedded Firebird for a user who is not root: demo databases made and read by that user, with
# its own lock folder. Needs root to become another user; skipped (77) otherwise.
set -euo pipefail
bin=$1
[ "$(id -u)" -eq 0 ] || exit 77
command -v setpriv >/dev/null || exit 77
work=$(mktemp -d /tmp/tarvelo-nonroot-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The build folder may be private to root: the user runs copies of the two programs.
cp "$bin/tarvelo-demo" "$bin/tarvelo-sim" "$work/"
chown -R 65534:65534 "$work"
cd "$work"
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups env -u FIREBIRD_LOCK HOME="$work" "$@"; }
as_user "$work/tarvelo-demo" --out "$work/demo" --products 60 --quiet
code=$(sed -n 's/^VELDRA=//p' "$work/demo/dbconfig.ini")
out=$(printf '%s\n' '{"dump": ["eLojas", "btGravar:visible"]}' |
      TARVELO_PASSWORD=x as_user "$work/tarvelo-sim" --home "$work/demo" --db "$code" --user DEMO)
echo "$out"
[ "$out" = '{"eLojas": "VELDRA", "btGravar:visible": true}' ]
