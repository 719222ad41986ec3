# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
#
# Sourced by run-demo.sh: start_demo_server SERVER DATA LOG PORTFILE starts korvane-server on the
# loopback address in the background and sets server_pid and port. It takes the port of the last run
# (kept in PORTFILE) when that is free, and any free one otherwise: the program keys its drafts and
# its own saves by the server's address, so a new port each run would hide the drafts of the last.

# Starts the server on 127.0.0.1:$1 and waits for its first line; 1 when it stopped instead.
demo_server_try() {
  : >"$demo_server_log"
  "$demo_server_bin" serve --data "$demo_server_data" --listen "127.0.0.1:$1" >"$demo_server_log" 2>&1 &
  server_pid=$!
  port=
  # The log is followed until the server names its port, or ends (tail stops with it).
  local line=
  read -r line < <(tail -n +1 -F --pid="$server_pid" "$demo_server_log" 2>/dev/null |
    grep --line-buffered -m 1 '^listening on 127\.0\.0\.1:[0-9]')
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' <<<"$line")
  [ -n "$port" ] && return 0
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  return 1
}

start_demo_server() {
  demo_server_bin=$1
  demo_server_data=$2
  demo_server_log=$3
  local port_file=$4 last=
  [ -f "$port_file" ] && last=$(tr -dc '0-9' <"$port_file")
  local status=1
  if [ -n "$last" ]; then
    demo_server_try "$last" && status=0 || status=$?
    if [ "$status" -eq 1 ]; then
      echo "Port $last of the last run is taken; drafts kept under it are not offered this time." >&2
    fi
  fi
  if [ "$status" -eq 1 ]; then
    demo_server_try 0 && status=0 || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "korvane-server did not start:" >&2
    cat "$demo_server_log" >&2
    return 1
  fi
  echo "$port" >"$port_file"
}
