#!/usr/bin/env bash
# The installed editor in a real X window on Xvfb: clicks paint and empty
# cells, keys edit the title and save, the file on disk is what the game
# should read, a reopened editor shows it, P plays from the editor and
# returns to it, the launcher plays the pack, and an editor stopped by SIGTERM
# ends at once, keeping its unsaved changes where the next one offers them.
#
#     tests/editor_window_test.sh BUILD-DIR
#
# With PELLARO_SCREENSHOT=FILE it keeps a screenshot of the editor.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb=
program=
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null || true
    pkill -f "^$work/prefix/" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/out" ] && { echo "--- output:" >&2; tail -n 20 "$work/out" >&2; }
    exit 1
}

source "$here/../tools/xvfb.sh"
source "$here/window_helpers.sh"

cmake --install "$1" --prefix "$work/prefix" >/dev/null
bin=$work/prefix/bin
mkdir "$work/pack" "$work/tmp"
cp "$here/../data/sets/4/level1.txt" "$here/../data/sets/4/level2.txt" "$work/pack/"
level2=$(cat "$work/pack/level2.txt")
export TMPDIR=$work/tmp SDL_VIDEODRIVER=x11 XDG_STATE_HOME=$work/state
start_xvfb "$work" || fail "no X display"
xvfb=$XVFB_PID

# The centre of the cell in row $1, column $2.
cell_x() { echo $((8 + 48 * $2 + 24)); }
cell_y() { echo $((8 + 32 * $1 + 16)); }

open_editor() {
    (cd "$work" && exec "$bin/pellaro-edit" pack) >"$work/out" 2>&1 &
    program=$!
    # A search fails outright when a window goes while it looks, as SDL2's
    # first windows can: look again until the editor's shows.
    editor_shown() {
        window=$(xdotool search --onlyvisible --name '^Pellaro level editor - pack$' 2>/dev/null |
            head -n 1)
        [ -n "$window" ]
    }
    wait_for editor_shown
    xdotool windowfocus --sync "$window"
}
# Keys go as real key presses to the window given the focus.
keys() {
    local to=$1
    shift
    xdotool windowfocus --sync "$to"
    xdotool key --delay 20 "$@"
}
close_editor() {
    local status
    keys "$window" Escape
    await_exit "$program"
    program=
    [ "$status" -eq 0 ] || fail "the editor exited with $status"
}
titled() { [ "$(title_of "$window")" = "$1" ]; }
click() { xdotool mousemove --window "$window" "$2" "$3" click "$1"; }
is_brick3() {
    shot now
    IFS=, read -r r g b <<<"$(pixel now "$1" "$2")"
    [ "$r" -gt 150 ] && [ "$g" -gt 150 ] && [ "$b" -lt 120 ]
}
is_empty() { shot now && is_black now "$1" "$2"; }

# --- edit and save
open_editor
xwininfo -id "$window" | grep -q 'Width: 960' || fail "the editor's window is not 960 wide"
xwininfo -id "$window" | grep -q 'Height: 720' || fail "the editor's window is not 720 tall"
# The window can show before its first drawing has reached the screen.
first_drawing() { shot start && ! is_black start "$(cell_x 1 1)" "$(cell_y 1 1)"; }
wait_for first_drawing
is_black start "$(cell_x 8 6)" "$(cell_y 8 6)" || fail "row 8, column 6 is not empty at the start"

keys "$window" 3
click 1 "$(cell_x 8 6)" "$(cell_y 8 6)"
wait_for is_brick3 "$(cell_x 8 6)" "$(cell_y 8 6)"
click 3 "$(cell_x 1 1)" "$(cell_y 1 1)"
wait_for is_empty "$(cell_x 1 1)" "$(cell_y 1 1)"
wait_for titled "Pellaro level editor - pack *"
if [ -n "${PELLARO_SCREENSHOT:-}" ]; then
    cp "$work/now.png" "$PELLARO_SCREENSHOT"
fi

keys "$window" ctrl+s
wait_for titled "Pellaro level editor - pack"
expected=$'First light\n9\n\n001111111111\n022222222222\n033333333333\n044444444444\n055555555555\n\n\n0000003\n1'
[ "$(cat "$work/pack/level1.txt")" = "$expected" ] || fail "level1.txt after saving: $(cat "$work/pack/level1.txt")"
[ "$(cat "$work/pack/level2.txt")" = "$level2" ] || fail "level2.txt changed"

keys "$window" t BackSpace BackSpace BackSpace space u p Return ctrl+s
saved_title() { [ "$(head -n 1 "$work/pack/level1.txt")" = "First li up" ]; }
wait_for saved_title
close_editor

# --- reopened, it shows what was saved
open_editor
wait_for is_brick3 "$(cell_x 8 6)" "$(cell_y 8 6)"
is_empty "$(cell_x 1 1)" "$(cell_y 1 1)" || fail "row 1, column 1 is not empty after reopening"

