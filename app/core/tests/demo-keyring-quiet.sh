#!/usr/bin/env bash
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
#
# The demo's private keyring session leaves out dbus-daemon's one harmless line about its open-file
# limit, and passes everything else the program writes on stderr.
set -u
keyring=$1
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "dbus-run-session or gnome-keyring-daemon is not installed: nothing to check"
  exit 0
fi
limit_line='dbus-daemon[7]: [session uid=0 pid=7] org.freedesktop.DBus.Error.AccessDenied: Failed to set fd limit to 65536: Operation not permitted'
# Read to its end: the filter may write after the session has ended.
errors=$(env -u KORVANE_DEMO_PRIVATE_SESSION bash "$keyring" sh -c '
  echo "Korvane: cannot open the settings file" >&2
  echo "$1" >&2
  echo "dbus-daemon[8]: a real failure of the session bus" >&2
  echo "to stdout"' sh "$limit_line" 2>&1 >/dev/null)
status=0
for wanted in "Korvane: cannot open the settings file" "dbus-daemon[8]: a real failure of the session bus"; do
  if ! grep -qxF "$wanted" <<<"$errors"; then
    echo "missing from stderr: $wanted" >&2
    status=1
  fi
done
if grep -q 'Failed to set fd limit' <<<"$errors"; then
  echo "the open-file limit line was not left out" >&2
  status=1
fi
[ "$status" -eq 0 ] || printf 'stderr was:\n%s\n' "$errors" >&2
exit "$status"
