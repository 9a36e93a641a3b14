#!/usr/bin/env bash
# Puts every Debian package that the build, the tests, the benchmarks and the
# fuzzers need on a Debian 12 machine. Quick no-op when all are present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-tidy clang-format
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  # USB access to the interface box
  libftdi1-dev libusb-1.0-0-dev libudev-dev
  # USB device emulation for the real backend's tests
  umockdev libumockdev-dev libglib2.0-dev
  # the windows' fonts, and the common desktop font packages so that the
  # terminal's face is tried with them present (the tests also try without)
  fonts-wine fonts-dejavu-core fonts-dejavu fonts-noto-mono fonts-liberation fonts-liberation2
  # benchmarks and the throughput peer
  libbenchmark-dev picocom time
  # the terminal that draws, to measure the program against picocom inside it
  xterm
  # a display for starting the program on a machine without one, and the
  # tools that drive and capture the real window for the screenshots
  xvfb xauth xdotool imagemagick
  # the Windows cross build and its tests under Wine; GoogleTest for the tests
  # without Qt (its sources are built for the cross target)
  g++-mingw-w64-x86-64-posix wine wine64 googletest libgtest-dev
  # the Debian package: its dependencies (dpkg-shlibdeps) and its checks
  dpkg-dev lintian desktop-file-utils
  # the shared record store: libpq, and a PostgreSQL server of their own for its tests
  libpq-dev postgresql
  # the bench's own record database
  libsqlite3-dev sqlite3
  # the manual page, made from the program's own --help, and reading it
  help2man man-db
  # the station profile's TOML file (models, frames asked, limits)
  libtomlplusplus-dev
  # the label of a box that passed: its QR code and its printing through CUPS;
  # for its tests a print server of their own (cupsd and the cups-pdf printer)
  # and the tools that read the printed PDF back (pdftoppm, pdftotext, zbarimg)
  libqrencode-dev libcups2-dev cups printer-driver-cups-pdf poppler-utils zbar-tools
  # the quality report's workbook, and for its tests LibreOffice (headless) to
  # read it back and unzip to look inside it
  libxlsxwriter-dev libreoffice-calc unzip
  # a window manager for the bench walk-through under Xvfb
  openbox
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
