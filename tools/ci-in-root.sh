#!/usr/bin/env bash
# Runs CI as it runs on a fresh minimal Debian system: the committed tree,
# without .git, in a minbase root of RELEASE (bookworm or trixie) that has
# neither git nor any of the tests' packages, and .ci/run started in it with
# CI=true and no input. Needs root.
#
#     tools/ci-in-root.sh RELEASE
#
# The root is entered by pivot_root in mount and pid namespaces of its own,
# not by chroot: the kernel refuses a user namespace to a chrooted process,
# and sbuild's unshare mode makes one. Its mounts live and die with those
# namespaces, so an interrupted run leaves none behind.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/roots.sh

release=${1:-}
case $release in
bookworm | trixie) ;;
*)
    echo "usage: tools/ci-in-root.sh bookworm|trixie" >&2
    exit 2
    ;;
esac
[ "$(id -u)" -eq 0 ] || {
    echo "ci-in-root.sh: needs root, for mmdebstrap and the namespaces" >&2
    exit 1
}
source tools/packages.sh
ensure_packages mmdebstrap git

root=$(mktemp -d /var/tmp/pellaro-ci-$release.XXXXXX)
trap 'rm -rf "$root"' EXIT
unpack_root "$release" "$root"
mkdir -p "$root/root/pellaro"
git archive --format=tar HEAD | tar -C "$root/root/pellaro" -xf -
cp /etc/resolv.conf "$root/etc/resolv.conf"

echo "== .ci/run in a fresh $(release_name "$release") root, $(git rev-parse --short HEAD)"
start=$(date +%s)
status=0
unshare --mount --pid --fork --kill-child --propagation private bash -euc '
    root=$1
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    cd "$root"
    mkdir .host
    pivot_root . .host
    umount -l /.host
    rmdir /.host
    cd /root/pellaro
    exec env -i HOME=/root CI=true TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash .ci/run </dev/null
' ci-in-root "$root" || status=$?
echo "== .ci/run in $(release_name "$release"): exit $status after $(($(date +%s) - start)) s"
exit "$status"
