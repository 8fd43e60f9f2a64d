#!/usr/bin/env bash
# The player's home on Xvfb: the set picker chosen from with the keyboard and
# with the mouse, a lost game's summary offering to continue, continuing on
# the wall where the game was lost, a cleared set's summary offering the next
# set, and from the picker the proof of a level, the best game and a past
# game watched in the game's own window, each watch saying how far it got.
# Where things are on the screen is found in the screenshots, from the bars
# drawn there: the picker's chosen set and its start line, the summary's
# buttons, one of them in the colour of the chosen one.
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
# One listed before it, cleared at once: its one level has no breakable brick.
easy=$XDG_DATA_HOME/pellaro/sets/easy
mkdir -p "$easy"
printf 'Passed\n1\n9\n0\n' >"$easy/level1.txt"
printf 'name: easy\ntitle: Easy\ndescription: Cleared at once\nchance: 100%%\n' >"$easy/set.txt"

home_window() { xdotool search --onlyvisible --name '^Pellaro$' 2>/dev/null | head -n 1; }
game_window() { xdotool search --onlyvisible --name '^Pellaro v1\.0a - by Fendral$' | head -n 1; }
# The bars across a screenshot's column X, top to bottom, one a line: "TOP
# BOTTOM COLOUR" for each run of 20 rows or more in one colour, not black.
# Text is narrower than that: only a bar makes such a run.
bars() {
    convert "$work/$1.png" -crop "1x10000+$2+0" +repage -depth 8 txt:- |
        awk 'NR > 1 {
                 split($1, at, /[,:]/)
                 if ($3 == colour && at[2] == bottom + 1) { bottom = at[2]; next }
                 if (colour != "#000000" && bottom - top >= 19) print top, bottom, colour
                 colour = $3; top = bottom = at[2]
             }
             END { if (colour != "#000000" && bottom - top >= 19) print top, bottom, colour }'
}
# Field F (1 top, 2 bottom, 3 colour) of bar N at column X of a screenshot.
bar() { bars "$1" "$2" | awk -v n="$3" -v f="$4" 'NR == n { print $f }'; }
count_bars() { bars "$1" "$2" | wc -l; }
# Which of the bars at column X is drawn in a colour of its own, the others
# sharing one: the chosen button among buttons. Empty when none is.
chosen_bar() {
    bars "$1" "$2" | awk '{ colour[NR] = $3; seen[$3]++ }
        END { if (NR < 3) exit; for (i = 1; i <= NR; i++) if (seen[colour[i]] == 1) { print i; exit } }'
}
# The picker drawn, not only mapped: two bars reach the right, the chosen
# set's and the start line below it. The summary: three buttons or more,
# one of them chosen. The list of past games: a chosen row alone.
picker_shown() {
    window=$(home_window)
    [ -n "$window" ] && [ -z "$(game_window)" ] && shot picker &&
        [ "$(count_bars picker 620)" -eq 2 ]
}
summary_shown() {
    window=$(home_window)
    [ -n "$window" ] && [ -z "$(game_window)" ] && shot summary &&
        [ -n "$(chosen_bar summary 300)" ]
}
history_shown() {
    window=$(home_window)
    [ -n "$window" ] && [ -z "$(game_window)" ] && shot history &&
        [ "$(count_bars history 620)" -eq 1 ] && [ "$(count_bars history 300)" -eq 1 ]
}
# The sets the picker offers: those installed with the game and the two of
# the player's own above. Pressed as often, Down reaches the row below the
# last of them, which offers a new set, and Up from there the last set; Up
# as often reaches the first, wherever the choice was.
offered=$(($(find "$sets" -mindepth 1 -maxdepth 1 -type d | wc -l) + 2))
to_first=$(printf 'Up %.0s' $(seq "$offered"))
to_last="$(printf 'Down %.0s' $(seq "$offered")) Up"
# Focus asked of a window that is being replaced never comes: over
# sdl12-compat a window found may go before it is focused. So each try is
# bounded, and made again on the window found then.
focus() { timeout 2 xdotool windowfocus --sync "$window" 2>/dev/null; }
picker_focused() { picker_shown && focus; }
summary_focused() { summary_shown && focus; }
history_focused() { history_shown && focus; }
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
# A watch from the home, ended with Escape once the game has shown a few
# frames: the home is back, and says where the watching stopped.
escape_watch() {
    # The solver finds a proof before it is shown: on a busy machine that may
    # take more than wait_for's ten seconds, so the game gets thirty.
    local tries=600
    until game_started; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "the watch did not start"
        sleep 0.05
    done
    shown() { shot watching && ! is_black watching 320 470; }
    wait_for shown
    xdotool key Escape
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

# --- the mouse: a click on the third set chooses it, a second click plays
# it. The sets' rows are found from where the chosen one is drawn: the
# second set (played last) and, after Up, the first.
open_home
second=$(bar picker 620 1 1)
xdotool key Up
moved() { shot picker && [ "$(bar picker 620 1 1)" != "$second" ]; }
wait_for moved
row_y=$((second + (second - $(bar picker 620 1 1)) + 10))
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
# shellcheck disable=SC2086 # one key a word
xdotool key $to_last Return
wait_for game_started
[ "$(playing_level 2)" = "$(cat "$mine/level2.txt")" ] || fail "the last set is not the player's own"
game_win=$window
launch() {
    [ -z "$(game_window)" ] || xdotool key --window "$game_win" space 2>/dev/null
    summary_shown
}
wait_for launch
# "Continue from level 2" is the second button, and the one chosen.
[ "$(chosen_bar summary 300)" = 2 ] || fail "continue is not the summary's choice: $(bars summary 300)"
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
# Level 2 was reached by passing over level 1; the best, from level 1, kept.
grep -qx "set	lose	2	2	0	0	2	[0-9-]*\.replay" "$state/progress" ||
    fail "progress after two games of lose: $(cat "$state/progress")"

# --- a cleared set: its summary offers the next set, chosen by default, and
# N plays it; the summary's keys work as its footer says.
open_home
# shellcheck disable=SC2086 # one key a word
xdotool key $to_last Up Return
to_summary
# "Next set: lose" is the second button, after "Play again", and the one chosen.
[ "$(chosen_bar summary 300)" = 2 ] || fail "the next set is not the cleared set's choice: $(bars summary 300)"
xdotool key n
wait_for game_started
[ "$(playing_level 2)" = "$(cat "$mine/level2.txt")" ] || fail "N did not play the next set, lose"
xdotool key Escape
to_summary
xdotool key p
wait_for game_started
[ "$(playing_level 2)" = "$(cat "$mine/level2.txt")" ] || fail "P did not play lose again"
xdotool key Escape
to_summary
xdotool key c
wait_for game_started
[ "$(playing_level 1)" = $'\n1\n\n1' ] || fail "C did not continue from level 2"
xdotool key Escape
to_summary
# A game ended at once is watched to its end before a key could stop it,
# its window too brief to be sure of seeing: the launcher's line tells.
xdotool key w
watched() { grep -q "^pellaro: watched the game just played to the end: ended on level 2 of 2, score 0$" "$work/out"; }
wait_for watched
to_summary
xdotool key b
wait_for picker_focused
xdotool key q
end_home

# --- from the picker: W watches the proof of the chosen level, B the best
# game, H lists the past games and Enter there watches one; Escape in the
# game's window stops each, and the line says where.
open_home
# First steps is not played yet: Right stops at level 1, and says why in a
# line below the start bar, which the next key clears: the 40 rows below the
# bar change, and change back.
below_bar() {
    local bottom
    bottom=$(bar "$1" 620 2 2)
    [ -n "$bottom" ] && convert "$work/$1.png" -crop "600x40+0+$((bottom + 1))" +repage "$work/$1-below.png"
}
# shellcheck disable=SC2086 # one key a word
xdotool key $to_first
first_chosen() { picker_shown && [ "$(bar picker 620 1 1)" -lt "$second" ]; }
wait_for first_chosen
below_bar picker
mv "$work/picker-below.png" "$work/quiet-below.png"
# The pixels in which two pictures differ, or nothing when they cannot be compared.
differing() {
    local count
    count=$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1) || true
    [[ ${count%% *} =~ ^[0-9]+$ ]] && echo "${count%% *}"
}
said_below_bar() { shot picker && below_bar picker && [ "$(differing quiet-below picker-below)" -gt 0 ]; }
xdotool key Right
wait_for said_below_bar
xdotool key Left
cleared() { shot picker && below_bar picker && [ "$(differing quiet-below picker-below)" = 0 ]; }
wait_for cleared
xdotool key w
escape_watch
wait_for picker_focused
grep -q "^pellaro: stopped watching the proof of level 1 of First steps at level 1 of 11, frame [0-9,]* of [0-9,]*$" \
    "$work/out" || fail "W on the picker: $(cat "$work/out")"
