#!/usr/bin/env bash
# Retakes docs/trap.png: the editor showing "Last stand" as it was shipped,
# with its trap selected, the steel of the circuit and the bricks it misses
# outlined and the ball's loop drawn by the game's own rules. Needs a build.
#
#     bash tools/trap_picture.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages "${WINDOW_TEST_PACKAGES[@]}"
build=${1:-build}

work=$(mktemp -d)
xvfb=
editor=
trap '[ -n "$editor" ] && kill "$editor" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb"; rm -rf "$work"' EXIT
fail() {
    echo "trap_picture.sh: $*" >&2
    exit 1
}
source tools/xvfb.sh
source tests/window_helpers.sh
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mkdir "$work/pack"
cp data/sets/4/level*.txt "$work/pack/"
printf '%s\n' "Last stand" 11 1111111111111 8888888888888 2222222222222 "9 9 9 9 9 9 9" \
    3333333333333 8888888888888 4444444444444 5555555555555 "9 999 9 999 9" 6666666666666 \
    7777777777777 0 >"$work/pack/level10.txt"
start_xvfb "$work" || fail "no X display"
xvfb=$XVFB_PID
export SDL_VIDEODRIVER=x11 XDG_STATE_HOME=$work/state
(cd "$work" && exec "$work/prefix/bin/pellaro-edit" pack) >"$work/out" 2>&1 &
editor=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pellaro level editor' | head -n 1) ||
    fail "no editor window"
xdotool windowfocus --sync "$window"
xdotool key --delay 20 Next Next Next Next Next Next Next Next Next
# Once the trap finder has done, Down selects the trap: the bricks it misses
# are outlined in cyan, and its loop is drawn.
loop_drawn() {
    xdotool key Down
    shot trap
    [ "$(convert "$work/trap.png" -crop 640x360+0+0 -fill black +opaque 'rgb(0,230,255)' \
        -fill white -opaque 'rgb(0,230,255)' -format '%[fx:mean>0]' info:)" = 1 ]
}
wait_for loop_drawn
cp "$work/trap.png" docs/trap.png
echo "docs/trap.png retaken"
