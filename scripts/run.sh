#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. The program
# folder is build/bin; when it has no local rovu.ini yet, a demo data folder
# is created in build/demo-data and the local rovu.ini points at it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target vudadoze vodrik vudadoze-mkdata

PROGDIR=build/bin
DEMO="$PWD/build/demo-data"
# A demo made before the installation settings existed is made again.
if [ -f "$PROGDIR/rovu.ini" ] && [ ! -f "$PROGDIR/install.cfg" ] && grep -q "^Dati=$DEMO/\?\s*$" "$PROGDIR/rovu.ini"; then
  rm -rf "$DEMO" "$PROGDIR/rovu.ini"
fi
if [ ! -f "$PROGDIR/rovu.ini" ]; then
  "$PROGDIR/vudadoze-mkdata" "$DEMO" --demo --program-dir "$PWD/$PROGDIR"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "vudadoze is built, but this machine has no display to show its windows."
  echo "Run it under a virtual display:  xvfb-run -a bash scripts/run.sh"
  echo "or from a desktop session, or with ssh -X."
  exit 2
fi

exec "$PROGDIR/vudadoze" "$@"
