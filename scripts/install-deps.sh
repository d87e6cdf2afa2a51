#!/usr/bin/env bash
# Installs the Debian 12 packages that Tarvelo needs to build, test and run.
# Safe to run again: it only calls apt-get when a package is missing.
# With arguments it installs those packages instead (tools that only some scripts need).
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config ninja-build lld
  qt6-base-dev libqt6sql6-ibase qt6-qpa-plugins qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n
  firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
  libinih-dev libzip-dev libfreexl-dev libxlsxwriter-dev python3-openpyxl libssl-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  iproute2 procps xvfb xauth fonts-dejavu-core
  libfaketime clang-format
  librsvg2-bin man-db
)
if [ $# -gt 0 ]; then PKGS=("$@"); fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "install-deps: installing ${missing[*]}" >&2
# Another apt or dpkg at work (a second test run installing its package) is waited for, 5 min at most.
wait_lock=(-o DPkg::Lock::Timeout=300)
$SUDO apt-get "${wait_lock[@]}" update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${wait_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
