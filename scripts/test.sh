#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test:
# plain tests first, then those that need the real S3 server, then those that
# need the Secret Service on a private D-Bus session. A test that needs both
# (labels integration and secret-service) runs once, in the last run, inside
# both wrappers.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${OSTREL_BUILD_DIR:-$root/build}
jobs=${OSTREL_JOBS:-$(nproc)}

bash "$here/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE 'integration|secret-service' || status=1

s3_server="$root/../shared/tools/s3-server/with-s3-server.sh"
if [ ! -x "$s3_server" ] && [ -f "$s3_server" ]; then
  s3_server_cmd=(bash "$s3_server")
else
  s3_server_cmd=("$s3_server")
fi
if [ -f "$s3_server" ]; then
  "${s3_server_cmd[@]}" ctest --test-dir "$build" --output-on-failure -L integration -LE secret-service || status=1
else
  echo "test.sh: $s3_server is missing: the integration tests cannot run" >&2
  status=1
fi

bash "$here/with-secret-service.sh" ctest --test-dir "$build" --output-on-failure -L secret-service -LE integration \
  || status=1

# Several -L options must all match (and several -LE all match to exclude).
if [ -f "$s3_server" ]; then
  "${s3_server_cmd[@]}" bash "$here/with-secret-service.sh" \
    ctest --test-dir "$build" --output-on-failure -L integration -L secret-service || status=1
fi

# The program itself, in demo mode on a private X server: it must start and
# show its window (the picture is for looking at, not committed).
bash "$here/demo-screenshot.sh" "$build" "$build/artifacts/demo-window.png" || status=1

exit $status