# shellcheck disable=SC2086 # one key a word
xdotool key $to_last b
escape_watch
wait_for picker_focused
grep -q "^pellaro: stopped watching your best game of Lose at level 2 of 2, frame [0-9,]* of [0-9,]*$" \
    "$work/out" || fail "B on the picker: $(cat "$work/out")"
xdotool key h
wait_for history_focused
# Its rows: the newest chosen first; the oldest, the lost game, is the
# longest, and Down reaches it.
top_row=$(bar history 620 1 1)
xdotool key Down Down Down Down Down Down Down Down
moved() { shot history && [ "$(bar history 620 1 1)" -gt "$top_row" ]; }
wait_for moved
xdotool key Return
escape_watch
wait_for history_focused
grep -q "^pellaro: stopped watching your game of 20[0-9-]* [0-9:]* at level [12] of 2, frame [0-9,]* of [0-9,]*$" \
    "$work/out" || fail "Enter on a past game: $(cat "$work/out")"
xdotool key Escape
wait_for picker_focused
xdotool key Escape
end_home

# --- the best game of a set, watched: it ends as it was played.
status=0
timeout 60 "$work/prefix/bin/pellaro" --watch-best lose >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "--watch-best exited with $status"
grep -qx "pellaro: watched your best game of Lose to the end: out of lives on level 2 of 2, score 0" \
    "$work/out" || fail "--watch-best: $(tail -n 1 "$work/out")"

