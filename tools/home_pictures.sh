#!/usr/bin/env bash
# Retakes docs/playing.md's pictures of the player's home: docs/home.png, the set
# picker with some progress, and docs/summary.png, the summary of a game
# ended on level 3 of "Workshop". Needs a build.
#
#     bash tools/home_pictures.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages "${WINDOW_TEST_PACKAGES[@]}"
build=${1:-build}

work=$(mktemp -d)
xvfb=
program=
trap '[ -n "$program" ] && kill "$program" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb"; rm -rf "$work"' EXIT
fail() {
    echo "home_pictures.sh: $*" >&2
    exit 1
}
source tools/xvfb.sh
source tests/window_helpers.sh
cmake --install "$build" --prefix "$work/prefix" >/dev/null
start_xvfb "$work" 800x600 || fail "no X display"
xvfb=$XVFB_PID
export SDL_VIDEODRIVER=x11 XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
mkdir -p "$XDG_STATE_HOME/pellaro"
# A player who has finished the first set and reached level 4 of the second.
printf '%s\n' "# Pellaro progress: one line a set, and the set played last" \
    "last	workshop" "set	first-steps	3	11	1	2780	11	" "set	workshop	5	4	0	1460	4	" \
    >"$XDG_STATE_HOME/pellaro/progress"
home_window() { xdotool search --onlyvisible --name '^Pellaro$' 2>/dev/null | head -n 1; }
game_window() { xdotool search --onlyvisible --name '^Pellaro v1\.0a - by Fendral$' | head -n 1; }
"$work/prefix/bin/pellaro" >"$work/out" 2>&1 &
program=$!
wait_for home_window >/dev/null
window=$(home_window)
# The picker drawn, not only mapped: its start bar is in the window.
drawn() {
    shot home &&
        convert "$work/home.png" -crop 1x480+620+0 +repage -depth 8 txt:- | grep -q '#28283C'
}
wait_for drawn
cp "$work/home.png" docs/home.png
xdotool windowfocus --sync "$window"
xdotool key Left Return
wait_for game_window >/dev/null
window=$(game_window)
xdotool windowfocus --sync "$window"
xdotool key Escape
summary() { [ -z "$(game_window)" ] && [ -n "$(home_window)" ]; }
wait_for summary
window=$(home_window)
sleep 0.3
shot summary
cp "$work/summary.png" docs/summary.png
xdotool windowfocus --sync "$window"
xdotool key q
wait "$program"
program=
echo "docs/home.png and docs/summary.png retaken"
