# Minimal Debian systems for the tests, one per release and set of packages:
# made once by mmdebstrap as root tarballs and kept, with the packages apt
# fetches for them, in PELLARO_TEST_CACHE (default /var/cache/pellaro-tests),
# outside the clone; each use unpacks a copy of its own. Sourced by the
# package test and the Debian 13 suite run; needs root, for mmdebstrap,
# chroot and mounts. A script that sources it and opens roots calls
# close_roots from its EXIT trap; an interrupt or a termination exits the
# script, so that the trap runs then too.
#
#     open_root RELEASE DIR [PACKAGE...]   a fresh system in DIR, with the
#                                          packages given already installed
#     unpack_root RELEASE DIR [PACKAGE...] the same, unpacked only: nothing
#                                          mounted, for a tool that mounts
#     in_root DIR COMMAND...               runs it there as in a clean login
#     close_root DIR                       unmounts and removes it
#     close_roots                          every root still open, for a trap

roots_cache=${PELLARO_TEST_CACHE:-/var/cache/pellaro-tests}
roots_mirror=${PELLARO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
roots_open=()
trap 'exit 130' INT
trap 'exit 143' TERM

# "Debian 12" for bookworm, "Debian 13" for trixie.
release_name() {
    case $1 in
    bookworm) echo "Debian 12" ;;
    trixie) echo "Debian 13" ;;
    *) echo "Debian $1" ;;
    esac
}

# The root tarball of a minimal system of the release with the packages
# given, made on first use, under a name of the release and the packages so
# that a changed list makes a new one. The packages mmdebstrap fetches are
# kept beside them, and offered to the next one; apt's lists stay in it, so
# that a root can install at once.
root_tarball() {
    local release=$1
    shift
    local key tarball
    key=$(printf '%s\n' "$@" | sort -u | md5sum | cut -c1-12)
    tarball=$roots_cache/$release-$key.tar
    if [ ! -e "$tarball" ]; then
        mkdir -p "$roots_cache/archives/partial"
        # The systems that debootstrap made here before are no longer used.
        local old
        for old in "$roots_cache"/*/; do
            [ "$old" = "$roots_cache/archives/" ] || rm -rf "$old"
        done
        local include=()
        [ $# -gt 0 ] && include=("--include=$(IFS=,; echo "$*")")
        if ! mmdebstrap --mode=root --format=tar --variant=minbase "${include[@]}" \
            --skip=essential/unlink --skip=cleanup/apt/lists \
            --setup-hook='mkdir -p "$1"/var/cache/apt/archives/' \
            --setup-hook="sync-in '$roots_cache/archives' /var/cache/apt/archives/" \
            --customize-hook="sync-out /var/cache/apt/archives '$roots_cache/archives'" \
            "$release" "$tarball.new" "deb $roots_mirror $release main" \
            "deb $roots_mirror $release-updates main" \
            "deb ${roots_mirror%/debian}/debian-security $release-security main" \
            >"$roots_cache/$release-$key.log" 2>&1; then
            rm -f "$tarball.new"
            tail -n 30 "$roots_cache/$release-$key.log" >&2
            echo "mmdebstrap $release failed" >&2
            return 1
        fi
        mv "$tarball.new" "$tarball"
    fi
    echo "$tarball"
}

mount_root() {
    local root=$1
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    mkdir -p "$roots_cache/archives/partial"
    mount --bind "$roots_cache/archives" "$root/var/cache/apt/archives"
}

unmount_root() {
    local root=$1 mount
    for mount in var/cache/apt/archives dev proc; do
        if mountpoint -q "$root/$mount" 2>/dev/null; then umount "$root/$mount"; fi
    done
}

unpack_root() {
    local release=$1 root=$2
    shift 2
    local tarball
    tarball=$(root_tarball "$release" "$@") || return 1
    mkdir -p "$root"
    tar -C "$root" -xf "$tarball"
}

open_root() {
    local root=$2
    roots_open+=("$root")
    unpack_root "$@" || return 1
    mount_root "$root"
}

in_root() {
    local root=$1
    shift
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}

close_root() {
    local root=$1
    unmount_root "$root"
    # Only once nothing is mounted in it any more.
    grep -qF " $root/" /proc/mounts || rm -rf "$root"
}

close_roots() {
    local root
    for root in "${roots_open[@]}"; do
        [ -e "$root" ] && close_root "$root"
    done
    roots_open=()
}

# Copies the source tree into a root as a release tarball would hold it: no
# .git, no build directories.
copy_tree_into() {
    local root=$1 dest=$2
    mkdir -p "$root$dest"
    tar -C . --exclude=./.git --exclude='./build*' --exclude=./dist -cf - . |
        tar -C "$root$dest" -xf -
}
