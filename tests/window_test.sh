#!/usr/bin/env bash
# Lists the installed level sets, plays the last, "classic", in a real X window
# on Xvfb and checks what a player sees: the window, the wall of its level 1,
# the texts along the bottom, the bat moving and the ball leaving it, and a
# clean exit on Escape.
#
#     tests/window_test.sh BUILD-DIR
#
# With PELLARO_SCREENSHOT=FILE it also keeps a screenshot of the ball in play.
# With PELLARO_LAUNCH="COMMAND..." it plays the game that command starts (an
# installed package, say) instead, and needs no BUILD-DIR; PELLARO_DESKTOP
# then names its desktop entry, and PELLARO_STATE the state directory to use.
set -euo pipefail

work=$(mktemp -d)
xvfb=
game=
cleanup() {
    [ -n "$game" ] && kill "$game" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/out" ]; then
        echo "--- the game's output:" >&2
        tail -n 40 "$work/out" >&2
    fi
    exit 1
}

launch=${PELLARO_LAUNCH:-}
if [ -z "$launch" ]; then
    cmake --install "$1" --prefix "$work/prefix" >/dev/null
    launch="$work/prefix/bin/pellaro"
fi

source "$(dirname "$0")/../tools/xvfb.sh"
source "$(dirname "$0")/window_helpers.sh"
start_xvfb "$work" || fail "no X display"
xvfb=$XVFB_PID
# The player's progress goes to a scratch place; a caller that plays in
# another root names one there.
export SDL_VIDEODRIVER=x11 XDG_STATE_HOME=${PELLARO_STATE:-$work/state}

# Every installed set is listed, with its levels and chance, the classic one last.
$launch --list >"$work/list" 2>&1 || fail "pellaro --list: exit $?: $(cat "$work/list")"
[ "$(head -n 1 "$work/list" | tr -s ' ')" = "name title levels your progress best from level 1 difficulty description" ] ||
    fail "pellaro --list header: $(head -n 1 "$work/list")"
[[ $(tail -n 1 "$work/list") =~ ^classic\ +Classic\ +10\ +not\ played\ +-\ +[a-z\ ]+:\ a\ typical\ player\ finishes\ it\ [0-9]+\ %\ of\ the\ time\ +The\ original ]] ||
    fail "pellaro --list, last set: $(tail -n 1 "$work/list")"
[ "$(wc -l <"$work/list")" -ge 5 ] || fail "pellaro --list: fewer than 4 sets"

# Without the home: the game's window alone, and its line after it.
$launch --no-home classic >"$work/out" 2>&1 &
game=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pellaro v1\.0a - by Fendral$' |
    head -n 1) || fail "no window titled 'Pellaro v1.0a - by Fendral'"
xwininfo -id "$window" | grep -q 'Width: 640' || fail "window is not 640 wide"
xwininfo -id "$window" | grep -q 'Height: 480' || fail "window is not 480 tall"
xprop -id "$window" WM_NAME | grep -qF '"Pellaro v1.0a - by Fendral"' || fail "WM_NAME"
# SDL2 has no icon title, so sdl12-compat sets none. Unless told, the game
# runs with this system's SDL 1.2, which is sdl12-compat on Debian 13.
if [ -z "${PELLARO_SDL12_COMPAT+set}" ] &&
    [ "$(dpkg-query -W -f='${source:Package}' libsdl1.2debian 2>/dev/null)" = sdl12-compat ]; then
    PELLARO_SDL12_COMPAT=1
fi
if [ -z "${PELLARO_SDL12_COMPAT:-}" ]; then
    xprop -id "$window" WM_ICON_NAME | grep -qF '"Pellaro"' || fail "WM_ICON_NAME"
fi
# Docks group the window with the desktop entry that names its class: the
# installed one (PELLARO_DESKTOP says where, for a game installed elsewhere).
desktop=${PELLARO_DESKTOP:-$(dirname "$(dirname "$launch")")/share/applications/org.pellaro.pellaro.desktop}
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
xprop -id "$window" WM_CLASS | grep -qF "\"$class\"" ||
    fail "WM_CLASS $(xprop -id "$window" WM_CLASS) does not hold StartupWMClass '$class'"
