#!/usr/bin/env bash
# tarvelo-batch --dry-run and --import-only from a host folder that cannot be written: a preview
# writes no file at all, an import-only run only the list folder's CalcTemp.xml, and neither
# rewrites config_columns.ini or remembers a layout. Root ignores file modes, so as root the runs
# are made by an unprivileged user (skipped, 77, when setpriv is missing); otherwise by this user.
set -euo pipefail
bin=$1
fixtures=$2
work=$(mktemp -d /tmp/tarvelo-readonly-XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null || true; rm -rf "$work"' EXIT
# The source folder may be private to root too: the workbook is copied before the user takes over.
cp "$fixtures/import/importacao-openpyxl.xlsx" "$work/lista.xlsx"
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || exit 77
  # The build folder may be private to root: the user runs copies of the programs.
  cp "$bin/tarvelo-demo" "$bin/tarvelo-batch" "$work/"
  bin=$work
  chown -R 65534:65534 "$work"
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups env -u FIREBIRD_LOCK HOME="$work" "$@"; }
else
  as_user() { env HOME="$work" "$@"; }
fi
cd "$work"
as_user "$bin/tarvelo-demo" --out "$work/demo" --products 60 --quiet
# The host folder: its settings, then no write for anyone (the databases stay in demo/).
as_user mkdir "$work/home" "$work/listas"
as_user cp "$work/demo/dbconfig.ini" "$work/home/"
colunas='; colunas do fornecedor A
[LINHA]
Cabecalho=1
[ABA]
Aba=1
[COLUNA]
Codigo=A
Empresa=B
[NORMAL]
Preco1=C
Preco2=D
RegraPrecoCalculo=1
'
printf '%s' "$colunas" | as_user tee "$work/home/config_columns.ini" >/dev/null
printf '%s' "$colunas" | as_user tee "$work/home/config_columns.FORN_B.ini" >/dev/null
as_user chmod a-w "$work/home" "$work/home"/*
state() { find "$work/home" "$work/listas" -printf '%p %s %T@ %m\n' | sort; }
before=$(state)
batch() {
  TARVELO_PASSWORD=demo as_user "$bin/tarvelo-batch" --home "$work/home" --db "$work/demo/veldra.fdb" --user DEMO \
    --store KORVANE --lists "$work/listas" --workbook "$work/lista.xlsx" --json "$@"
}
fail() {
  echo "readonly-home: $*" >&2
  exit 1
}

for layout in "" FORN_B; do
  out=$(batch --dry-run ${layout:+--layout "$layout"}) || fail "the preview (layout '$layout') failed: $out"
  grep -q '"dryRun": true' <<<"$(tail -n 1 <<<"$out")" || fail "the preview printed: $(tail -n 2 <<<"$out")"
  [ "$(state)" = "$before" ] || fail "the preview (layout '$layout') wrote: $(diff <(echo "$before") <(state))"
done

out=$(batch --import-only --layout FORN_B) || fail "the import-only run failed: $out"
after=$(state)
# Only the work file is new (the list folder changed by it alone); the host folder is as it was.
[ "$(grep -v "^$work/listas[/ ]" <<<"$after")" = "$(grep -v "^$work/listas[/ ]" <<<"$before")" ] &&
  [ "$(find "$work/listas" -mindepth 1)" = "$work/listas/CalcTemp.xml" ] ||
  fail "the import-only run wrote: $(diff <(echo "$before") <(echo "$after"))"
[ -s "$work/listas/CalcTemp.xml" ] || fail "the import-only run wrote no CalcTemp.xml"
echo "readonly-home: a preview wrote nothing and an import-only run only CalcTemp.xml, from a read-only host folder"
