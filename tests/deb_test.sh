#!/usr/bin/env bash
# Judges the Debian package as a maintainer and a player would: it builds, and
# lintian finds no error and no warning in it; apt installs it into a fresh
# minimal Debian 12 system, fetching its dependencies from Debian's archive;
# there it starts in a real window, plays and quits cleanly, its levels pass
# pellaro-levels; and purging it leaves none of its files and changes no other.
#
#     tests/deb_test.sh
#
# Needs root, for chroot and mounts. The pristine system is bootstrapped once
# and kept, with the packages apt fetches for it, in PELLARO_TEST_CACHE
# (default /var/cache/pellaro-tests), outside the clone.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

step=setup
fail() {
    echo "FAIL: package test, step '$step': $*" >&2
    exit 1
}
begin() {
    step=$1
    echo "== package: $step"
}

[ "$(id -u)" -eq 0 ] || fail "needs root, for chroot and mounts"
ensure_packages debootstrap lintian "${WINDOW_TEST_PACKAGES[@]}"

cache=${PELLARO_TEST_CACHE:-/var/cache/pellaro-tests}
mirror=${PELLARO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
work=$(mktemp -d)
root=$work/root
xvfb=
program=
cleanup() {
    local mount
    [ -n "$program" ] && kill "$program" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    for mount in var/cache/apt/archives dev proc; do
        mountpoint -q "$root/$mount" 2>/dev/null && umount "$root/$mount"
    done
    # Only once nothing is mounted in it any more.
    grep -qF " $root/" /proc/mounts || rm -rf "$work"
}
trap cleanup EXIT
in_root() { chroot "$root" "$@"; }

begin "build"
bash tools/deb.sh >"$work/build.out" 2>&1 || { cat "$work/build.out" >&2; fail "tools/deb.sh failed"; }
version=$(dpkg-parsechangelog -S Version)
deb=dist/pellaro_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb"
for file in "dist/pellaro_${version}_amd64.changes" "dist/pellaro_${version}_amd64.buildinfo"; do
    [ -f "$file" ] || fail "no $file"
done
echo "installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB"

begin "lintian"
# Info and pedantic tags are shown for the record; errors and warnings fail.
lintian --pedantic --display-info --display-experimental --show-overrides \
    "dist/pellaro_${version}_amd64.changes" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error,warning "dist/pellaro_${version}_amd64.changes" >/dev/null 2>&1 ||
    fail "lintian reports errors or warnings (above)"

begin "pristine Debian 12"
pristine=$cache/bookworm
if [ ! -e "$pristine/.pellaro-complete" ]; then
    rm -rf "$pristine" "$pristine.new"
    mkdir -p "$cache"
    debootstrap --variant=minbase bookworm "$pristine.new" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
    cat >"$pristine.new/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
    touch "$pristine.new/.pellaro-complete"
    mv "$pristine.new" "$pristine"
fi
cp -a "$pristine" "$root"
rm "$root/.pellaro-complete"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mkdir -p "$cache/archives/partial"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"

begin "dependencies"
export DEBIAN_FRONTEND=noninteractive
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update"; }
in_root apt-get satisfy -y -qq --no-install-recommends "$(dpkg-deb -f "$deb" Depends)" \
    >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; fail "apt-get satisfy"; }

# Everything but the package managers' own records and the scratch places,
# with a checksum per file.
skipped=(proc dev sys run tmp var/lib/dpkg var/lib/apt var/cache/apt var/cache/debconf
    var/cache/ldconfig var/log)
prune=()
for dir in "${skipped[@]}"; do prune+=(-path "./$dir" -prune -o); done
snapshot() {
    (cd "$root" && find . -xdev "${prune[@]}" -printf '%p %y %m %u:%g %l\n' | sort) >"$work/$1.list"
    (cd "$root" && find . -xdev "${prune[@]}" -type f -print0 | sort -z | xargs -0 md5sum) \
        >"$work/$1.sums"
}
snapshot before

begin "install"
cp "$deb" "$root/tmp/pellaro.deb"
in_root apt-get install -y -qq --no-install-recommends /tmp/pellaro.deb >"$work/apt.log" 2>&1 ||
    { tail -n 30 "$work/apt.log" >&2; fail "apt-get install"; }
