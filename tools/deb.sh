#!/usr/bin/env bash
# Builds the Debian package from the working tree, committed or not, and leaves
# pellaro_<version>-1_amd64.deb with its .changes and .buildinfo in dist/,
# beside the upstream tarball and the source package it was built from.
# Installs the build dependencies that debian/control names when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

ensure_packages dpkg-dev debhelper fakeroot
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing the build dependencies of debian/control" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y -qq ./ >&2
fi

# The same steps as a Debian builder's, from the same source package:
# tools/release.sh makes the upstream tarball and the source package, which
# is unpacked and built here, binaries only.
bash tools/release.sh --source >/dev/null
package=$(dpkg-parsechangelog -S Version)
stage=$PWD/build-deb
rm -rf "$stage"
mkdir -p "$stage"
dpkg-source --no-check -x "dist/pellaro_$package.dsc" "$stage/pellaro" >/dev/null 2>&1

(cd "$stage/pellaro" && dpkg-buildpackage -us -uc -b) >"$stage/build.log" 2>&1 || {
    tail -n 60 "$stage/build.log" >&2
    echo "deb.sh: dpkg-buildpackage failed; the whole log is in $stage/build.log" >&2
    exit 1
}

cp "$stage"/*.deb "$stage"/*.changes "$stage"/*.buildinfo dist/
ls dist/