xdotool windowfocus --sync "$window"


# The box "x y w h", in window coordinates, of all that is not black in a region.
drawn_in() {
    local shot=$1 w=$2 h=$3 x=$4 y=$5 box
    box=$(convert "$work/$shot.png" -crop "${w}x${h}+${x}+${y}" +repage -bordercolor black \
        -border 1 -format '%@' info:)
    [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no box in '$box'"
    echo "$((BASH_REMATCH[3] - 1 + x)) $((BASH_REMATCH[4] - 1 + y)) ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

first_frame_shown() { shot start && ! is_black start 80 56; }
wait_for first_frame_shown

# The wall of the set's level 1: row 2 holds bricks '1' in columns 2 to 12, row 6 bricks '5'.
is_black start 320 20 || fail "background above the wall is not black"
is_black start 4 300 || fail "background at the left edge is not black"
is_black start 32 56 || fail "column 1 of row 2 should be empty"
is_black start 608 56 || fail "column 13 of row 2 should be empty"
IFS=, read -r r g b <<<"$(pixel start 80 56)"
[ "$r" -gt "$g" ] && [ "$r" -gt "$b" ] || fail "brick '1' at (80, 56) is not red: $r,$g,$b"
IFS=, read -r r g b <<<"$(pixel start 320 184)"
[ "$b" -gt "$r" ] || fail "brick '5' at (320, 184) is not cyan: $r,$g,$b"

# The texts: score from x 16, lives ending 8 pixels from the right edge, title
# centred, all ending 8 pixels above the bottom, in dark blue boxes.
read -r x y w h <<<"$(drawn_in start 300 40 0 440)"
[ "$x" -eq 16 ] || fail "score starts at x $x, not 16"
[ $((y + h)) -eq 472 ] || fail "score ends at y $((y + h)), not 472"
[ "$(pixel start 16 471)" = "0,0,64" ] || fail "score box is $(pixel start 16 471), not 0,0,64"
read -r x y w h <<<"$(drawn_in start 300 40 340 440)"
[ $((x + w)) -eq 632 ] || fail "lives end at x $((x + w)), not 632"
[ $((y + h)) -eq 472 ] || fail "lives end at y $((y + h)), not 472"
read -r x y w h <<<"$(drawn_in start 360 40 140 440)"
centre=$((2 * x + w))
[ "$centre" -ge 638 ] && [ "$centre" -le 642 ] || fail "title is not centred: x $x, w $w"

# The bat: 96 x 16 at (272, 432), then moved right while Right is held.
read -r x y w h <<<"$(drawn_in start 640 16 0 432)"
[ "$x $y $w $h" = "272 432 96 16" ] || fail "bat at $x $y $w $h, not 272 432 96 16"
bat_moved_right() { shot moved && [ "$(drawn_in moved 640 16 0 432 | cut -d' ' -f1)" -gt 312 ]; }
xdotool keydown Right
wait_for bat_moved_right
xdotool keyup Right
read -r batx y w h <<<"$(drawn_in moved 640 16 0 432)"
[ "$y" -eq 432 ] || fail "bat left its row: y $y"

# Space sends the held ball (16 x 16, two thirds along the bat) up and away.
ballx=$((batx + 64))
is_black moved $((ballx + 8)) 424 && fail "no ball resting on the bat"
ball_left() { shot flying && is_black flying $((ballx + 8)) 424; }
xdotool key space
wait_for ball_left
if [ -n "${PELLARO_SCREENSHOT:-}" ]; then
    cp "$work/flying.png" "$PELLARO_SCREENSHOT"
fi

xdotool key Escape
await_exit "$game"
game=
[ "$status" -eq 0 ] || fail "exit code $status"
[ "$(grep -v "^pellaro: " "$work/out" | tail -n 1)" = "Exited cleanly" ] || fail "last line: $(grep -v "^pellaro: " "$work/out" | tail -n 1)"
echo "window test passed"
