#!/usr/bin/env bash
# Builds the Debian package from the build folder (no second build), installs it with dpkg, runs
# the installed programs on a new demo (tarvelo-demo, tarvelo-batch --help, an import-only run and
# a short run), reads the installed man page and the nightly service example, removes the package
# and checks that nothing of it is left under /usr. Needs root; the package is removed at the end whatever happens.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_BUILD_DIR:-$here/build}
if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: needs root to install the package" >&2
  exit 77
fi
# One package stage at a time on a machine: dpkg installs the one package system-wide.
exec 9>/tmp/tarvelo-package.lock
flock -w 600 9 || { echo "check-package: another package stage held the lock for 10 min" >&2; exit 1; }
"$here/scripts/install-deps.sh" man-db

cmake --build "$build" --target package >/dev/null 2>&1 || cmake --build "$build" --target package
version=$(sed -n 's/^#define TARVELO_VERSION "\(.*\)"$/\1/p' "$build/generated/Version.h")
deb="$build/tarvelo_${version}_amd64.deb"
[ -f "$deb" ] || { echo "check-package: $deb was not built" >&2; exit 1; }

fail() {
  echo "check-package: $*" >&2
  exit 1
}
installed() { dpkg-query -W -f='${Status}' tarvelo 2>/dev/null | grep -q 'ok installed'; }
work=$(mktemp -d /tmp/tarvelo-package-XXXXXX)
cleanup() {
  dpkg -P tarvelo >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

if installed; then
  echo "check-package: removing the tarvelo package installed before"
  dpkg -P tarvelo >/dev/null
fi
if ! dpkg -i "$deb" >/dev/null; then
  # Dependencies that are not installed yet: apt installs them and finishes the configuration.
  DEBIAN_FRONTEND=noninteractive apt-get install -f -y -q --no-install-recommends >/dev/null
fi
installed || fail "the package did not install"

# The programs from their installed paths, on a demo written by the installed tarvelo-demo.
/usr/bin/tarvelo-demo --out "$work/demo" --products 60 --seed 1 --today 2026-12-01 --quiet >/dev/null ||
  fail "tarvelo-demo --out failed"
help=$(/usr/bin/tarvelo-batch --help) && grep -q -- '--import-only' <<<"$help" ||
  fail "tarvelo-batch --help does not list its options"
batch() {
  TARVELO_PASSWORD=demo /usr/bin/tarvelo-batch --home "$work/demo" --db "$work/demo/veldra.fdb" --user DEMO \
    --store KORVANE --lists "$work/listas" --json "$@"
}
printf '[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\n[NORMAL]\nPreco1=C\nPreco2=D\nRegraPrecoCalculo=1\n' \
  >"$work/demo/config_columns.ini"
out=$(batch --workbook "$here/tests/fixtures/import/importacao-openpyxl.xlsx" --import-only) ||
  fail "the import-only run failed: $out"
# Of the workbook's codes the demo's KORVANE holds 1000100 only.
[ "$(tail -n 1 <<<"$out")" = '{"done": true, "lines": 1, "sim": 0, "nao": 1, "prices": true, "refused": 0, "belowMinimum": 0}' ] ||
  fail "the import-only run printed: $(tail -n 3 <<<"$out")"
# A short run: two demo products given new cash prices, priced and saved.
{
  sed 's/<ROWDATA>.*//' "$here/tests/fixtures/lists/escrita.xml"
  printf '%s' '<ROWDATA><ROW Codigo="1000100" CodRef="1000100" Empresa="KORVANE" NovoPreco1="169.9"/>' \
    '<ROW Codigo="1000117" CodRef="1000117" Empresa="KORVANE" NovoPreco1="59.9"/></ROWDATA></DATAPACKET>'
} >"$work/lista.xml"
out=$(batch --list "$work/lista.xml" --prices) || fail "the short run failed: $out"
# The run that wrote names its journal, in the list folder.
journal="$work/listas/journal/"
[[ "$(tail -n 1 <<<"$out")" == '{"done": true, "lines": 2, "sim": 2, "nao": 0, "prices": true, "refused": 0, "journal": "'"$journal"*'.jsonl", "belowMinimum": 0}' ]] ||
  fail "the short run printed: $(tail -n 3 <<<"$out")"
ls "$journal"*.jsonl >/dev/null || fail "the short run left no journal in $journal"

# The example nightly service runs the folder mode, and systemd reads the unit without a complaint.
unit=/usr/share/doc/tarvelo/examples/tarvelo-lote-noturno.service
if [ ! -e "$unit" ] && grep -qs '^path-exclude=/usr/share/doc' /etc/dpkg/dpkg.cfg.d/*; then
  echo "check-package: dpkg leaves out /usr/share/doc here; reading the unit from the package"
  mkdir -p "$work/deb"
  dpkg-deb -x "$deb" "$work/deb"
  unit=$work/deb$unit
fi
grep -q -- '--folder' "$unit" || fail "$unit does not run tarvelo-batch --folder"
# (A machine whose systemd cannot start a verifying manager says so without naming the unit.)
if command -v systemd-analyze >/dev/null; then
  complaints=$(cd "$(dirname "$unit")" && systemd-analyze verify "./$(basename "$unit")" 2>&1 || true)
  ! grep -q 'tarvelo-lote-noturno' <<<"$complaints" || fail "systemd-analyze verify $unit: $complaints"
fi

# The installed man page renders without a warning, and man finds it by its name.
page=/usr/share/man/pt_BR/man1/tarvelo-batch.1.gz
if [ ! -e "$page" ] && grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo "check-package: dpkg leaves out /usr/share/man here; reading the page from the package"
  mkdir -p "$work/deb"
  dpkg-deb -x "$deb" "$work/deb"
  page=$work/deb$page
fi
warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed: $warnings"
[ -z "$warnings" ] || fail "man -l $page: $warnings"
if [ "${page#"$work"}" = "$page" ]; then
  shown=$(MANPAGER=cat man tarvelo-batch 2>&1) && grep -q -- '--import-only' <<<"$shown" ||
    fail "man tarvelo-batch shows no page: $(head -n 3 <<<"$shown")"
fi

# Removed: dpkg knows no file of it, and none of its files or its own folders is left in /usr.
dpkg -r tarvelo >/dev/null
# (dpkg keeps the package's postrm until a purge, and lists no file of it.)
files=$(dpkg -L tarvelo 2>/dev/null || true)
! grep -q '^/' <<<"$files" || fail "dpkg still lists the package's files after dpkg -r"
left=()
while read -r path; do
  path=${path#.}
  case $path in
  /usr/) ;;
  /usr/*/) [ ! -d "$path" ] || dpkg-query -S "${path%/}" >/dev/null 2>&1 || [ -n "$(ls -A "$path")" ] ||
    left+=("$path") ;;
  /usr/*) [ ! -e "$path" ] && [ ! -L "$path" ] || left+=("$path") ;;
  esac
done < <(dpkg-deb -c "$deb" | awk '{print $6}')
[ ${#left[@]} -eq 0 ] || fail "left in /usr after dpkg -r: ${left[*]}"
echo "check-package: $(basename "$deb") installed, run from /usr/bin, its man page read, removed without a trace"
