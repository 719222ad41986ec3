#!/usr/bin/env bash
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
#
# Makes the Debian package of the service:
#
#   scripts/make-server-deb.sh BUILD_DIR OUT_DIR
#
# BUILD_DIR is a configured tree with korvane-server built (cmake --build BUILD_DIR --target
# korvane-server). Writes OUT_DIR/korvane-server_VERSION_ARCH.deb and prints its path. The version is
# the tree's KORVANE_VERSION_TEXT without "v", and its build number as the package revision, so every
# later build upgrades an earlier one.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:?usage: make-server-deb.sh BUILD_DIR OUT_DIR}
out=${2:?usage: make-server-deb.sh BUILD_DIR OUT_DIR}
binary="$build/server/korvane-server"
[ -x "$binary" ] || { echo "make-server-deb: $binary is missing; build the korvane-server target first" >&2; exit 1; }

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version_text=$(cached KORVANE_VERSION_TEXT)
build_number=$(cached KORVANE_BUILD_NUMBER)
[ -n "$version_text" ] && [ -n "$build_number" ] ||
  { echo "make-server-deb: $build is not a configured Korvane tree" >&2; exit 1; }
version="${version_text#v}-$build_number"
arch=$(dpkg --print-architecture)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
install -d -m 0755 "$root/DEBIAN" "$root/usr/bin" "$root/etc/korvane" "$root/lib/systemd/system" \
  "$root/usr/share/doc/korvane-server"
install -m 0755 "$binary" "$root/usr/bin/korvane-server"
strip --strip-unneeded "$root/usr/bin/korvane-server" 2>/dev/null || true
install -m 0644 "$here/server/package/server.conf" "$root/etc/korvane/server.conf"
install -m 0644 "$here/server/package/korvane-server.service" "$root/lib/systemd/system/korvane-server.service"
install -m 0644 "$here/server/README.md" "$root/usr/share/doc/korvane-server/README.md"
for script in postinst prerm postrm; do
  install -m 0755 "$here/server/package/$script" "$root/DEBIAN/$script"
done
echo /etc/korvane/server.conf >"$root/DEBIAN/conffiles"

# The packages that hold the libraries the program loads, as this system has them.
depends=$(ldd "$binary" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | while read -r lib; do
  dpkg -S "$(readlink -f "$lib")" 2>/dev/null || dpkg -S "$lib" 2>/dev/null || true
done | cut -d: -f1 | sort -u | grep -v '^libasan\|^libubsan' | paste -sd, | sed 's/,/, /g')

cat >"$root/DEBIAN/control" <<CONTROL
Package: korvane-server
Version: $version
Architecture: $arch
Maintainer: Korvane developers <korvane@localhost>
Section: net
Priority: optional
Depends: adduser, passwd${depends:+, $depends}
Installed-Size: $(du -sk "$root" | cut -f1)
Description: Korvane file and user service
 The service Korvane logs in to: the shared monthly workbooks, their kept
 versions, user accounts and edit locks, in one data folder under
 /var/lib/korvane, with online backup and restore.
CONTROL

mkdir -p "$out"
deb="$out/korvane-server_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zgzip --build "$root" "$deb" >/dev/null
echo "$deb"
