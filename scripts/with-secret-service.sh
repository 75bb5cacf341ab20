#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked GNOME keyring
# providing the Secret Service, with its data in a throw-away folder.
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec dbus-run-session -- bash "$0" --inside "$@"
fi
shift
data=$(mktemp -d /tmp/ostrel-keyring.XXXXXX)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME="$data/data" XDG_CONFIG_HOME="$data/config" XDG_RUNTIME_DIR="$data/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'ostrel-test' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
