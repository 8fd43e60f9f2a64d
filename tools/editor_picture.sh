#!/usr/bin/env bash
# Retakes docs/editor.png: the editor on a 1024 x 600 screen, a small
# laptop's, with a level of "Gallery" and its playtest, and a wall with
# bricks walled in, their finding selected. Needs a build.
#
#     bash tools/editor_picture.sh [BUILD-DIR]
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
    echo "editor_picture.sh: $*" >&2
    exit 1
}
source tools/xvfb.sh
source tests/window_helpers.sh
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mkdir "$work/pack"
cp data/sets/3/* "$work/pack/"
# Level 4 with a box of steel around two of its bricks.
printf '%s\n' "Columns, boxed" 6 "0101010101010" "0101010101010" "0101099901010" "0101091901010" \
    "0101099901010" "0101010101010" 1 >"$work/pack/level4.txt"
start_xvfb "$work" 1024x600 || fail "no X display"
xvfb=$XVFB_PID
export SDL_VIDEODRIVER=x11 XDG_STATE_HOME=$work/state
(cd "$work" && exec "$work/prefix/bin/pellaro-edit" pack) >"$work/out" 2>&1 &
editor=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pellaro level editor' | head -n 1) ||
    fail "no editor window"
xdotool windowfocus --sync "$window"
xdotool key --delay 20 Next Next Next
# Once the playtest has done, Down selects the walled-in brick, outlined in white.
selected() {
    xdotool key Down
    shot editor
    grep -q "Proven\|Not proven" <(convert "$work/editor.png" -crop 300x300+660+200 txt:- 2>/dev/null) ||
        [ "$(convert "$work/editor.png" -crop 640x360+0+0 -fill black +opaque 'rgb(255,255,255)' \
            -fill white -opaque 'rgb(255,255,255)' -format '%[fx:mean>0]' info:)" = 1 ]
}
wait_for selected
sleep 2
shot editor
cp "$work/editor.png" docs/editor.png
echo "docs/editor.png retaken"
