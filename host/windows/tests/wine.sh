#!/bin/sh
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
# Runs the Windows layer's tests under Wine, in a private prefix of their own.
#   wine.sh start LINK             make a prefix in a temporary folder; LINK names it for the others
#   wine.sh stop LINK              end its Wine processes and remove it
#   wine.sh theme LINK VALUE EXE ARGS...
#                                  set the user's AppsUseLightTheme (dword:N, qword:N, sz:TEXT or
#                                  missing), then run EXE
#   wine.sh run LINK EXE ARGS...   run EXE
# A test exits with 77 (skipped) when Wine could not start here, and says why.
set -u
action=$1
link=$2
shift 2

wine=$(command -v wine64 || command -v wine || true)
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
server=$(command -v wineserver || true)
[ -z "$server" ] && [ -x /usr/lib/wine/wineserver ] && server=/usr/lib/wine/wineserver
export WINEDEBUG=-all
# Wine spells file names in the Unix locale's encoding: without UTF-8 a name beyond ASCII cannot be made.
export LC_ALL=C.UTF-8
# No Mono or Gecko install prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'

case $action in
start)
  rm -f "$link" "$link.skip"
  if [ -z "$wine" ]; then
    if [ -n "${CI:-}" ]; then
      echo "wine64 is missing (package wine64, in scripts/packages.txt)" >&2
      exit 1
    fi
    echo "wine64 is missing (package wine64): the Windows layer tests are skipped" | tee "$link.skip"
    exit 0
  fi
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine.XXXXXX") || exit 1
  echo "$prefix" > "$link"
  export WINEPREFIX="$prefix"
  # Making a prefix takes seconds on a quiet machine; a hung one must not hold up CI.
  if ! timeout 240 "$wine" wineboot --init > "$prefix.log" 2>&1; then
    echo "Wine cannot start here: wineboot failed or took over 240 s; the Windows layer tests are skipped" | tee "$link.skip"
    sed 's/^/  /' "$prefix.log" | tail -n 20
    exit 0
  fi
  # Windows without an X display: Wine's null graphics driver, read when its server starts next.
  timeout 60 "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f > /dev/null &&
    "$server" -k && "$server" -w
  echo "Wine prefix ready: $prefix"
  ;;
stop)
  if [ -f "$link" ]; then
    prefix=$(cat "$link")
    if [ -n "$server" ]; then WINEPREFIX="$prefix" "$server" -k 2> /dev/null && WINEPREFIX="$prefix" "$server" -w; fi
    case $prefix in
    */korvane-wine.*) rm -rf "$prefix" "$prefix.log" ;;
    esac
  fi
  rm -f "$link" "$link.skip"
  ;;
theme | run)
  if [ -f "$link.skip" ]; then
    cat "$link.skip"
    exit 77
  fi
  WINEPREFIX=$(cat "$link") || exit 1
  export WINEPREFIX
  if [ "$action" = theme ]; then
    value=$1
    shift
    "$wine" reg delete "$personalize" /v AppsUseLightTheme /f > /dev/null 2>&1
    case $value in
    missing) ;;
    dword:*) "$wine" reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d "${value#dword:}" /f > /dev/null || exit 1 ;;
    qword:*) "$wine" reg add "$personalize" /v AppsUseLightTheme /t REG_QWORD /d "${value#qword:}" /f > /dev/null || exit 1 ;;
    sz:*) "$wine" reg add "$personalize" /v AppsUseLightTheme /t REG_SZ /d "${value#sz:}" /f > /dev/null || exit 1 ;;
    *)
      echo "unknown value $value" >&2
      exit 2
      ;;
    esac
  fi
  exec "$wine" "$@"
  ;;
*)
  echo "usage: wine.sh start|stop|theme|run LINK ..." >&2
  exit 2
  ;;
esac