# --- P plays from the level shown and comes back
keys "$window" p
game=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pellaro v1\.0a - by Fendral$' |
    head -n 1) || fail "P started no game"
game_shows_the_brick() {
    timeout -k 1 5 import -window "$game" "$work/game.png"
    IFS=, read -r r g b <<<"$(pixel game "$(cell_x 8 6)" "$(cell_y 8 6)")"
    [ "$r" -gt 150 ] && [ "$g" -gt 150 ] && [ "$b" -lt 120 ]
}
wait_for game_shows_the_brick
keys "$game" Escape
game_gone() { ! xwininfo -id "$game" >/dev/null 2>&1; }
wait_for game_gone
# Keys that reach the editor before its launcher has ended are the game's,
# and dropped: the editor is back once it has no launcher running.
editor_back() { ! pgrep -P "$program" >/dev/null; }
wait_for editor_back
kill -0 "$program" || fail "the editor did not come back after playing"
close_editor
[ -z "$(ls -A "$TMPDIR")" ] || fail "playing left behind in TMPDIR: $(ls -A "$TMPDIR")"

# --- the launcher plays the pack
(cd "$work" && exec "$bin/pellaro" --no-home ./pack) >"$work/out" 2>&1 &
program=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pellaro v1\.0a - by Fendral$' |
    head -n 1) || fail "the launcher opened no game window for the pack"
wait_for is_brick3 "$(cell_x 8 6)" "$(cell_y 8 6)"
is_black now "$(cell_x 1 1)" "$(cell_y 1 1)" || fail "the game shows a brick the pack does not have"
keys "$window" Escape
await_exit "$program"
program=
[ "$status" -eq 0 ] || fail "the launcher exited with $status"
[ "$(grep -v "^pellaro: " "$work/out" | tail -n 1)" = "Exited cleanly" ] || fail "last line: $(grep -v "^pellaro: " "$work/out" | tail -n 1)"
[ -z "$(ls -A "$TMPDIR")" ] || fail "the launcher left behind in TMPDIR: $(ls -A "$TMPDIR")"
[ "$(ls "$work/pack")" = "$(printf 'level1.txt\nlevel2.txt')" ] || fail "the pack holds more files now"
# --- SIGTERM with unsaved changes: the editor ends at once, the
# files stay as they were, and the next editor restores the changes.
before=$(cat "$work/pack/level1.txt")
open_editor
keys "$window" 5
click 1 "$(cell_x 9 0)" "$(cell_y 9 0)"
wait_for titled "Pellaro level editor - pack *"
started=$(date +%s%N)
kill -TERM "$program"
await_exit "$program"
program=
elapsed=$((($(date +%s%N) - started) / 1000000))
[ "$status" -eq 143 ] || fail "the editor stopped by SIGTERM exited with $status"
# Its own exit takes a few milliseconds; an editor that waited for its next
# event or a playtest's end would take for ever or tens of seconds. Five
# seconds leave room for a machine shared with other builds, and a sanitized
# build, which pays for its exit (a full unwind at every free, and the leak
# check), has fifteen.
limit=5000
[ -z "${ASAN_OPTIONS:-}" ] || limit=15000
[ "$elapsed" -lt "$limit" ] || fail "the editor took $elapsed ms to end after SIGTERM (at most $limit)"
[ "$(cat "$work/pack/level1.txt")" = "$before" ] || fail "SIGTERM changed level1.txt"
ls "$work/state/pellaro/"*.journal >/dev/null 2>&1 || fail "no journal in $work/state/pellaro"
grep -q "the unsaved changes are kept in $work/state/pellaro/" "$work/out" ||
    fail "the editor did not say where it kept the changes"
open_editor
keys "$window" y ctrl+s
restored() { [ "$(sed -n 12p "$work/pack/level1.txt")" = "5" ]; }
wait_for restored
close_editor
! ls "$work/state/pellaro/"*.journal >/dev/null 2>&1 || fail "a journal is left after restoring and saving"
# --- SIGKILL mid-work: the change is in the journal within a second or two,
# with no close or signal to write it, and the next editor offers it back.
open_editor
keys "$window" 6
click 1 "$(cell_x 10 0)" "$(cell_y 10 0)"
wait_for titled "Pellaro level editor - pack *"
journaled() { grep -qx 6 "$work/state/pellaro/"*.journal 2>/dev/null; }
wait_for journaled
kill -KILL "$program"
await_exit "$program"
program=
[ "$(sed -n 13p "$work/pack/level1.txt")" != "6" ] || fail "the change was saved, not journaled"
open_editor
keys "$window" y ctrl+s
killed_work_restored() { [ "$(sed -n 13p "$work/pack/level1.txt")" = "6" ]; }
wait_for killed_work_restored
close_editor
! ls "$work/state/pellaro/"*.journal >/dev/null 2>&1 || fail "a journal is left after restoring and saving"

echo "editor window test passed"