in_root dpkg-query -L pellaro >"$work/files" || fail "dpkg-query -L pellaro"
for path in /usr/games/pellaro /usr/games/pellaro-levels /usr/games/pellaro-edit \
    /usr/libexec/pellaro/pellaro; do
    in_root test -x "$path" || fail "$path is not there or not executable"
done
font=$root/usr/share/games/pellaro/VeraMono.ttf
[ -L "$font" ] || fail "VeraMono.ttf is not a symbolic link"
in_root test -f /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf || fail "no DejaVu Sans Mono"
[ "$(in_root readlink -f /usr/share/games/pellaro/VeraMono.ttf)" = \
    /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf ] || fail "VeraMono.ttf links elsewhere"
for size in 48x48 128x128 256x256; do
    grep -qx "/usr/share/icons/hicolor/$size/apps/pellaro.png" "$work/files" || fail "no $size icon"
done
in_root /usr/games/pellaro --version | head -n 1 | grep -qx "pellaro (Pellaro) ${version%-*}" ||
    fail "pellaro --version"

begin "play"
PELLARO_LAUNCH="chroot $root /usr/games/pellaro" bash tests/window_test.sh ||
    fail "the installed game did not play as it should"

begin "editor and level pack"
source tools/xvfb.sh
source tests/window_helpers.sh
start_xvfb "$work" || fail "no X display"
xvfb=$XVFB_PID
export SDL_VIDEODRIVER=x11
in_root /usr/games/pellaro-edit --version | head -n 1 | grep -qx "pellaro-edit (Pellaro) ${version%-*}" ||
    fail "pellaro-edit --version"
# Starts a program in the root and waits until a window titled as the
# pattern shows the picture that the check function looks for; then Escape
# must end it cleanly.
play_in_root() {
    local pattern=$1 check=$2
    shift 2
    in_root "$@" >"$work/out" 2>&1 &
    program=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "$pattern" | head -n 1) ||
        fail "$*: no window: $(cat "$work/out")"
    wait_for "$check"
    xdotool windowfocus --sync "$window"
    xdotool key Escape
    wait "$program" || fail "$*: no clean exit: $(cat "$work/out")"
    program=
}
# The editor opens the installed levels and shows level 1's wall.
shows_bricks() { shot editor && ! is_black editor 80 56 && is_black editor 32 24; }
play_in_root '^Pellaro level editor - /usr/share/games/pellaro$' shows_bricks \
    /usr/games/pellaro-edit /usr/share/games/pellaro
# The launcher plays a pack from a directory it only reads.
mkdir "$root/tmp/pack"
printf 'Pack level\n1\n0000001\n0\n' >"$root/tmp/pack/level1.txt"
pack_shown() { shot pack && ! is_black pack 320 24 && is_black pack 80 24; }
play_in_root '^Pellaro v1\.0a - by Fendral$' pack_shown /usr/games/pellaro /tmp/pack
[ "$(tail -n 1 "$work/out")" = "Exited cleanly" ] || fail "the pack's last line: $(tail -n 1 "$work/out")"
[ "$(ls "$root/tmp")" = "pack
pellaro.deb" ] || fail "left in /tmp: $(ls "$root/tmp")"
rm -r "$root/tmp/pack"
kill "$xvfb"
xvfb=

begin "levels"
in_root /usr/games/pellaro-levels /usr/share/games/pellaro >"$work/levels.out" ||
    { cat "$work/levels.out" >&2; fail "pellaro-levels found errors in the installed levels"; }
tail -n 1 "$work/levels.out"

begin "purge"
in_root apt-get purge -y -qq pellaro >"$work/apt.log" 2>&1 ||
    { tail -n 30 "$work/apt.log" >&2; fail "apt-get purge"; }
while IFS= read -r path; do
    if [ -L "$root$path" ] || [ -f "$root$path" ]; then
        fail "$path is left after purging"
    fi
done <"$work/files"
snapshot after
diff "$work/before.list" "$work/after.list" >&2 || fail "files outside the package changed (above)"
diff "$work/before.sums" "$work/after.sums" >&2 || fail "file contents outside the package changed (above)"
echo "package test passed in $SECONDS s"
