#!/usr/bin/env bash
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
#
# The demo's server listens on the port of its last run, so that the drafts the program keeps per
# server address are offered again after a restart; when that port is taken it takes another one.
set -u
helper=$1
server_bin=$2
work=$(mktemp -d)
holder=
server_pid=
finish() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "$*" >&2
  [ -f "$work/server.log" ] && cat "$work/server.log" >&2
  exit 1
}
stop_server() {
  kill "$server_pid" && wait "$server_pid" 2>/dev/null
  server_pid=
}

printf 'demo-password-1\n' | "$server_bin" init --data "$work/data" --admin admin >/dev/null || fail "init failed"
. "$helper"

start_demo_server "$server_bin" "$work/data" "$work/server.log" "$work/port" || fail "first start failed"
first=$port
[ "$(cat "$work/port")" = "$first" ] || fail "the port file does not hold $first"
stop_server

start_demo_server "$server_bin" "$work/data" "$work/server.log" "$work/port" || fail "second start failed"
[ "$port" = "$first" ] || fail "the second run listens on $port, not on the last run's $first"
curl -s -o /dev/null "http://127.0.0.1:$port/" || fail "nothing answers on port $port"
stop_server

# Someone else holds the port now: the demo starts anyway, elsewhere, and says why.
mkfifo "$work/holder.out"
python3 -c '
import signal, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
print("held", flush=True)
signal.pause()' "$first" >"$work/holder.out" &
holder=$!
# Until the holder says it has the port, or ends without it.
read -r said <"$work/holder.out"
[ "${said:-}" = held ] || fail "could not hold port $first for the test"
errors=$(start_demo_server "$server_bin" "$work/data" "$work/server.log" "$work/port" 2>&1 >/dev/null;
  echo "status $?"; echo "port $port"; echo "pid $server_pid")
server_pid=$(sed -n 's/^pid //p' <<<"$errors")
moved=$(sed -n 's/^port //p' <<<"$errors")
grep -qx 'status 0' <<<"$errors" || fail "start with the port taken failed: $errors"
[ -n "$moved" ] && [ "$moved" != "$first" ] || fail "with $first taken the server listens on '$moved'"
grep -q "Port $first of the last run is taken" <<<"$errors" || fail "the taken port is not told: $errors"
[ "$(cat "$work/port")" = "$moved" ] || fail "the port file does not hold the new port $moved"
exit 0
