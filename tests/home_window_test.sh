#!/usr/bin/env bash
# The player's home on Xvfb: the set picker chosen from with the keyboard and
# with the mouse, a lost game's summary offering to continue, continuing on
# the wall where the game was lost, and a proof and a best game watched in the
# game's own window.
#
#     tests/home_window_test.sh BUILD-DIR
set -euo pipefail

work=$(mktemp -d)
xvfb=
program=
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/out" ] && tail -n 20 "$work/out" >&2
    exit 1
}
cmake --install "$1" --prefix "$work/prefix" >/dev/null
source "$(dirname "$0")/../tools/xvfb.sh"
source "$(dirname "$0")/window_helpers.sh"
start_xvfb "$work" 800x600 || fail "no X display"
xvfb=$XVFB_PID
export SDL_VIDEODRIVER=x11 XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data TMPDIR=$work/tmp
mkdir "$TMPDIR"
sets=$work/prefix/share/pellaro/sets
state=$XDG_STATE_HOME/pellaro

# A set of the player's own, listed last: level 1 has no breakable brick and
# is passed over; level 2 keeps one brick far left behind a low steel row,
# off which a ball launched from the bat comes down past it, so that three
# launches lose the game on level 2.
mine=$XDG_DATA_HOME/pellaro/sets/lose
mkdir -p "$mine"
printf 'Passed\n1\n9\n1\n' >"$mine/level1.txt"
printf 'Low\n11\n\n\n\n\n\n\n\n\n\n1\n9999999999999\n0\n' >"$mine/level2.txt"
printf 'name: lose\ntitle: Lose\ndescription: Lost at once\nchance: 0%%\n' >"$mine/set.txt"

home_window() { xdotool search --onlyvisible --name '^Pellaro$' 2>/dev/null | head -n 1; }
game_window() { xdotool search --onlyvisible --name '^Pellaro v1\.0a - by Fendral$' | head -n 1; }
# The picker drawn, not only mapped: its start bar reaches the right. The
# summary drawn: its first button's bar.
picker_shown() {
    window=$(home_window)
    [ -n "$window" ] && [ -z "$(game_window)" ] && shot picker &&
        [ "$(pixel picker 620 400)" = "40,40,60" ]
}
summary_shown() {
    window=$(home_window)
    [ -n "$window" ] && [ -z "$(game_window)" ] && shot summary && ! is_black summary 300 235 &&
        [ "$(pixel summary 620 400)" != "40,40,60" ]
}
# Focus asked of a window that is being replaced never comes: over
# sdl12-compat a window found may go before it is focused. So each try is
# bounded, and made again on the window found then.
focus() { timeout 2 xdotool windowfocus --sync "$window" 2>/dev/null; }
picker_focused() { picker_shown && focus; }
summary_focused() { summary_shown && focus; }
open_home() {
    "$work/prefix/bin/pellaro" "$@" >"$work/out" 2>&1 &
    program=$!
    wait_for picker_focused
}
# Waits for the summary and gives it the keys.
to_summary() { wait_for summary_focused; }
# The game's window, and the level file it plays as level N.
game_started() {
    window=$(game_window)
    [ -n "$window" ] || return 1
    game=$(pgrep -P "$program" -f 'libexec/pellaro/pellaro$') || return 1
    focus
}
playing_level() { cat "/proc/$game/cwd/level$1.txt"; }
# The launcher gone; bash has reaped it and keeps its status for wait.
exited() { ! kill -0 "$program" 2>/dev/null; }
end_home() {
    local status=0
    wait_for exited
    wait "$program" || status=$?
    program=
    [ "$status" -eq 0 ] || fail "the launcher exited with $status"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "left behind in TMPDIR: $(ls -A "$TMPDIR")"
}

# --- the keyboard: Down to the second set, Enter plays its level 1.
open_home
xdotool key Down Return
wait_for game_started
[ "$(playing_level 1)" = "$(cat "$sets/2/level1.txt")" ] || fail "Down, Enter did not play the second set"
xdotool key Escape
to_summary
xdotool key q
end_home
grep -qx "set	workshop	1	1	0	0	1	.*" "$state/progress" ||
    fail "progress after a game of workshop: $(cat "$state/progress")"

# --- the mouse: a click on the third set chooses it, a second click plays it.
open_home
row_y=$((72 + 2 * 52 + 10))
xdotool mousemove --window "$window" 100 "$row_y" click 1
xdotool mousemove --window "$window" 100 "$row_y" click 1
wait_for game_started
[ "$(playing_level 1)" = "$(cat "$sets/3/level1.txt")" ] || fail "two clicks did not play the third set"
xdotool key Escape
to_summary
xdotool key q
end_home

# --- a lost game: the summary offers to continue, chosen by default, and
# continuing plays the wall where the game was lost.
open_home
xdotool key End Up Up Up Up Up Down Down Down Down Return
wait_for game_started
[ "$(playing_level 2)" = "$(cat "$mine/level2.txt")" ] || fail "the last set is not the player's own"
game_win=$window
launch() {
    [ -z "$(game_window)" ] || xdotool key --window "$game_win" space 2>/dev/null
    summary_shown
}
wait_for launch
# "Continue from level 2" is the second button, and the one chosen: its
# bar is blue.
[ "$(pixel summary 300 273)" = "0,0,110" ] || fail "continue is not the summary's choice"
wait_for summary_focused
xdotool key Return
wait_for game_started
[ "$(playing_level 1)" = $'\n1\n\n1' ] || fail "continuing did not pass over level 1"
[ "$(playing_level 2)" = "$(cat "$mine/level2.txt")" ] || fail "continuing did not stage level 2"
# Level 2's wall on the screen: its one brick far left, the steel row below.
wall_drawn() { shot continued && ! is_black continued 30 310 && ! is_black continued 320 340; }
wait_for wall_drawn
xdotool key Escape
to_summary
xdotool key b
wait_for picker_focused
xdotool key Escape
end_home
grep -qx "set	lose	2	2	0	0	2	.*" "$state/progress" ||
    fail "progress after two games of lose: $(cat "$state/progress")"

# --- the proof of a level, watched in the game's window at its own pace.
status=0
timeout 60 "$work/prefix/bin/pellaro" first-steps --watch --level 1 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "--watch exited with $status"
grep -qx "Exited cleanly" "$work/out" || fail "--watch: the game did not end cleanly"
grep -qx "pellaro: watched the proof of level 1 of First steps: cleared the set, score [1-9][0-9]*" \
    "$work/out" || fail "--watch: $(tail -n 1 "$work/out")"

# --- the best game of a set, watched: it ends as it was played.
status=0
timeout 60 "$work/prefix/bin/pellaro" --watch-best lose >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "--watch-best exited with $status"
grep -qx "pellaro: watched your best game of Lose: out of lives on level 2 of 2, score 0" \
    "$work/out" || fail "--watch-best: $(tail -n 1 "$work/out")"
echo "home window passed"
