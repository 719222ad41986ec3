#!/usr/bin/env bash
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
#
# The Debian package installed, upgraded, removed and purged in a throwaway root: its files, the
# service's account, owners and modes, a unit with its hardening, settings the program accepts, and a
# data folder that outlives all of it. The maintainer scripts run without a chroot (DPKG_ROOT), so
# the system running the test is never touched.
#
#   tst_server_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null || ! command -v useradd >/dev/null; then
  echo "needs root, dpkg and useradd"
  exit 77
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_mode() { # PATH OWNER GROUP MODE
  local got
  got=$(stat -c '%U %G %a' "$1" 2>/dev/null || echo missing)
  [ "$got" = "$2 $3 $4" ] || fail "$1 is '$got', expected '$2 $3 $4'"
}

deb=$(bash "$source_dir/scripts/make-server-deb.sh" "$build_dir" "$work/out")
root="$work/root"
mkdir -p "$root"/var/lib/dpkg/{info,updates,triggers} "$root/etc"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
echo 'root:x:0:0:root:/root:/bin/bash' >"$root/etc/passwd"
echo 'root:x:0:' >"$root/etc/group"
echo 'root:*:19000:0:99999:7:::' >"$root/etc/shadow"
echo 'root:*::' >"$root/etc/gshadow"
host_passwd=$(sha256sum /etc/passwd /etc/group)

dpkg_root() {
  dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@"
}

# The names the account has in the throwaway root, not on this machine.
owner() { stat -c '%u %g' "$1"; }
account_line=$(grep -c '^korvane:' "$root/etc/passwd" || true)

installed=$(dpkg_root -i "$deb" 2>&1) || { echo "$installed"; fail "install"; }
grep -q 'sudo -u korvane korvane-server init --data /var/lib/korvane --admin NAME' <<<"$installed" ||
  fail "the install does not say how to create the first administrator"
[ "$(sha256sum /etc/passwd /etc/group)" = "$host_passwd" ] || fail "the install changed this machine's accounts"

account=$(grep '^korvane:' "$root/etc/passwd" || true)
[ -n "$account" ] || fail "no account korvane"
uid=$(cut -d: -f3 <<<"$account")
gid=$(awk -F: '$1 == "korvane" { print $3 }' "$root/etc/group")
[ -n "$uid" ] && [ "$uid" -lt 1000 ] && [ "$uid" -gt 0 ] || fail "korvane is not a system account: $account"
[ "$(cut -d: -f7 <<<"$account")" = /usr/sbin/nologin ] || fail "korvane can log in: $account"

check_files() {
  expect_mode "$root/usr/bin/korvane-server" root root 755
  [ "$(owner "$root/var/lib/korvane")" = "$uid $gid" ] || fail "/var/lib/korvane is not the service's"
  [ "$(stat -c %a "$root/var/lib/korvane")" = 700 ] || fail "/var/lib/korvane is not 0700"
  [ "$(owner "$root/var/backups/korvane")" = "$uid $gid" ] || fail "/var/backups/korvane is not the service's"
  [ "$(stat -c %a "$root/var/backups/korvane")" = 700 ] || fail "/var/backups/korvane is not 0700"
  [ "$(owner "$root/etc/korvane/server.conf")" = "0 $gid" ] || fail "server.conf is not root's with the service's group"
  [ "$(stat -c %a "$root/etc/korvane/server.conf")" = 640 ] || fail "server.conf is not 0640"
}
check_files

unit="$root/lib/systemd/system/korvane-server.service"
expect_mode "$unit" root root 644
for line in 'User=korvane' 'ExecStart=/usr/bin/korvane-server serve --config /etc/korvane/server.conf' \
  'NoNewPrivileges=yes' 'ProtectSystem=strict' 'ReadWritePaths=-/var/lib/korvane' 'PrivateTmp=yes' \
  'Restart=on-failure' 'TimeoutStopSec=20' 'MemoryMax=3G' 'SystemCallFilter=@system-service' \
  'MemoryDenyWriteExecute=yes' 'RestrictNamespaces=yes' 'ProtectProc=invisible'; do
  grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
# Nothing ties the start to the default data folder: one elsewhere, or on PostgreSQL, starts too.
! grep -q '^Condition.*/var/lib/korvane' "$unit" || fail "the unit starts only with the default data folder"

# The shipped settings are ones the program accepts; a flag still wins over them.
data="$work/data"
"$root/usr/bin/korvane-server" serve --config "$root/etc/korvane/server.conf" --data "$data" \
  --listen 127.0.0.1:0 --hash-cost min >"$work/serve.out" 2>"$work/serve.err" &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on 127.0.0.1:' "$work/serve.out" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^listening on 127.0.0.1:' "$work/serve.out" || fail "serve with the shipped settings: $(cat "$work/serve.err")"
kill -TERM "$server_pid" 2>/dev/null || true
wait "$server_pid" || fail "serve did not stop cleanly on SIGTERM"
server_pid=
[ -f "$data/korvane.db" ] || fail "--data on the command line did not win over the settings file"

# Upgrade over data, then remove and purge: the data stays, with its owner and mode.
echo "the shop's data" >"$root/var/lib/korvane/korvane.db"
chown "$uid:$gid" "$root/var/lib/korvane/korvane.db"
chmod 0600 "$root/var/lib/korvane/korvane.db"
echo "listen = 127.0.0.1:9000" >>"$root/etc/korvane/server.conf"
upgraded=$(dpkg_root -i "$deb" 2>&1) || { echo "$upgraded"; fail "upgrade"; }
grep -q 'korvane-server init' <<<"$upgraded" && fail "an upgrade over data asks for init again"
check_files
[ "$(grep -c '^korvane:' "$root/etc/passwd")" = 1 ] || fail "the upgrade added a second account"
grep -q '^listen = 127.0.0.1:9000$' "$root/etc/korvane/server.conf" || fail "the upgrade lost the edited settings"

dpkg_root -r korvane-server >/dev/null 2>&1 || fail "remove"
[ ! -e "$root/usr/bin/korvane-server" ] || fail "remove left the program"
[ ! -e "$unit" ] || fail "remove left the unit"
[ -f "$root/etc/korvane/server.conf" ] || fail "remove dropped the settings"
dpkg_root -P korvane-server >/dev/null 2>&1 || fail "purge"
[ ! -e "$root/etc/korvane/server.conf" ] || fail "purge left the settings"
[ "$(cat "$root/var/lib/korvane/korvane.db" 2>/dev/null)" = "the shop's data" ] || fail "the data did not outlive the package"
[ "$(stat -c '%u %g %a' "$root/var/lib/korvane/korvane.db")" = "$uid $gid 600" ] || fail "the data lost its owner or mode"
[ "$(stat -c %a "$root/var/lib/korvane")" = 700 ] || fail "the data folder lost its mode"

[ "$account_line" = 0 ] || fail "the throwaway root had an account before the install"
if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "package: ok"
