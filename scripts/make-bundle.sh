#!/usr/bin/env bash
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
#
# Makes the program folder a shop installs and the update package of it:
#
#   scripts/make-bundle.sh BUILD_DIR OUT_DIR [ZIP_NAME]
#
# BUILD_DIR is a configured and built tree (targets Korvane, korvane_host and korvane_app). The result
# is OUT_DIR/Korvane/ (the program file, its host and application libraries, the Qt libraries and
# plugins they load and every other library a Debian 12 desktop does not have, all found through
# relative run paths, and release.json with the build number and version), OUT_DIR/ZIP_NAME (default
# Korvane.zip), a ZIP of that folder with Korvane/ at the top, ready for korvane-server publish, and
# OUT_DIR/debug/ with the debug information of our own three files, which the folder does not carry.
# The folder runs from wherever it is copied to.
set -euo pipefail

if [ $# -lt 2 ]; then
  sed -n '5,15p' "$0" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
zip_name=${3:-Korvane.zip}
program="$build/host/Korvane"
host_library="$build/host/lib/libkorvane_host.so"
library="$build/app/libkorvane_app.so"
for file in "$program" "$host_library" "$library"; do
  [ -f "$file" ] || { echo "make-bundle: $file is missing; build the targets Korvane, korvane_host and korvane_app first" >&2; exit 1; }
done
build_number=$(sed -n 's/^KORVANE_BUILD_NUMBER:[A-Z]*=//p' "$build/CMakeCache.txt")
version_text=$(sed -n 's/^KORVANE_VERSION_TEXT:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ "$build_number" =~ ^[1-9][0-9]*$ && "$version_text" =~ ^v[0-9.]+$ ]] ||
  { echo "make-bundle: $build/CMakeCache.txt names no build number and version" >&2; exit 1; }
for tool in patchelf ldd objcopy /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "make-bundle: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

qt_plugins=$(qtpaths6 --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
bundle="$out/Korvane"
rm -rf "$bundle" "$out/$zip_name" "$out/debug"
mkdir -p "$bundle/lib" "$bundle/plugins" "$out/debug"

# Plugins Qt loads at run time: the desktop and the test platform, TLS, pictures and icons, the GL
# glue of the desktop platform and compose keys.
plugins=(
  platforms/libqxcb.so
  platforms/libqoffscreen.so
  tls/libqopensslbackend.so
  tls/libqcertonlybackend.so
  imageformats/libqsvg.so
  imageformats/libqgif.so
  imageformats/libqico.so
  imageformats/libqjpeg.so
  iconengines/libqsvgicon.so
  xcbglintegrations/libqxcb-glx-integration.so
  xcbglintegrations/libqxcb-egl-integration.so
  platforminputcontexts/libcomposeplatforminputcontextplugin.so
)

install -m 755 "$program" "$bundle/Korvane"
install -m 644 "$host_library" "$bundle/lib/libkorvane_host.so"
install -m 644 "$library" "$bundle/lib/libkorvane_app.so"
# The debug information stays beside the folder, linked by name, for the crash reports of this build.
for file in Korvane lib/libkorvane_host.so lib/libkorvane_app.so; do
  debug="$out/debug/$(basename "$file").debug"
  objcopy --only-keep-debug "$bundle/$file" "$debug"
  objcopy --strip-debug --strip-unneeded --add-gnu-debuglink="$debug" "$bundle/$file"
done
# What the package is, inside it: the update checks it against the signed feed, publish against its
# arguments.
printf '{"build": %s, "version": "%s"}\n' "$build_number" "$version_text" > "$bundle/release.json"
for plugin in "${plugins[@]}"; do
  mkdir -p "$bundle/plugins/$(dirname "$plugin")"
  install -m 644 "$qt_plugins/$plugin" "$bundle/plugins/$plugin"
done

# What every Debian 12 desktop has, and what must come from the system to match its kernel, graphics
# driver, fonts or security updates: the C and C++ run times, the X, GL and Wayland stacks, font
# configuration, D-Bus, GLib, systemd, compression, Kerberos and OpenSSL.
system_library='^(ld-linux.*|linux-vdso.*|lib(c|m|dl|pthread|rt|resolv|util|anl|nsl)\.so.*|libstdc\+\+.*|libgcc_s.*|libgomp.*'
system_library+='|libGL.*|libEGL.*|libGLX.*|libOpenGL.*|libGLdispatch.*|libgbm.*|libdrm.*|libvulkan.*'
system_library+='|libX11.*|libX11-xcb.*|libxcb\.so.*|libXau.*|libXdmcp.*|libXext.*|libXrender.*|libXi\.so.*|libwayland-.*'
system_library+='|libfontconfig.*|libfreetype.*|libexpat.*|libpng16.*|libharfbuzz.*|libgraphite2.*|libz\.so.*|libbz2.*|liblzma.*|liblz4.*|libzstd.*|libbrotli.*'
system_library+='|libdbus-1.*|libglib-2.*|libgobject-2.*|libgio-2.*|libgmodule-2.*|libffi.*|libpcre2-8.*|libmount.*|libblkid.*|libselinux.*|libuuid.*'
system_library+='|libsystemd.*|libudev.*|libcap\.so.*|libgcrypt.*|libgpg-error.*|libbsd.*|libmd\.so.*'
system_library+='|libgssapi_krb5.*|libkrb5.*|libk5crypto.*|libcom_err.*|libkeyutils.*|libssl.*|libcrypto.*)$'

copy_dependencies() {
  # ldd lists the whole closure, so one look at each file finds everything it pulls in.
  ldd "$1" | awk '/=> \// { print $1, $3 }' | while read -r name path; do
    if [[ "$name" =~ $system_library ]] || [ -e "$bundle/lib/$name" ]; then
      continue
    fi
    # By its real content under the name the loader asks for; the package holds no links.
    install -m 644 "$(readlink -f "$path")" "$bundle/lib/$name"
  done
}

copy_dependencies "$program"
copy_dependencies "$host_library"
for plugin in "${plugins[@]}"; do
  copy_dependencies "$qt_plugins/$plugin"
done

# Relative run paths: the folder works wherever it lies.
patchelf --set-rpath '$ORIGIN/lib' "$bundle/Korvane"
for lib in "$bundle"/lib/*.so*; do
  patchelf --set-rpath '$ORIGIN' "$lib"
done
for plugin in "${plugins[@]}"; do
  patchelf --set-rpath '$ORIGIN/../../lib' "$bundle/plugins/$plugin"
done
# Qt looks for its plugins beside the program, not where the build machine keeps them.
printf '[Paths]\nPrefix = .\nPlugins = plugins\n' > "$bundle/qt.conf"

# Stored with their Unix modes, so the program stays executable after an update, in a fixed order.
/usr/bin/python3 - "$out" "$zip_name" <<'PY'
import os, sys, zipfile
out, name = sys.argv[1], sys.argv[2]
entries = []
for folder, dirs, files in os.walk(os.path.join(out, "Korvane")):
    dirs.sort()
    for file in sorted(files):
        entries.append(os.path.join(folder, file))
with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as archive:
    for path in entries:
        info = zipfile.ZipInfo(os.path.relpath(path, out), date_time=(2026, 1, 1, 0, 0, 0))
        info.external_attr = (os.stat(path).st_mode & 0o777 | 0o100000) << 16
        info.create_system = 3
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as f:
            archive.writestr(info, f.read())
PY
echo "$out/$zip_name"
