#!/usr/bin/env bash
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
#
# Runs a command inside a private D-Bus session with its own unlocked keyring, for a demo without a
# desktop (xvfb-run): the keyring would otherwise ask for a new password in a window nobody expects,
# and no user's own keyring is touched. The keyring lives in a scratch folder removed at the end and
# is locked with a random password, so a login lasts for one run.
set -u
if [ -z "${KORVANE_DEMO_PRIVATE_SESSION:-}" ]; then
  export KORVANE_DEMO_PRIVATE_SESSION=1
  # Run as root without the right to raise limits (a container), the session's dbus-daemon says it
  # could not raise its open-file limit to 65536; the session works all the same. That one line is
  # left out, everything else on stderr passes.
  exec dbus-run-session -- "$0" "$@" \
    2> >(grep -v --line-buffered -E '^dbus-daemon\[[0-9]+\]: .*Failed to set fd limit to [0-9]+: Operation not permitted$' >&2)
fi
scratch=$(mktemp -d)
keyring_pid=
trap '[ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$scratch" "$XDG_RUNTIME_DIR"
# A password on stdin creates the login keyring unlocked, without a prompt.
if started=$(head -c 24 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null); then
  while IFS='=' read -r name value; do
    [ -n "$name" ] && export "$name=$value"
  done <<< "$started"
  keyring_pid=${GNOME_KEYRING_PID:-}
  # Wait until the daemon owns the secrets name; otherwise D-Bus would start a second, locked one.
  for _ in $(seq 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      break
    fi
    sleep 0.1
  done
else
  echo "gnome-keyring-daemon did not start; the demo login is not kept" >&2
fi
"$@"
