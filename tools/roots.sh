# Minimal Debian systems for the tests, one per release: bootstrapped once with
# debootstrap and kept, with the packages apt fetches for them, in
# PELLARO_TEST_CACHE (default /var/cache/pellaro-tests), outside the clone; each
# use gets a copy of its own. Sourced by the package test and the Debian 13
# suite run; needs root, for debootstrap, chroot and mounts.
#
#     open_root RELEASE DIR [PACKAGE...]   a fresh system in DIR, with the
#                                          packages given already installed
#     close_root DIR                       unmounts and removes it
#     close_roots                          every root still open, for a trap

roots_cache=${PELLARO_TEST_CACHE:-/var/cache/pellaro-tests}
roots_mirror=${PELLARO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
roots_open=()

# "Debian 12" for bookworm, "Debian 13" for trixie.
release_name() {
    case $1 in
    bookworm) echo "Debian 12" ;;
    trixie) echo "Debian 13" ;;
    *) echo "Debian $1" ;;
    esac
}

# The pristine system of a release, bootstrapped on first use.
pristine_root() {
    local release=$1
    local pristine=$roots_cache/$release
    if [ ! -e "$pristine/.pellaro-complete" ]; then
        rm -rf "$pristine" "$pristine.new"
        mkdir -p "$roots_cache"
        if ! debootstrap --variant=minbase "$release" "$pristine.new" "$roots_mirror" \
            >"$roots_cache/$release.log" 2>&1; then
            tail -n 20 "$roots_cache/$release.log" >&2
            echo "debootstrap $release failed" >&2
            return 1
        fi
        cat >"$pristine.new/etc/apt/sources.list" <<EOF
deb $roots_mirror $release main
deb $roots_mirror $release-updates main
deb ${roots_mirror%/debian}/debian-security $release-security main
EOF
        touch "$pristine.new/.pellaro-complete"
        mv "$pristine.new" "$pristine"
    fi
    echo "$pristine"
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

# A system with packages installed, kept too, under a name made of the
# release and the packages, so that a changed list makes a new one.
packaged_root() {
    local release=$1
    shift
    local pristine key packaged
    pristine=$(pristine_root "$release") || return 1
    key=$(printf '%s\n' "$@" | sort -u | md5sum | cut -c1-12)
    packaged=$roots_cache/$release-$key
    if [ ! -e "$packaged/.pellaro-complete" ]; then
        rm -rf "$packaged" "$packaged.new"
        cp -a "$pristine" "$packaged.new"
        mount_root "$packaged.new"
        if ! { chroot "$packaged.new" apt-get update -qq &&
            DEBIAN_FRONTEND=noninteractive chroot "$packaged.new" apt-get install -y -qq \
                --no-install-recommends "$@"; } >"$roots_cache/$release-$key.log" 2>&1; then
            unmount_root "$packaged.new"
            tail -n 30 "$roots_cache/$release-$key.log" >&2
            echo "installing into $release failed" >&2
            return 1
        fi
        unmount_root "$packaged.new"
        mv "$packaged.new" "$packaged"
    fi
    echo "$packaged"
}

open_root() {
    local release=$1 root=$2
    shift 2
    local base
    if [ $# -gt 0 ]; then
        base=$(packaged_root "$release" "$@") || return 1
    else
        base=$(pristine_root "$release") || return 1
    fi
    cp -a "$base" "$root"
    rm "$root/.pellaro-complete"
    roots_open+=("$root")
    mount_root "$root"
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
