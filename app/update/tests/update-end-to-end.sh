#!/usr/bin/env bash
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
#
# A shop on build 13 updates to 14 as a person would, from a real korvane-server:
#   update-end-to-end.sh SOURCE_DIR BUILD_DIR SERVER SCREENSHOT_DIR
# BUILD_DIR is this build (13). The same sources are built again as 14 with a signing key in
# BUILD_DIR/update-build14 (host and application library only, through ccache), bundled, published
# with a signature, and offered by the server. Korvane 13 runs from its own program folder under a
# virtual display; Space presses its focused "Update now"; the test then expects 13 to end, the
# process that replaced it to run build 14's files from the same folder, the folder to be the 14
# bundle file for file, and the ".old" files to be gone once 14 has started. A start after an install
# cut short then puts the previous build back.
set -euo pipefail

source_dir=$1
build_dir=$2
server=$3
screenshots=$4
build14="$build_dir/update-build14"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-e2e.XXXXXX")
pids=()
cleanup() {
  # Only what this test started, by its id.
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

step() { printf '== %s (%ss)\n' "$1" "$SECONDS"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local until=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.2
  done
}

step "signing key"
"$server" keygen --key "$work/update-key" >/dev/null
public_key=$(cat "$work/update-key.pub")

step "build 14 from the same sources"
# The build type and warnings of this build; a key of this run; nothing but what the package holds.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
cmake -S "$source_dir" -B "$build14" -G Ninja -DCMAKE_BUILD_TYPE="${build_type:-RelWithDebInfo}" \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache -DKORVANE_WERROR=ON \
  -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF \
  -DKORVANE_BUILD_NUMBER=14 -DKORVANE_VERSION_TEXT=v6.2 -DKORVANE_UPDATE_PUBLIC_KEY="$public_key" >/dev/null
cmake --build "$build14" --target Korvane korvane_host korvane_app -j 4 >/dev/null
# Build 14 refuses packages that this key did not sign.
grep -q -F "$public_key" "$build14/app/libkorvane_app.so" || fail "build 14 was made without the public key"

step "bundles"
bash "$source_dir/scripts/make-bundle.sh" "$build_dir" "$work/bundle13" >/dev/null
bash "$source_dir/scripts/make-bundle.sh" "$build14" "$work/bundle14" korvane-v6.2-14.zip >/dev/null
mkdir -p "$work/shop"
cp -a "$work/bundle13/Korvane" "$work/shop/"
program="$work/shop/Korvane"

step "server with the signed feed"
"$server" publish --web-root "$work/web" --package "$work/bundle14/korvane-v6.2-14.zip" --version v6.2 \
  --build 14 --sign-key "$work/update-key" >/dev/null
grep -q '"release_signature"' "$work/web/version.json" || fail "the feed carries no release signature"
# An operator's wrong build number fails here, not at the shops.
cp "$work/web/version.json" "$work/feed14.json"
if "$server" publish --web-root "$work/web" --package "$work/bundle14/korvane-v6.2-14.zip" --version v6.2 \
  --build 15 --sign-key "$work/update-key" >/dev/null 2>&1; then
  fail "publish took build 14's package as build 15"
fi
cmp -s "$work/web/version.json" "$work/feed14.json" || fail "a refused publish changed the feed"
printf 'e2e-admin-password\n' | "$server" init --data "$work/data" --admin admin --hash-cost min >/dev/null
"$server" serve --data "$work/data" --web-root "$work/web" --listen 127.0.0.1:0 >"$work/server.log" 2>&1 &
pids+=($!)
wait_for 20 grep -q '^listening on ' "$work/server.log" || fail "the server did not start: $(cat "$work/server.log")"
origin="http://$(sed -n 's/^listening on //p' "$work/server.log")"

step "virtual display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 grep -q '[0-9]' "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

# The shop's own settings and temporary folder; the program reaches the local server.
mkdir -p "$work/appdata" "$work/tmp"
run_korvane() {
  env APPDATA="$work/appdata" TMPDIR="$work/tmp" KORVANE_WEB_HOST="${1:-$origin}" QT_QPA_PLATFORM=xcb \
    "$program/Korvane" >>"$work/korvane.log" 2>&1 &
  pids+=($!)
}

# The process that runs the program folder's Korvane, other than the one given.
find_korvane() {
  local pid
  for exe in /proc/[0-9]*/exe; do
    pid=${exe#/proc/}
    pid=${pid%/exe}
    [ "$pid" != "${1:-}" ] && [ "$(readlink "$exe" 2>/dev/null)" = "$program/Korvane" ] && { echo "$pid"; return 0; }
  done
  return 1
}

mkdir -p "$screenshots"
# The install lock's file is the folder's own, not the package's.
same_as_bundle14() { diff -r -x .update_lock "$work/bundle14/Korvane" "$program" >/dev/null; }
window_of() { xdotool search --onlyvisible --pid "$1" --name '^Korvane$' 2>/dev/null | head -n 1; }

step "Korvane 13 shows the update screen"
run_korvane
korvane13=${pids[-1]}
wait_for 30 window_of "$korvane13" >/dev/null || fail "Korvane 13 showed no window: $(cat "$work/korvane.log")"
window=$(window_of "$korvane13")

step "Update now"
# Space presses the focused button once the check has put the update screen up; until then it
# does nothing, so it is pressed until the update has begun ("$@" tells when).
press_until() {
  "$@" && return 0
  timeout 5 xdotool windowfocus --sync "$window" key space 2>/dev/null || true
  return 1
}
# The update works in the user's own folder, never in the shared temporary one.
wait_for 60 press_until test -d "$work/appdata/BrenuApp/update" || fail "the update never started"
import -window root "$screenshots/update-end-to-end-build13.png" 2>/dev/null || true
step "build 14 runs from the same folder"
wait_for 60 find_korvane "$korvane13" >/dev/null || fail "no process runs $program/Korvane"
korvane14=$(find_korvane "$korvane13")
pids+=("$korvane14")
wait "$korvane13" || fail "Korvane 13 did not end with exit code 0"
cmp -s "/proc/$korvane14/exe" "$work/bundle14/Korvane/Korvane" || fail "the started program is not build 14"
grep -q "$program/lib/libkorvane_app.so\$" "/proc/$korvane14/maps" || fail "build 14 runs another application library"
wait_for 30 window_of "$korvane14" >/dev/null || fail "Korvane 14 showed no window"

step "the folder is build 14 and its start removed the .old files"
wait_for 30 test -z "$(find "$program" -name '*.old' -print -quit)" || fail ".old files stayed: $(find "$program" -name '*.old')"
same_as_bundle14 || fail "the program folder differs from the 14 bundle: $(diff -rq -x .update_lock "$work/bundle14/Korvane" "$program")"
[ ! -e "$program/.update_journal" ] || fail "the install journal stayed"

sleep 1
import -window root "$screenshots/update-end-to-end-build14.png" 2>/dev/null || true

[ ! -e "$work/tmp/KorvaneUpdate" ] || fail "the update used the shared temporary folder"

step "an install cut short is undone at the next start"
kill "$korvane14"
wait_for 20 test ! -e "/proc/$korvane14" || fail "Korvane 14 did not end"
# As a kill leaves it two files into putting 13 over 14: the new program and library in place, the
# previous ones kept as ".old", the journal naming both.
printf 'korvane install journal 1\nreplace Korvane\nreplace lib/libkorvane_app.so\n' >"$program/.update_journal"
for file in Korvane lib/libkorvane_app.so; do
  ln "$program/$file" "$program/$file.old"
  cp "$work/bundle13/Korvane/$file" "$program/$file.update-new"
  mv "$program/$file.update-new" "$program/$file"
done
run_korvane
restored=${pids[-1]}
# The program file undoes the install before it loads a library, then runs the restored program file
# in its own place.
wait_for 30 window_of "$restored" >/dev/null || fail "the restored build showed no window: $(tail -5 "$work/korvane.log")"
cmp -s "/proc/$restored/exe" "$work/bundle14/Korvane/Korvane" || fail "the running program is not the restored build 14"
same_as_bundle14 || fail "the folder is not build 14 again: $(diff -rq -x .update_lock "$work/bundle14/Korvane" "$program")"
step "done"
