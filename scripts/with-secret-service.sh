#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private D-Bus session
# whose GNOME keyring holds a throw-away login collection, unlocked, with its
# files in a temporary folder. Works headless (no display, no prompts).
#
#   scripts/with-secret-service.sh ctest --test-dir build -L secret-service
#
# The command's exit status is passed on; the keyring and the bus are gone
# afterwards. OSTREL_SECRET_SERVICE_TIMEOUT (seconds, default 120: a busy machine is slow to start it) bounds the
# wait for the keyring to come up.
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 command [argument ...]" >&2
  exit 2
fi

if [ "${_OSTREL_SECRET_SESSION:-}" != "inside" ]; then
  for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "with-secret-service: $tool is missing (scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
  done
  data=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-keyring.XXXXXX")
  trap 'rm -rf "$data"' EXIT
  # Set before the bus starts, so that anything the bus itself starts keeps
  # its files here and never in the user's home either.
  export XDG_DATA_HOME="$data/data" XDG_CONFIG_HOME="$data/config" XDG_CACHE_HOME="$data/cache" \
    XDG_RUNTIME_DIR="$data/run"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$data" "$XDG_RUNTIME_DIR"
  unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  status=0
  _OSTREL_SECRET_SESSION=inside _OSTREL_SECRET_DATA="$data" \
    dbus-run-session -- bash "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private session bus.
data=$_OSTREL_SECRET_DATA
unset _OSTREL_SECRET_SESSION _OSTREL_SECRET_DATA
log="$data/keyring.log"

bus_call() {
  dbus-send --session --print-reply --reply-timeout=2000 "$@" 2>/dev/null
}

# The password only creates and unlocks the throw-away login collection.
printf 'ostrel-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$log" 2>&1 &
keyring=$!
stop_keyring() {
  if kill -0 "$keyring" 2>/dev/null; then
    kill "$keyring" 2>/dev/null || true
    wait "$keyring" 2>/dev/null || true
  fi
}
trap stop_keyring EXIT

# Ready when the keyring owns the service's name and the default alias leads
# to an unlocked collection.
ready=false
deadline=$(( $(date +%s) + ${OSTREL_SECRET_SERVICE_TIMEOUT:-120} ))
while [ "$(date +%s)" -le "$deadline" ]; do
  if ! kill -0 "$keyring" 2>/dev/null; then
    break
  fi
  # Nothing is sent to the service's name before the keyring owns it: a call
  # to an unowned name would have the bus start a second, locked keyring.
  if ! bus_call --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets | grep -q 'boolean true'; then
    sleep 0.1
    continue
  fi
  collection=$(bus_call --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.ReadAlias string:default | sed -n 's/^ *object path "\(.*\)"$/\1/p' || true)
  if [ -n "$collection" ] && [ "$collection" != "/" ]; then
    locked=$(bus_call --dest=org.freedesktop.secrets "$collection" org.freedesktop.DBus.Properties.Get \
      string:org.freedesktop.Secret.Collection string:Locked || true)
    if printf '%s' "$locked" | grep -q 'boolean false'; then
      ready=true
      break
    fi
  fi
  sleep 0.1
done
if [ "$ready" != true ]; then
  echo "with-secret-service: the keyring did not come up; its output:" >&2
  cat "$log" >&2 || true
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
