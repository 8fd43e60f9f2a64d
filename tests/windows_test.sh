#!/usr/bin/env bash
# Plays the Windows zip under Wine on Xvfb, as a player would: unpacked, each
# set's pellaro.exe started in its folder. The window opens and shows the
# wall, the bat moves on Right, Space launches the ball, Escape ends the game
# with exit 0 and "Exited cleanly" in stdout.txt; a missing level1.txt,
# bitmap or font give the game's own exit codes and messages there. With a
# tests program it also runs the game's in-process tests built for Windows.
#
#     tests/windows_test.sh ZIP [TESTS-EXE]
#
# Wine's prefix is kept in PELLARO_WINEPREFIX (default build-windows/wine),
# made the first time; PELLARO_SCREENSHOT=FILE keeps a screenshot of play.
set -euo pipefail
zip=$(realpath "$1")
tests_exe=${2:+$(realpath "$2")}
top=$(realpath "$(dirname "$0")/..")

work=$(mktemp -d)
xvfb=
game=
cleanup() {
    [ -n "$game" ] && kill "$game" 2>/dev/null || true
    [ -n "${WINEPREFIX:-}" ] && timeout 20 wineserver -k 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

export WINEPREFIX=${PELLARO_WINEPREFIX:-$top/build-windows/wine}
# No debug chatter, and no offer to install Mono or Gecko, which nothing here needs.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine) || fail "no wine: install wine and wine64"

source "$top/tools/xvfb.sh"
source "$top/tests/window_helpers.sh"
start_xvfb "$work" 1024x768 || fail "no X display"
xvfb=$XVFB_PID

# A new prefix takes a while to make: bounded, and made once.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    timeout -k 5 300 "$wine" wineboot -i >"$work/wineboot.log" 2>&1 ||
        fail "wineboot failed: $(tail -n 5 "$work/wineboot.log")"
fi
timeout -k 5 120 wineserver -w || true

unzip -q "$zip" -d "$work/zip" || fail "cannot unpack $zip"
sets=("$work"/zip/Pellaro/[0-9]*/)
[ "${#sets[@]}" -eq 4 ] || fail "the zip holds ${#sets[@]} set folders, not 4"
for set in "${sets[@]}"; do
    for file in pellaro.exe SDL.dll VeraMono.ttf bat.bmp ball.bmp brick1.bmp brick9.bmp level1.txt; do
        [ -f "$set/$file" ] || fail "no $file in $(basename "$set")"
    done
done
[ -f "$work/zip/Pellaro/README.txt" ] || fail "no README.txt in the zip"

# Waits up to SECONDS for process PID, and sets status to its exit code.
wait_exit() {
    local pid=$1 tries=$(($2 * 20))
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "the game did not end"
        sleep 0.05
    done
    status=0
    wait "$pid" || status=$?
}

# stdout.txt without Windows' CRs.
stdout_of() { tr -d '\r' <"$1/stdout.txt"; }

# ---------------------------------------------------------------- a game played

set_dir=$(ls -d "$work"/zip/Pellaro/4\ */)
(cd "$set_dir" && exec "$wine" pellaro.exe) >"$work/out" 2>&1 &
game=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Pellaro v1\.0a - by Fendral$' |
    head -n 1) || fail "no window titled 'Pellaro v1.0a - by Fendral'"
