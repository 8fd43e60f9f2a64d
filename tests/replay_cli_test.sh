#!/usr/bin/env bash
# Replays as hostile input, on SDL's dummy video driver: a best game that
# names a level past the chain, frames past the budget or past an int is
# refused with the file and the reason before anything is staged or
# simulated; --level past the chain the game plays is a usage error; and a
# stop during a long simulation ends the launcher at once, its run directory
# removed. Every wait is bounded.
#
#     tests/replay_cli_test.sh BUILD-DIR
set -euo pipefail

work=$(mktemp -d)
launcher=
cleanup() {
    [ -n "$launcher" ] && kill -KILL "$launcher" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cmake --install "$1" --prefix "$work/prefix" >/dev/null
export SDL_VIDEODRIVER=dummy TMPDIR=$work/tmp XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
mkdir "$TMPDIR"
pellaro=$work/prefix/bin/pellaro
games=$XDG_STATE_HOME/pellaro/games
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Polls a check every 50 ms for at most `tries` times.
within() {
    local tries=$1
    shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}
ended() { ! kill -0 "$launcher" 2>/dev/null; }
game_started() {
    local game
    game=$(pgrep -P "$launcher" -f 'libexec/pellaro/pellaro$') &&
        (($(printf '%d' "0x$(awk '/^SigCgt:/ { print $2 }' "/proc/$game/status")") & 0x4000))
}

# Plays a set from level 1 until its game runs, then ends it: the game is
# kept, and as the first from level 1 it is the set's best.
play_once() {
    "$pellaro" --no-home "$1" >"$work/out" 2>&1 &
    launcher=$!
    # A thousand levels are staged before the game starts: on a busy machine
    # that takes a while, so the bound is a minute.
    within 1200 game_started || fail "the game of $1 did not start: $(cat "$work/out")"
    kill -TERM "$launcher"
    within 1200 ended || fail "the launcher did not end after its game"
    wait "$launcher" || true
    launcher=
}

# A set of the player's: `levels` levels of one row, chained.
make_set() {
    local name=$1 levels=$2 n
    mkdir -p "$XDG_DATA_HOME/pellaro/sets/$name"
    for ((n = 1; n <= levels; n++)); do
        printf 'Row %d\n1\n1111111111111\n%d\n' "$n" $((n < levels)) \
            >"$XDG_DATA_HOME/pellaro/sets/$name/level$n.txt"
    done
    printf 'name: %s\ntitle: %s\ndescription: Rows\nchance: 50%%\n' "$name" "${name^}" \
        >"$XDG_DATA_HOME/pellaro/sets/$name/set.txt"
}

# ---------------------------------------------------------------- hostile best games

make_set mine 2
play_once mine
best=$(ls "$games")
[ "$(wc -l <<<"$best")" -eq 1 ] || fail "not one game kept: $best"
best=$games/$best
header=$'# Pellaro game\n# set mine'
# Each case: the replay, and the reason said after the file's name. Two
# levels can take 2 x 30,000 frames.
while IFS='|' read -r replay reason; do
    printf '%b' "$header\\n$replay" >"$best"
    status=0
    timeout 20 "$pellaro" --watch-best mine >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 1 ] &&
        grep -qxF "pellaro: your best game of Mine cannot be watched: $best: $reason" "$work/out" ||
        fail "--watch-best of '$replay': exit $status: $(head -c 2000 "$work/out")"
    # Nothing staged, nothing simulated, and the file left where it is.
    [ -z "$(ls -A "$TMPDIR")" ] || fail "'$replay' staged: $(ls "$TMPDIR" | head)"
    [ -f "$best" ] || fail "'$replay': the best game was moved"
done <<'CASES'
# from level 999999999\n10 space\n|it starts on level 999999999, and the set has 2 levels
# from level 3\n|it starts on level 3, and the set has 2 levels
# from level 1\n10 space\n2147483647 left\n|it runs to frame 2147483647, past the 60000 frames that 2 levels can take
# from level 1\n10 space\n# frames 999999999\n|it runs to frame 999999999, past the 60000 frames that 2 levels can take
# from level 2\n# frames 30000\n|it runs to frame 30000, past the 30000 frames that 1 level can take
CASES

# ---------------------------------------------------------------- --level past the chain

# Level 2's file is there, but level 1 ends the game: the set has one level.
mkdir "$work/ends"
printf 'One\n1\n1111111111111\n0\n' >"$work/ends/level1.txt"
printf 'Two\n1\n2222222222222\n0\n' >"$work/ends/level2.txt"
for args in "--watch --level 2" "--no-home --level 2"; do
    status=0
    # shellcheck disable=SC2086
    timeout 20 "$pellaro" "$work/ends" $args >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 2 ] &&
        grep -qxF "pellaro: --level 2 is past the end: '$work/ends' has 1 level" "$work/out" ||
        fail "pellaro DIR $args on a chain that level 1 ends: exit $status: $(cat "$work/out")"
done

# ---------------------------------------------------------------- a stop during simulation

# Stops the launcher with a signal once `ready` holds; it must end within
# thirty seconds (the work it cuts short takes minutes; the bound leaves room
# for a busy machine), by that signal, and leave nothing in TMPDIR.
stop_when() {
    local signal=$1 ready=$2 what=$3 status want
    if within 600 "$ready"; then
        kill -"$signal" "$launcher"
        if within 600 ended; then
            status=0
            wait "$launcher" || status=$?
            want=$((128 + $(kill -l "$signal")))
            [ "$status" -eq "$want" ] || fail "SIG$signal $what: exit $status, not $want: $(cat "$work/out")"
        else
            fail "SIG$signal $what: the launcher did not end within thirty seconds"
        fi
    else
        fail "$what: never ready: $(cat "$work/out")"
    fi
    kill -KILL "$launcher" 2>/dev/null || true
    wait "$launcher" 2>/dev/null || true
    launcher=
    [ -z "$(ls -A "$TMPDIR")" ] || fail "SIG$signal $what left in TMPDIR: $(ls "$TMPDIR" | head)"
    ! grep -q "Exited cleanly" "$work/out" || fail "SIG$signal $what: the game was started"
}
# The launcher catches the stop signals just before the long work begins.
catching() {
    (($(printf '%d' "0x$(awk '/^SigCgt:/ { print $2 }' "/proc/$launcher/status")") & 0x4000))
}
staged() {
    local run
    for run in "$TMPDIR"/pellaro.*; do
        [ -L "$run/VeraMono.ttf" ] && return 0
    done
    return 1
}

# The solver's proof of a thousand levels takes minutes to find, before a
# window opens; a stop during the search ends it there.
make_set long 1000
for signal in TERM INT; do
    "$pellaro" --watch long >"$work/out" 2>&1 &
    launcher=$!
    stop_when "$signal" catching "during the proof's search"
done
# A best game within a thousand levels' budget, the ball held on the bat,
# simulated frame by frame after its run is staged: a stop then removes the
# run directory.
play_once long
best=$(ls -t "$games" | head -n 1)
for signal in TERM INT; do
    printf '# Pellaro game\n# set long\n# from level 1\n# frames 29999999\n' >"$games/$best"
    "$pellaro" --watch-best long >"$work/out" 2>&1 &
    launcher=$!
    stop_when "$signal" staged "during a replay's simulation"
done

[ "$failures" -eq 0 ] || exit 1
echo "hostile replays passed"
