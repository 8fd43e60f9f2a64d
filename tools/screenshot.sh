#!/usr/bin/env bash
# Retakes docs/screenshot.png, the README's picture: the game in play, on
# the first level set's level 1, with the ball just launched. Needs a build.
#
#     bash tools/screenshot.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages "${WINDOW_TEST_PACKAGES[@]}"
build=${1:-build}

work=$(mktemp -d)
xvfb=
game=
trap '[ -n "$game" ] && kill "$game" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb"; rm -rf "$work"' EXIT
fail() {
    echo "screenshot.sh: $*" >&2
    exit 1
}
source tools/xvfb.sh
source tests/window_helpers.sh
cmake --install "$build" --prefix "$work/prefix" >/dev/null
start_xvfb "$work" || fail "no X display"
xvfb=$XVFB_PID
export SDL_VIDEODRIVER=x11
"$work/prefix/bin/pellaro" --no-home >"$work/out" 2>&1 &
game=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pellaro v1\.0a - by Fendral$' |
    head -n 1) || fail "no game window"
xdotool windowfocus --sync "$window"
first_frame_shown() { shot start && [ "$(pixel start 16 471)" = "0,0,64" ]; }
wait_for first_frame_shown
xdotool key space
# A few frames after the launch, the ball well clear of the bat.
ball_up() { shot flying && is_black flying 328 424; }
wait_for ball_up
sleep 0.3
shot flying
cp "$work/flying.png" docs/screenshot.png
xdotool key Escape
echo "docs/screenshot.png retaken"
