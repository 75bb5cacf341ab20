#!/usr/bin/env bash
# Starts the program in demo mode on a private X server and saves a picture
# of its window once it is painted. Usage: demo-screenshot.sh BUILD_DIR OUT.png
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
# Waits for the window to be mapped, then for it to be painted: on a busy
# machine the first paint can come long after the map.
deadline=$(( $(date +%s) + ${OSTREL_DEMO_TIMEOUT:-120} ))
window=
while [ -z "$window" ]; do
  window=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "OstrelManager".*/\1/p' | head -n 1)
  [ -n "$window" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    cat "$scratch/log" >&2
    echo "demo-screenshot: the program ended before its window appeared" >&2
    exit 1
  fi
  if [ "$(date +%s)" -gt "$deadline" ]; then
    kill "$pid" 2>/dev/null || true
    cat "$scratch/log" >&2
    echo "demo-screenshot: no window appeared in ${OSTREL_DEMO_TIMEOUT:-120} s" >&2
    exit 1
  fi
  sleep 0.1
done
painted=
while [ "$(date +%s)" -le "$deadline" ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    cat "$scratch/log" >&2
    echo "demo-screenshot: the program ended before its window was painted" >&2
    exit 1
  fi
  # Black before the first paint: no spread in its pixels. Qt flushes the
  # window's first frame whole, so the first look with a spread shows it.
  if import -window root "$scratch/look.png" 2>/dev/null &&
    [ "$(convert "$scratch/look.png" -format '%[fx:standard_deviation > 0.02 ? 1 : 0]' info: 2>/dev/null)" = 1 ]; then
    painted=1
    break
  fi
  sleep 0.2
done
if [ -z "$painted" ]; then
  kill "$pid" 2>/dev/null || true
  cat "$scratch/log" >&2
  echo "demo-screenshot: the window was not painted in ${OSTREL_DEMO_TIMEOUT:-120} s" >&2
  exit 1
fi
cp "$scratch/look.png" "$out"
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "demo-screenshot: saved $out"
