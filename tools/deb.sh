#!/usr/bin/env bash
# Builds the Debian package from the working tree, committed or not, and leaves
# pellaro_<version>-1_amd64.deb with its .changes and .buildinfo in dist/.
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

# The package's version is the project's, with the Debian revision after it.
project=$(sed -n 's/^project(pellaro VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
package=$(dpkg-parsechangelog -S Version)
if [ "${package%-*}" != "$project" ]; then
    echo "deb.sh: debian/changelog says $package, but the project is version $project" >&2
    exit 1
fi

# dpkg-buildpackage writes beside the source tree, so build in a copy of the
# working tree as it is on disk: in a git checkout what git tracks and what it
# would track; elsewhere (an unpacked release) all but the build outputs.
stage=$PWD/build-deb
rm -rf "$stage"
mkdir -p "$stage/pellaro-$project"
list_tree() {
    if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard
    else
        find . -mindepth 1 \( -path ./.git -o -path './build*' -o -path ./dist \) -prune -o \
            \( -type f -o -type l \) -printf '%P\0'
    fi
}
list_tree | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$stage/pellaro-$project"

(cd "$stage/pellaro-$project" && dpkg-buildpackage -us -uc -b) >"$stage/build.log" 2>&1 || {
    tail -n 60 "$stage/build.log" >&2
    echo "deb.sh: dpkg-buildpackage failed; the whole log is in $stage/build.log" >&2
    exit 1
}

rm -rf dist
mkdir dist
cp "$stage"/*.deb "$stage"/*.changes "$stage"/*.buildinfo dist/
ls dist/
