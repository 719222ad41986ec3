#!/usr/bin/env bash
# The Windows-only host files, compiled and linked with the mingw-w64 cross compiler: no Windows Qt
# exists here, so this checks that they build and link, with the resources when windres is there.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=x86_64-w64-mingw32-g++-posix
windres=x86_64-w64-mingw32-windres
if ! command -v "$cxx" >/dev/null; then
  echo "check-windows: $cxx is missing (package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# A stand-in entry that calls every Windows function the host uses.
cat > "$out/entry.cpp" <<'CPP'
#include "host/windows/console.h"
#include "host/windows/systemtheme.h"
#include <windows.h>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    WindowsHost::attachConsole();
    MSG message{};
    message.message = WM_SETTINGCHANGE;
    const bool changed = WindowsHost::isSystemThemeChange(&message);
    WindowsHost::applySystemTheme(GetDesktopWindow());
    return changed ? 1 : (WindowsHost::appsUseLightTheme() ? 0 : 2);
}
CPP

objects=()
for source in host/windows/*.cpp "$out/entry.cpp"; do
  object="$out/$(basename "${source%.cpp}").o"
  "$cxx" -std=c++20 -municode -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Werror \
    -DUNICODE -D_UNICODE -I. -c "$source" -o "$object"
  objects+=("$object")
done
if command -v "$windres" >/dev/null; then
  # The resource file carries the build identity, so it is the one the configure wrote.
  rc=build/ci/host/windows/korvane.rc
  [ -f "$rc" ] || cmake --preset ci >/dev/null
  "$windres" -O coff "$rc" -o "$out/korvane.res.o"
  objects+=("$out/korvane.res.o")
else
  echo "check-windows: $windres not found, resources not checked" >&2
fi
"$cxx" -municode -mwindows -static "${objects[@]}" -o "$out/Korvane.exe" -ldwmapi -ladvapi32
echo "check-windows: host/windows builds and links ($(du -k "$out/Korvane.exe" | cut -f1) KiB)"
