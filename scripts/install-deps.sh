#!/usr/bin/env bash
# Installs every Debian package that building, running and testing vudadoze needs.
# A second run finds them all present and installs nothing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  # Qt 6 for the windows, and the fonts the offscreen platform draws with
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core xvfb xauth
  # the start-up test finds and closes the login window on the virtual display
  xdotool
  # Qt's own Italian texts, and the icon theme the program's pictures come from
  qt6-translations-l10n tango-icon-theme
  # test and benchmark frameworks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries that stand in for the platform, and the print spooler the printer tests start
  libcurl4-openssl-dev libssl-dev libjpeg62-turbo-dev libcups2-dev libsqlite3-dev cups-daemon cups-client
  # test peers: FTP server, PDF checkers, independent DBF/CDX reader, font metrics
  python3 python3-pyftpdlib qpdf poppler-utils libdbd-xbase-perl fonts-urw-base35
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
