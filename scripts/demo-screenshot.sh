#!/usr/bin/env bash
# Starts the program in demo mode on a private X server and saves a picture
# of its window once it is mapped. Usage: demo-screenshot.sh BUILD_DIR OUT.png
set -euo pipefail
build=$1
out=$2
mkdir -p "$(dirname "$out")"

if [ -z "${OSTREL_IN_XVFB:-}" ]; then
  exec env OSTREL_IN_XVFB=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$@"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/tmp"
# Demo mode writes window.json and its settings: keep them out of the user's folders.
# On the X server, whatever platform the caller chose for its own tests.
XDG_CONFIG_HOME="$scratch/config" TMPDIR="$scratch/tmp" OSTRELMANAGER_DEMO=1 QT_QPA_PLATFORM=xcb \
  "$build/app/views/ostrelmanager" >"$scratch/log" 2>&1 &
pid=$!
shown=
for _ in $(seq 1 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"OstrelManager"'; then shown=1; break; fi
  if ! kill -0 "$pid" 2>/dev/null; then
    cat "$scratch/log" >&2
    echo "demo-screenshot: the program ended before its window appeared" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$shown" ]; then
  kill "$pid" 2>/dev/null || true
  cat "$scratch/log" >&2
  echo "demo-screenshot: no window appeared within 10 s" >&2
  exit 1
fi
# Let the first frames settle before taking the picture.
sleep 1
import -window root "$out"
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "demo-screenshot: saved $out"
