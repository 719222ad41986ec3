#!/usr/bin/env bash
# Runs a test inside a private D-Bus session with an unlocked gnome-keyring, so the real per-user
# credential store can be used without touching the user's own keyring.
set -u
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  export KORVANE_KEYRING_UNAVAILABLE="dbus-run-session or gnome-keyring-daemon is not installed"
  exec "$@"
fi
if [ -z "${KORVANE_IN_PRIVATE_SESSION:-}" ]; then
  export KORVANE_IN_PRIVATE_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run" HOME="$scratch"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# A password on stdin creates the login keyring unlocked, without a prompt.
if ! started=$(printf 'korvane-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null); then
  export KORVANE_KEYRING_UNAVAILABLE="gnome-keyring-daemon did not start"
fi
while IFS='=' read -r name value; do
  [ -n "$name" ] && export "$name=$value"
done <<< "$started"
# Wait until the daemon owns the secrets name; otherwise D-Bus would start a second, locked one.
owned=""
for _ in $(seq 50); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    owned=1
    break
  fi
  sleep 0.1
done
if [ -z "$owned" ] && [ -z "${KORVANE_KEYRING_UNAVAILABLE:-}" ]; then
  export KORVANE_KEYRING_UNAVAILABLE="gnome-keyring-daemon did not take the secrets service"
fi
"$@"
