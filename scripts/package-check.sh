#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt, runs the
# installed program, checks its desktop entry and the package, then removes
# it again. Needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

cmake --preset release >/dev/null
cmake --build --preset release --target package
version=$(sed -n 's/^project(qualven_tests VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$PWD/build/release/qualven-tests_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package at $deb" >&2; exit 1; }

remove() { DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y qualven-tests >/dev/null; }
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "$deb"
trap remove EXIT

/usr/bin/qualven-tests --version
desktop-file-validate /usr/share/applications/qualven-tests.desktop
# The manual page is installed and reads.
man qualven-tests | grep -q -- "--verify" || { echo "man qualven-tests does not show the manual" >&2; exit 1; }
# Errors fail the check; warnings are printed for the record, and none may be
# about the manual page.
lintian_report=$(lintian --fail-on error "$deb") || { echo "$lintian_report"; exit 1; }
echo "$lintian_report"
if echo "$lintian_report" | grep -Ei "manual-page|manpage"; then
  echo "lintian warns about the manual page" >&2
  exit 1
fi

trap - EXIT
remove
if dpkg-query -W -f='${Status}' qualven-tests 2>/dev/null | grep -q "install ok installed"; then
  echo "qualven-tests is still installed" >&2
  exit 1
fi
echo "package check passed: $(basename "$deb")"
