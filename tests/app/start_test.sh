#!/usr/bin/env bash
# The README's run command after its build: a fresh program folder with the
# built programs, the demo data folder made by scripts/start.sh, the program
# started on a virtual display until its login window shows, then closed from
# the keyboard as a user would. It must end with status 0, having written no
# error log and nothing on standard error.
# start_test.sh BIN_FOLDER SOURCE_FOLDER
set -euo pipefail

BIN=$1
SRC=$2

for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it"; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PROG="$WORK/programma"
mkdir "$PROG"
# What the build puts in the program folder: the programs and the font widths.
cp "$BIN/vudadoze" "$BIN/vodrik" "$BIN/vudadoze-mkdata" "$BIN"/*.ftb "$PROG/"
# A runtime folder of its own, so that no other copy of the program counts.
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# Run inside the virtual display: start, wait for the login window, close it.
cat > "$WORK/inside.sh" <<'INSIDE'
set -uo pipefail
bash "$SRC/scripts/start.sh" "$PROG" "$WORK/demo" 2> "$WORK/stderr" &
pid=$!
wid=""
for _ in $(seq 120); do
  wid=$(xdotool search --onlyvisible --name "Ver\. 3\.0" 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "the program ended (status $?) before its login window showed"
    exit 1
  fi
  sleep 0.5
done
if [ -z "$wid" ]; then
  echo "the login window did not show within 60 s"
  kill "$pid" 2>/dev/null
  wait "$pid"
  exit 1
fi
echo "login window: $(xdotool getwindowname "$wid")"
if [ -n "${VDZ_START_SCREENSHOT:-}" ] && command -v import >/dev/null; then
  import -window root "$VDZ_START_SCREENSHOT"
fi
xdotool windowfocus --sync "$wid" && xdotool key --clearmodifiers Escape
timeout 30 tail --pid="$pid" -f /dev/null || { echo "the program did not end after its login was cancelled"; kill -9 "$pid"; exit 1; }
wait "$pid"
INSIDE
export SRC PROG WORK
status=0
xvfb-run -a -s "-screen 0 1366x768x24" bash "$WORK/inside.sh" || status=$?

if [ -s "$WORK/stderr" ]; then
  echo "standard error of the program:"
  cat "$WORK/stderr"
  status=1
fi
if [ -e "$PROG/voerror.log" ]; then
  echo "voerror.log was written:"
  cat "$PROG/voerror.log"
  status=1
fi
[ -d "$WORK/demo" ] || { echo "no demo data folder was made"; status=1; }
[ "$status" -eq 0 ] && echo "the program reached its login window and ended cleanly"
exit "$status"
