#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments are
# passed on to the program. OSTRELMANAGER_DEMO=1 scripts/run.sh starts it on
# its built-in demo data.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${OSTREL_BUILD_DIR:-$root/build}
jobs=${OSTREL_JOBS:-$(nproc)}

bash "$here/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target ostrelmanager
exec "$build/app/views/ostrelmanager" "$@"