read -r width height < <(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
[ "$width" -eq 640 ] && [ "$height" -eq 480 ] || fail "the window is ${width}x$height, not 640x480"
xdotool windowfocus --sync "$window" || true

first_frame_shown() { shot start && ! is_black start 80 56; }
wait_for first_frame_shown
# Classic's level 1: bricks '1' (red) from column 2 of row 2.
IFS=, read -r r g b <<<"$(pixel start 80 56)"
[ "$r" -gt "$g" ] && [ "$r" -gt "$b" ] || fail "brick '1' at (80, 56) is not red: $r,$g,$b"
is_black start 32 56 || fail "column 1 of row 2 should be empty"
# The texts along the bottom in their dark blue boxes, drawn by the text layer.
[ "$(pixel start 16 471)" = "0,0,64" ] || fail "score box is $(pixel start 16 471), not 0,0,64"
[ "$(pixel start 631 471)" = "0,0,64" ] || fail "lives box is $(pixel start 631 471), not 0,0,64"

# The bat, 96 wide at x 272, moves right while Right is held.
bat_x() { convert "$work/$1.png" -crop 640x16+0+432 +repage -bordercolor black -border 1 -format '%@' info: |
    sed -n 's/^[0-9]*x[0-9]*+\([0-9]*\)+[0-9]*$/\1/p'; }
[ "$(($(bat_x start) - 1))" -eq 272 ] || fail "the bat starts at x $(($(bat_x start) - 1)), not 272"
bat_moved_right() { shot moved && [ "$(bat_x moved)" -gt 313 ]; }
xdotool keydown Right
wait_for bat_moved_right
xdotool keyup Right
batx=$(($(bat_x moved) - 1))

# Space sends the held ball, two thirds along the bat, up and away.
ballx=$((batx + 64))
is_black moved $((ballx + 8)) 424 && fail "no ball resting on the bat"
ball_left() { shot flying && is_black flying $((ballx + 8)) 424; }
xdotool key space
wait_for ball_left
[ -z "${PELLARO_SCREENSHOT:-}" ] || cp "$work/flying.png" "$PELLARO_SCREENSHOT"

xdotool key Escape
wait_exit "$game" 30
game=
[ "$status" -eq 0 ] || fail "exit code $status after Escape: $(cat "$work/out")"
[ "$(stdout_of "$set_dir")" = "Exited cleanly" ] ||
    fail "stdout.txt after Escape holds: $(stdout_of "$set_dir")"
echo "played under Wine: window, keys, Escape, stdout.txt"

# ---------------------------------------------------------------- start-up failures

# Each in a copy of the first set's folder with one file taken away.
startup_case() { # FILE CODE MESSAGE
    local case_dir=$work/case
    rm -rf "$case_dir"
    cp -r "$(ls -d "$work"/zip/Pellaro/1\ */)" "$case_dir"
    rm "$case_dir/$1"
    (cd "$case_dir" && exec "$wine" pellaro.exe) >"$work/out" 2>&1 &
    game=$!
    wait_exit "$game" 60
    game=
    [ "$status" -eq "$2" ] || fail "without $1: exit code $status, not $2"
    [ "$(stdout_of "$case_dir")" = "$3" ] || fail "without $1: stdout.txt holds '$(stdout_of "$case_dir")'"
    echo "without $1: exit $status, '$3'"
}
startup_case level1.txt 5 "Unable to open level1.txt"
startup_case brick7.bmp 2 "Unable to load base graphics."
startup_case VeraMono.ttf 4 "Failed to load font properly: Couldn't open VeraMono.ttf"

# ---------------------------------------------------------------- in-process tests

if [ -n "$tests_exe" ]; then
    # Left out: Windows' file names are not case-sensitive, so "Ball.bmp"
    # opens as ball.bmp there.
    filter=${PELLARO_WINDOWS_TEST_FILTER:--GraphicsTest.namesAreExactAndLowerCase}
    (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout -k 5 900 "$wine" "$tests_exe" ${filter:+"--gtest_filter=$filter"}) \
        >"$work/tests.log" 2>&1 || {
        grep -a -e '^\[  FAILED' -e 'Failure' -A3 "$work/tests.log" | head -n 60 >&2
        fail "the in-process tests under Wine"
    }
    tr -d '\r' <"$work/tests.log" | grep -a -e '^\[==========\]' -e '^\[  PASSED' -e '^\[  SKIPPED'
fi
echo "Windows test passed"
