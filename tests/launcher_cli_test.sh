#!/usr/bin/env bash
# The launcher's progress from the command line, on SDL's dummy video driver:
# --level on a set, --continue after each kind of ending, --forget, names
# that are paths, a damaged progress file and an unwritable state directory.
#
#     tests/launcher_cli_test.sh BUILD-DIR
set -euo pipefail

work=$(mktemp -d)
launcher=
cleanup() {
    [ -n "$launcher" ] && kill -KILL "$launcher" 2>/dev/null || true
    pkill -KILL -f "^$work/prefix/" 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cmake --install "$1" --prefix "$work/prefix" >/dev/null
export SDL_VIDEODRIVER=dummy TMPDIR=$work/tmp XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
mkdir "$TMPDIR"
pellaro=$work/prefix/bin/pellaro
sets=$work/prefix/share/pellaro/sets
progress=$XDG_STATE_HOME/pellaro/progress
heading="# Pellaro progress: one line a set, and the set played last"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Starts a game and waits until it plays; prints the number of the first
# level it plays, from what the run directory holds.
set -m
play_and_stop() {
    "$pellaro" "$@" >"$work/out" 2>&1 &
    launcher=$!
    local tries=200 game
    until game=$(pgrep -P "$launcher" -f 'libexec/pellaro/pellaro$') &&
        (($(printf '%d' "0x$(awk '/^SigCgt:/ { print $2 }' "/proc/$game/status")") & 0x4000)); do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
    local n=1
    while [ "$(cat "/proc/$game/cwd/level$n.txt")" = $'\n1\n\n1' ]; do
        n=$((n + 1))
    done
    echo "$n"
    kill -TERM "$launcher"
    wait "$launcher" || true
    launcher=
}
starts_on() {
    local want=$1 got
    shift
    got=$(play_and_stop "$@") || { fail "pellaro $*: the game did not start"; return 0; }
    [ "$got" = "$want" ] || fail "pellaro $*: started on level $got, not $want"
}

# --level on a set: the first, a middle and the last level.
for n in 1 5 10; do
    starts_on "$n" classic --level "$n"
done
status=0
"$pellaro" classic --level 11 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -qx "pellaro: --level 11 is past the end: 'classic' has 10 levels" "$work/out" ||
    fail "--level 11: exit $status: $(cat "$work/out")"

# A game ended with a signal, as Escape ends it, on level 5: --continue goes on there.
starts_on 5 workshop --level 5
grep -q "^pellaro: Workshop: ended on level 5 of 10, score 0" "$work/out" ||
    fail "the summary of a game ended on level 5: $(cat "$work/out")"
starts_on 5 workshop --continue
starts_on 5 --continue
grep -qx "last	workshop" "$progress" || fail "workshop is not the set played last: $(cat "$progress")"

# Out of lives on level 3, and a set finished, as the progress file keeps them.
printf '%s\nlast\tgallery\nset\tgallery\t2\t3\t0\t400\t3\t\nset\tclassic\t9\t10\t1\t9000\t10\t\n' \
    "$heading" >"$progress"
starts_on 3 --continue
starts_on 3 gallery --continue
starts_on 10 classic --continue
# A crash: the game is cut short on its level, and --continue goes on there.
"$pellaro" first-steps --level 4 >"$work/out" 2>&1 &
launcher=$!
until game=$(pgrep -P "$launcher" -f 'libexec/pellaro/pellaro$') &&
    (($(printf '%d' "0x$(awk '/^SigCgt:/ { print $2 }' "/proc/$game/status")") & 0x4000)); do
    sleep 0.05
done
kill -KILL "$game"
wait "$launcher" || true
launcher=
grep -q "^pellaro: First steps: cut short on level 4 of 11" "$work/out" ||
    fail "a killed game's summary: $(cat "$work/out")"
starts_on 4 first-steps --continue

# --list shows the progress beside the model player's figure.
"$pellaro" --list >"$work/list"
grep -q "^classic .* finished  *9000 " "$work/list" || fail "--list: $(cat "$work/list")"
grep -q "^gallery .* reached 3  *400 " "$work/list" || fail "--list: $(cat "$work/list")"

# --forget: one set, then all.
"$pellaro" --forget gallery >"$work/out" || fail "--forget gallery: $(cat "$work/out")"
! grep -q "gallery" "$progress" || fail "--forget gallery kept: $(cat "$progress")"
grep -q "^set	classic" "$progress" || fail "--forget gallery forgot classic too"
"$pellaro" --forget >"$work/out" || fail "--forget: $(cat "$work/out")"
[ "$(cat "$progress")" = "$heading" ] || fail "--forget kept: $(cat "$progress")"

# Names that are paths are no set's names; bad levels are usage errors.
for args in "--forget ../classic" "--forget a/b" "--watch-best .." "--watch-best /etc" \
    "classic --level 0" "classic --level x" "classic --level -1" "--level 2 --continue"; do
    status=0
    # shellcheck disable=SC2086
    "$pellaro" $args >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "pellaro $args: exit $status: $(cat "$work/out")"
done

# A damaged progress file: a warning, set aside, and play goes on.
printf 'garbage\n' >"$progress"
"$pellaro" --list >"$work/list" 2>"$work/err" || fail "--list with damaged progress failed"
grep -q "is damaged" "$work/err" || fail "no warning for a damaged progress file: $(cat "$work/err")"
[ "$(cat "$progress.damaged")" = garbage ] || fail "the damaged file was not set aside"
starts_on 2 classic --level 2
grep -q "^set	classic	1	2	" "$progress" || fail "no progress kept after the damage: $(cat "$progress")"

# A best game whose set has changed since: said, and not played.
mine=$XDG_DATA_HOME/pellaro/sets/mine
mkdir -p "$mine"
printf 'One\n1\n1111111111111\n1\n' >"$mine/level1.txt"
printf 'Two\n1\n2222222222222\n0\n' >"$mine/level2.txt"
printf 'name: mine\ntitle: Mine\ndescription: Two rows\nchance: 9%%\n' >"$mine/set.txt"
starts_on 1 mine
printf 'One\n1\n9999999999999\n1\n' >"$mine/level1.txt"
status=0
"$pellaro" --watch-best mine >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -q "^pellaro: your best game of Mine no longer plays as it was recorded" \
    "$work/out" || fail "--watch-best on a changed set: exit $status: $(cat "$work/out")"
# A damaged best game: said, and set aside.
best=$(awk -F'\t' '$1 == "set" && $2 == "mine" { print $8 }' "$progress")
printf 'damaged\n' >"$XDG_STATE_HOME/pellaro/games/$best"
status=0
"$pellaro" --watch-best mine >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -q "is damaged" "$work/out" &&
    [ -f "$XDG_STATE_HOME/pellaro/games/$best.damaged" ] ||
    fail "--watch-best on a damaged game: exit $status: $(cat "$work/out")"

# A state directory that cannot be made: play on, warned once, nothing kept.
XDG_STATE_HOME=$work/list starts_on 1 classic
[ "$(grep -c "playing on without keeping" "$work/out")" -eq 1 ] ||
    fail "unwritable state: $(cat "$work/out")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left behind in TMPDIR: $(ls -A "$TMPDIR")"

[ "$failures" -eq 0 ] || exit 1
echo "launcher command lines passed"
