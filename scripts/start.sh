#!/usr/bin/env bash
# Starts a built program: start.sh PROGRAM_FOLDER DEMO_FOLDER [program arguments].
# When the program folder has no local rovu.ini yet, a demo data folder is
# created in DEMO_FOLDER and the local rovu.ini points at it. scripts/run.sh
# ends here, and so does the start-up test.
set -euo pipefail

PROGDIR=$1
DEMO=$2
shift 2

# A demo made before the installation settings existed is made again.
if [ -f "$PROGDIR/rovu.ini" ] && [ ! -f "$PROGDIR/install.cfg" ] && grep -q "^Dati=$DEMO/\?\s*$" "$PROGDIR/rovu.ini"; then
  rm -rf "$DEMO" "$PROGDIR/rovu.ini"
fi
if [ ! -f "$PROGDIR/rovu.ini" ]; then
  "$PROGDIR/vudadoze-mkdata" "$DEMO" --demo --program-dir "$(cd "$PROGDIR" && pwd)"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "vudadoze is built, but this machine has no display to show its windows."
  echo "Run it under a virtual display:  xvfb-run -a bash scripts/run.sh"
  echo "or from a desktop session, or with ssh -X."
  exit 2
fi

exec "$PROGDIR/vudadoze" "$@"