# --- a home left open reads the progress again when it regains the focus:
# games written meanwhile by another launcher show in the set's line.
open_home
shot before
printf '# Pellaro progress: one line a set, and the set played last\nlast\tlose\nset\tlose\t9\t2\t1\t4321\t2\t\n' \
    >"$state/progress.new"
mv "$state/progress.new" "$state/progress"
root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
xdotool windowfocus "$root"
refocused() { focus && shot after && ! compare -metric AE "$work/before.png" "$work/after.png" null: 2>/dev/null; }
wait_for refocused
xdotool key Escape
end_home

# --- a direct game ends in its summary window, and its line is printed;
# with --no-home the line alone, and no window.
"$work/prefix/bin/pellaro" easy >"$work/out" 2>&1 &
program=$!
to_summary
grep -qx "pellaro: Easy: cleared the set, score 0" "$work/out" || fail "pellaro easy: $(cat "$work/out")"
xdotool key q
end_home
status=0
timeout 20 "$work/prefix/bin/pellaro" --no-home easy >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] && [ "$(tail -n 1 "$work/out")" = "pellaro: Easy: cleared the set, score 0, your best from level 1: no points yet" ] ||
    fail "pellaro --no-home easy: exit $status: $(cat "$work/out")"

# --- the display is tried by opening it: without the socket's file in
# /tmp/.X11-unix, as in a sandbox with a /tmp of its own, X still answers
# on its abstract socket, and the game plays.
socket=/tmp/.X11-unix/X${DISPLAY#:}
if [ -S "$socket" ] && [ "$(stat -c %U "$socket")" = "$(id -un)" ]; then
    rm "$socket"
    status=0
    timeout 20 "$work/prefix/bin/pellaro" --no-home easy >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 0 ] && grep -q "^pellaro: Easy: cleared the set, score 0" "$work/out" ||
        fail "a display without its socket's file: exit $status: $(cat "$work/out")"
fi

# --- the proof of a level, watched to its end in the game's window at its
# own pace.
status=0
timeout 60 "$work/prefix/bin/pellaro" first-steps --watch --level 1 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "--watch exited with $status"
grep -qx "Exited cleanly" "$work/out" || fail "--watch: the game did not end cleanly"
grep -qx "pellaro: watched the proof of level 1 of First steps to the end: cleared level 1, score [1-9][0-9]*" \
    "$work/out" || fail "--watch: $(tail -n 1 "$work/out")"

echo "home window passed"
