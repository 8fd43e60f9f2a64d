#!/usr/bin/env bash
# Makes the upstream tarball dist/pellaro-VERSION.tar.xz from the working
# tree, all but debian/, in a git checkout (what git tracks and would track) or in an unpacked
# release (all but the build outputs), the same bytes every time: names
# sorted, owner and group 0, modes 644 and 755, and every file stamped with
# the date of debian/changelog's last entry.
#
#     bash tools/release.sh [--source]
#
# With --source it also makes the Debian source package from that tarball:
# pellaro_VERSION.orig.tar.xz, pellaro_VERSION-REVISION.debian.tar.xz and
# the .dsc, in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages dpkg-dev xz-utils

project=$(sed -n 's/^project(pellaro VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
package=$(dpkg-parsechangelog -S Version)
if [ "${package%-*}" != "$project" ]; then
    echo "release.sh: debian/changelog says $package, but the project is version $project" >&2
    exit 1
fi
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -S Timestamp)
export SOURCE_DATE_EPOCH

list_tree() {
    if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard
    else
        find . -mindepth 1 \( -path ./.git -o -path './build*' -o -path ./dist \) -prune -o \
            \( -type f -o -type l \) -printf '%P\0'
    fi
}

mkdir -p dist
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top=pellaro-$project
mkdir "$stage/$top"
# The upstream tarball is the project without its Debian packaging, which the
# source package carries on its own.
list_tree | while IFS= read -r -d '' file; do
    [ -e "$file" ] && [ "${file#debian/}" = "$file" ] && printf '%s\0' "$file"
done | tar --null -T - -cf - | tar -xf - -C "$stage/$top"
# What git would not keep: the modes beyond executable or not.
chmod -R u=rwX,go=rX "$stage/$top"
tarball=dist/$top.tar.xz
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --clamp-mtime --format=gnu -cf - "$top" | xz -T1 -6 >"$tarball.tmp"
mv "$tarball.tmp" "$tarball"
echo "$tarball"

[ "${1-}" = --source ] || exit 0
# The source package, as dpkg-source makes it from the upstream tarball.
cp "$tarball" "$stage/pellaro_$project.orig.tar.xz"
rm -rf "${stage:?}/$top"
tar -xf "$tarball" -C "$stage"
cp -r debian "$stage/$top/"
chmod -R u=rwX,go=rX "$stage/$top/debian"
(cd "$stage" && dpkg-source --build "$top") >"$stage/source.log" 2>&1 || {
    cat "$stage/source.log" >&2
    exit 1
}
for file in "pellaro_$project.orig.tar.xz" "pellaro_$package.debian.tar.xz" "pellaro_$package.dsc"; do
    cp "$stage/$file" dist/
    echo "dist/$file"
done
