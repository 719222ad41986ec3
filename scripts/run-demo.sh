#!/usr/bin/env bash
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
#
# Installs what is missing, builds, starts a local korvane-server with demo data and opens Korvane
# against it. The server stops when the window closes.
#
#   scripts/run-demo.sh                    run (the first run creates the demo data and prints the passwords)
#   scripts/run-demo.sh --new-passwords    give both demo users new passwords and print them
#   scripts/run-demo.sh --reset            remove the demo data and start over
#   xvfb-run -a scripts/run-demo.sh        the same without a desktop
#
# The demo data lives in build/demo (override with KORVANE_DEMO_DIR): data/ is the server's data
# folder, workbooks/ the generated files, appdata/ Korvane's own settings for the demo, server.log
# the server's output, port the port it listened on last (taken again when free: drafts are kept
# per server address).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

new_passwords=0
case "${1:-}" in
  --new-passwords) new_passwords=1; shift ;;
  --reset) rm -rf "${KORVANE_DEMO_DIR:-$root/build/demo}"; shift ;;
esac

bash scripts/install-deps.sh
# KORVANE_DEMO_BUILD_DIR: use a build folder already configured instead of the dev preset.
build=${KORVANE_DEMO_BUILD_DIR:-$root/build/dev}
if [ -z "${KORVANE_DEMO_BUILD_DIR:-}" ]; then
  cmake --preset dev >/dev/null
fi
# As many jobs as there are cores, at most 8, so that a machine shared with others keeps room;
# CMAKE_BUILD_PARALLEL_LEVEL chooses another number.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
cmake --build "$build" --parallel "$jobs" --target Korvane korvane_app korvane-server korvane-calc korvane-xlsx

server_bin="$build/server/korvane-server"
korvane_bin="$build/host/Korvane"
demo=${KORVANE_DEMO_DIR:-$root/build/demo}
python=/usr/bin/python3
admin_name=admin
staff_name=staff

password() {
  # 16 characters from the system's secure random source.
  "$python" -c 'import secrets, string; a = string.ascii_letters + string.digits; print("".join(secrets.choice(a) for _ in range(16)))'
}

print_passwords() {
  echo
  echo "  Demo logins (shown only now; they are not stored in the clear anywhere):"
  echo "    administrator:  $admin_name / $1"
  echo "    staff:          $staff_name / $2"
  echo "  Forgot them? scripts/run-demo.sh --new-passwords"
  echo
}

if [ ! -f "$demo/data/korvane.db" ]; then
  echo "Creating the demo data in $demo"
  # Built in a scratch folder and moved into place at the end, so a failed first run starts over.
  scratch="$demo.new"
  rm -rf "$scratch"
  mkdir -p "$scratch/data" "$scratch/workbooks" "$scratch/appdata"
  chmod 700 "$scratch"
  admin_password=$(password)
  staff_password=$(password)
  printf '%s\n' "$admin_password" | "$server_bin" init --data "$scratch/data" --admin "$admin_name" >/dev/null
  printf '%s\n' "$staff_password" | "$server_bin" user add --data "$scratch/data" "$staff_name" >/dev/null
  "$python" scripts/demo/make_workbooks.py "$scratch/workbooks"
  for kind in akt ostatok menu; do
    "$server_bin" put --data "$scratch/data" --category templates --name "$kind.xlsx" \
      "$scratch/workbooks/templates/$kind.xlsx" >/dev/null
  done
  "$server_bin" put --data "$scratch/data" --category menu --name menu.xlsx "$scratch/workbooks/menu.xlsx" >/dev/null
  for file in "$scratch"/workbooks/Akt\ *.xlsx; do
    "$server_bin" put --data "$scratch/data" --category akt "$file" >/dev/null
  done
  for file in "$scratch"/workbooks/Leftover\ *.xlsx; do
    "$server_bin" put --data "$scratch/data" --category ostatok "$file" >/dev/null
  done
  rm -rf "$demo"
  mv "$scratch" "$demo"
  print_passwords "$admin_password" "$staff_password"
elif [ "$new_passwords" -eq 1 ]; then
  admin_password=$(password)
  staff_password=$(password)
  printf '%s\n' "$admin_password" | "$server_bin" user passwd --data "$demo/data" "$admin_name" >/dev/null
  printf '%s\n' "$staff_password" | "$server_bin" user passwd --data "$demo/data" "$staff_name" >/dev/null
  print_passwords "$admin_password" "$staff_password"
else
  echo "Demo data: $demo (log in with the passwords printed on the first run, or run with --new-passwords)"
fi

# The server listens on the loopback address, on the port of the last run when it is free.
server_pid=
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
. scripts/demo/start-server.sh
start_demo_server "$server_bin" "$demo/data" "$demo/server.log" "$demo/port" || exit 1
echo "korvane-server: http://127.0.0.1:$port (log: $demo/server.log)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. Without a desktop, run: xvfb-run -a scripts/run-demo.sh" >&2
  exit 1
fi

# Korvane keeps the demo's login apart from a real one: its own settings folder, and so its own
# keyring entry. Without a desktop session (xvfb-run) there is no keyring to use, so it gets a
# private one for this run.
launch=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null &&
   command -v gnome-keyring-daemon >/dev/null; then
  launch=(scripts/demo/private-keyring.sh)
fi
APPDATA="$demo/appdata" KORVANE_WEB_HOST="http://127.0.0.1:$port" "${launch[@]}" "$korvane_bin" "$@"
