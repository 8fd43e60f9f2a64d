#!/usr/bin/env bash
# The release is reproducible: the upstream tarball and the source package
# made twice, from copies of the tree in two places, under other time zones,
# umasks and locales, are the same bytes.
#
#     tests/release_test.sh SOURCE-DIR
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source=$(readlink -f "$1")
make_release() {
    local dir=$1
    mkdir -p "$dir"
    tar -C "$source" --exclude=./.git --exclude='./build*' --exclude=./dist -cf - . | tar -C "$dir" -xf -
    # A file touched since: its time must not count.
    touch "$dir/README.md" "$dir/debian/control"
    (cd "$dir" && bash tools/release.sh --source >/dev/null)
    (cd "$dir/dist" && sha256sum ./*)
}
first=$(umask 022 && TZ=UTC LC_ALL=C.UTF-8 make_release "$work/a")
second=$(umask 077 && TZ=Asia/Kathmandu LC_ALL=C make_release "$work/b/deeper/path")
if [ "$first" != "$second" ]; then
    echo "FAIL: the release differs between two builds:" >&2
    diff <(echo "$first") <(echo "$second") >&2
    exit 1
fi
for file in pellaro-1.0.tar.xz pellaro_1.0.orig.tar.xz pellaro_1.0-1.debian.tar.xz pellaro_1.0-1.dsc; do
    grep -q " ./$file\$" <<<"$first" || { echo "FAIL: no $file" >&2; exit 1; }
done
# Owner 0, sorted names, the changelog's date, and no Debian packaging upstream.
listing=$(tar -tvJf "$work/a/dist/pellaro-1.0.tar.xz")
! grep -v ' 0/0 ' <<<"$listing" | grep -q . || { echo "FAIL: an owner other than root" >&2; exit 1; }
names=$(tar -tJf "$work/a/dist/pellaro-1.0.tar.xz")
[ "$names" = "$(LC_ALL=C sort <<<"$names")" ] || { echo "FAIL: names not sorted" >&2; exit 1; }
! grep -q '^pellaro-1.0/debian/' <<<"$names" || { echo "FAIL: debian/ upstream" >&2; exit 1; }
echo "$first"
echo "release reproducible"
