#!/usr/bin/env bash
# The README's play command on a fresh minimal Debian system: tools/play.sh,
# run as root in a minbase root of each release given, must install what it
# needs, build, and open the player's home on an Xvfb display of the host's.
# The root shares the host's X socket; the window is looked for from outside.
# Needs root.
#
#     bash tests/play_root_test.sh bookworm trixie
#
# PELLARO_TEST_SHOTS=DIR keeps each home's screenshot there.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
source tools/roots.sh
source tools/xvfb.sh

[ $# -gt 0 ] || { echo "usage: tests/play_root_test.sh RELEASE..." >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "play_root_test.sh: needs root, for chroot and mounts" >&2; exit 1; }
ensure_packages mmdebstrap "${WINDOW_TEST_PACKAGES[@]}"

work=$(mktemp -d)
player=
cleanup() {
    [ -n "$player" ] && kill "$player" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    local root
    for root in "$work"/root-*; do
        [ -d "$root/tmp/.X11-unix" ] && mountpoint -q "$root/tmp/.X11-unix" &&
            umount "$root/tmp/.X11-unix"
    done
    close_roots
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "play_root_test.sh: $*" >&2
    [ -s "$work/play.log" ] && tail -n 30 "$work/play.log" >&2
    exit 1
}
source tests/window_helpers.sh

start_xvfb "$work" 1024x768 || fail "no X display"

for release in "$@"; do
    name=$(release_name "$release")
    root=$work/root-$release
    open_root "$release" "$root"
    copy_tree_into "$root" /src/pellaro
    mkdir -p "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    start=$SECONDS
    # As in_root does, but started directly, so that its id is the launcher's
    # once play.sh has built it.
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DISPLAY="$DISPLAY" bash /src/pellaro/tools/play.sh >"$work/play.log" 2>&1 &
    player=$!

    # The install and the build take minutes; the home's window is waited for
    # while play.sh lives, for 20 minutes at most.
    window=
    for ((tries = 0; tries < 1200; tries++)); do
        window=$(xdotool search --onlyvisible --name '^Pellaro$' 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        kill -0 "$player" 2>/dev/null || fail "$name: play.sh ended without opening the home"
        sleep 1
    done
    [ -n "$window" ] || fail "$name: no home window after 20 minutes"
    # The build's progress was shown, not hidden.
    grep -q '^\[ *[0-9]*%\] Built target pellaro-launcher' "$work/play.log" ||
        fail "$name: play.sh did not show the build's progress"
    # The home draws its list: the window is not blank.
    drawn() { shot "home-$release" && [ "$(convert "$work/home-$release.png" -format '%[fx:mean>0.01]' info:)" = 1 ]; }
    wait_for drawn
    # Kept for a person to look at, when asked.
    [ -z "${PELLARO_TEST_SHOTS:-}" ] || cp "$work/home-$release.png" "$PELLARO_TEST_SHOTS/"
    echo "$name: play.sh opened the home after $((SECONDS - start)) s"

    kill "$player"
    wait "$player" 2>/dev/null || true
    player=
    umount "$root/tmp/.X11-unix"
    close_root "$root"
done
