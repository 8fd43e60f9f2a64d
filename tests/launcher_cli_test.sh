#!/usr/bin/env bash
# The launcher from the command line, on SDL's dummy video driver: --level on
# a set, what counts as reached and --continue after each kind of ending,
# --list with the best from level 1 and the difficulty, --forget, names
# against paths, watches that never show, a display that does not answer, no
# installed set, a damaged progress file and an unwritable state directory.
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

# Sets $game to the game that $launcher started, once it plays (it has taken
# SIGTERM in hand); fails after ten seconds, or thirty for a sanitized build.
game_of_launcher() {
    local tries=200
    [ -z "${ASAN_OPTIONS:-}" ] || tries=600
    until game=$(pgrep -P "$launcher" -f 'libexec/pellaro/pellaro$') &&
        (($(printf '%d' "0x$(awk '/^SigCgt:/ { print $2 }' "/proc/$game/status")") & 0x4000)); do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}
# Whether a child runs still: an ended one stays a zombie until it is waited for.
running() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || true
    [ -n "$state" ] && [ "$state" != Z ]
}
# Waits for $launcher to end, as long as game_of_launcher would, and fails and
# kills it after that; its exit status is in $status.
end_launcher() {
    local tries=200
    [ -z "${ASAN_OPTIONS:-}" ] || tries=600
    while running "$launcher" && [ "$tries" -gt 0 ]; do
        tries=$((tries - 1))
        sleep 0.05
    done
    local killed=0
    if running "$launcher"; then
        fail "pellaro did not end: killed"
        kill -KILL "$launcher"
        killed=1
    fi
    status=0
    wait "$launcher" || status=$?
    launcher=
    return "$killed"
}

# Starts a game and waits until it plays; prints the number of the first
# level it plays, from what the run directory holds.
set -m
play_and_stop() {
    "$pellaro" "$@" >"$work/out" 2>&1 &
    launcher=$!
    local game
    game_of_launcher || return 1
    local n=1
    while [ "$(cat "/proc/$game/cwd/level$n.txt")" = $'\n1\n\n1' ]; do
        n=$((n + 1))
    done
    kill -TERM "$launcher"
    end_launcher || return 1
    echo "$n"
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

# A game ended with a signal, as Escape ends it, at once on level 5: the
# level was never played, so it is not reached, and --continue starts at 1.
starts_on 5 workshop --level 5
grep -q "^pellaro: Workshop: ended on level 5 of 10, score 0, from level 5 (only games from level 1 count for the best)$" \
    "$work/out" || fail "the summary of a game ended on level 5: $(cat "$work/out")"
"$pellaro" --list >"$work/list"
grep -q "^workshop .* none reached  *- " "$work/list" || fail "--list after no level played: $(cat "$work/list")"
starts_on 1 workshop --continue
starts_on 1 --continue
grep -qx "last	workshop" "$progress" || fail "workshop is not the set played last: $(cat "$progress")"

# A level reached in play: level 1 has no breakable brick and is passed
# over, so a game from level 1 ended at once on level 2 has reached 2; a
# game started on 3 and ended at once there reaches nothing more.
pass=$XDG_DATA_HOME/pellaro/sets/pass
mkdir -p "$pass"
printf 'Passed\n1\n9\n1\n' >"$pass/level1.txt"
printf 'Two\n1\n1111111111111\n1\n' >"$pass/level2.txt"
printf 'Three\n1\n2222222222222\n0\n' >"$pass/level3.txt"
printf 'name: pass\ntitle: Pass\ndescription: Passed over\nchance: 40%%\n' >"$pass/set.txt"
starts_on 1 pass
starts_on 3 pass --level 3
starts_on 2 pass --continue
grep -q "^set	pass	3	2	0	0	2	" "$progress" || fail "progress in pass: $(cat "$progress")"
"$pellaro" --list >"$work/list"
grep -q "^pass .* reached 2  *no points  *fair: a typical player finishes it 40 % of the time  *\[yours\] Passed over$" \
    "$work/list" || fail "--list for pass: $(cat "$work/list")"

# Out of lives on level 3, and a set finished, as the progress file keeps them.
printf '%s\nlast\tgallery\nset\tgallery\t2\t3\t0\t400\t3\t\nset\tclassic\t9\t10\t1\t9000\t10\t\n' \
    "$heading" >"$progress"
starts_on 3 --continue
starts_on 3 gallery --continue
starts_on 10 classic --continue
# A crash: the game is cut short on its level, and --continue goes on there.
"$pellaro" first-steps --level 4 >"$work/out" 2>&1 &
launcher=$!
if game_of_launcher; then
    kill -KILL "$game"
else
    fail "pellaro first-steps --level 4: the game did not start"
fi
end_launcher || true
grep -q "^pellaro: First steps: cut short on level 4 of 11" "$work/out" ||
    fail "a killed game's summary: $(cat "$work/out")"
starts_on 1 first-steps --continue

# --list shows the progress beside the model player's figure, the word and
# the figure on one scale.
"$pellaro" --list >"$work/list"
grep -q "^classic .* finished  *9000  very hard: a typical player finishes it 0 % of the time " \
    "$work/list" || fail "--list: $(cat "$work/list")"
grep -q "^gallery .* reached 3  *400 " "$work/list" || fail "--list: $(cat "$work/list")"
grep -q "^workshop .*  hard: a typical player finishes it 2 % of the time " "$work/list" ||
    fail "--list: $(cat "$work/list")"
head -n 1 "$work/list" | grep -q " best from level 1 " || fail "--list's heading: $(head -n 1 "$work/list")"

# --forget: one set, then all.
"$pellaro" --forget gallery >"$work/out" || fail "--forget gallery: $(cat "$work/out")"
! grep -q "gallery" "$progress" || fail "--forget gallery kept: $(cat "$progress")"
grep -q "^set	classic" "$progress" || fail "--forget gallery forgot classic too"
# A bare --forget would wipe every set without a question: it is refused,
# and forgets nothing, unless --all is given.
status=0
"$pellaro" --forget >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -qx "pellaro: --forget needs a level set's name, or --all to forget every set" "$work/out" &&
    grep -q "^Try 'pellaro --help'" "$work/out" || fail "a bare --forget: exit $status: $(cat "$work/out")"
grep -q "^set	classic" "$progress" || fail "a bare --forget forgot classic"
"$pellaro" --forget --all >"$work/out" || fail "--forget --all: $(cat "$work/out")"
[ "$(cat "$progress")" = "$heading" ] || fail "--forget --all kept: $(cat "$progress")"

# Names that are paths are no set's names; bad levels are usage errors.
for args in "--forget ../classic" "--forget a/b" "--forget classic --all" "--all" "--all classic" "--list --all" \
    "--watch-best .." "--watch-best /etc" \
    "classic --level 0" "classic --level x" "classic --level -1" "--level 2 --continue"; do
    status=0
    # shellcheck disable=SC2086
    "$pellaro" $args >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "pellaro $args: exit $status: $(cat "$work/out")"
done

# A name is the installed set, even where a directory has that name; a path
# to a directory that holds no level1.txt is refused before the game starts,
# naming the installed set.
mkdir -p "$work/cwd/classic"
cd "$work/cwd"
starts_on 1 classic --level 1
cd - >/dev/null
status=0
(cd "$work/cwd" && "$pellaro" ./classic) >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -qx "pellaro: './classic' holds no level1.txt, so it is no level pack" "$work/out" &&
    grep -qx "The installed set 'classic' is played with 'pellaro classic'." "$work/out" ||
    fail "./classic without level1.txt: exit $status: $(cat "$work/out")"
status=0
(cd "$work/cwd" && "$pellaro" nonesuch) >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q "^The level sets are: first-steps, workshop, gallery, classic" "$work/out" ||
    fail "an unknown name: exit $status: $(cat "$work/out")"
# A one-level set is counted in the singular.
one=$XDG_DATA_HOME/pellaro/sets/one
mkdir -p "$one"
printf 'One\n1\n1111111111111\n0\n' >"$one/level1.txt"
printf 'name: one\ntitle: One\ndescription: One row\nchance: 90%%\n' >"$one/set.txt"
status=0
"$pellaro" one --level 2 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -qx "pellaro: --level 2 is past the end: 'one' has 1 level" "$work/out" ||
    fail "--level 2 of one: exit $status: $(cat "$work/out")"
rm -r "$one"

# A watch whose window never opens says so, not what it would have shown.
status=0
SDL_VIDEODRIVER=nonesuch "$pellaro" first-steps --watch --level 1 >"$work/out" 2>"$work/err" || status=$?
[ "$status" -ne 0 ] && ! grep -q "watch" "$work/out" &&
    grep -q "^pellaro: the proof of level 1 of First steps was not watched: the game's window never opened" \
        "$work/err" || fail "a watch without a window: exit $status: $(cat "$work/out" "$work/err")"

# A watch whose game is killed is said to be cut short, not watched.
"$pellaro" first-steps --watch --level 1 >"$work/out" 2>&1 &
launcher=$!
if game_of_launcher; then
    kill -KILL "$game"
else
    fail "pellaro first-steps --watch: the game did not start"
fi
end_launcher || true
[ "$status" -eq 137 ] && ! grep -q "watched" "$work/out" &&
    grep -qx "pellaro: the proof of level 1 of First steps was cut short: the game was ended by signal 9" \
        "$work/out" || fail "a watch killed: exit $status: $(cat "$work/out")"

# A display that takes the connection and never answers: said within about
# two seconds, before any game. perl (always there in Debian) holds the
# display's abstract socket open without a word.
display=$((4000 + $$ % 1000))
perl -MSocket -e 'socket(my $s, AF_UNIX, SOCK_STREAM, 0) or die; $| = 1;
    bind($s, pack_sockaddr_un("\0/tmp/.X11-unix/X" . $ARGV[0])) or die; listen($s, 5) or die;
    print "ready\n"; sleep 60' "$display" >"$work/silent" 2>/dev/null &
silent=$!
tries=100
until [ -s "$work/silent" ] || ! kill -0 "$silent" 2>/dev/null; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || break
    sleep 0.05
done
# The launcher gives up after its own two seconds; ten leave room for a busy
# machine and still tell that from a launcher that waits until it is killed.
if [ -s "$work/silent" ]; then
    status=0
    start=$(date +%s%N)
    env -u SDL_VIDEODRIVER DISPLAY=:$display timeout 20 "$pellaro" --no-home classic >"$work/out" 2>&1 ||
        status=$?
    ms=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -eq 1 ] && [ "$ms" -lt 10000 ] &&
        [ "$(cat "$work/out")" = "pellaro: the display ':$display' does not answer" ] ||
        fail "a display that does not answer: exit $status after $ms ms: $(cat "$work/out")"
else
    fail "no silent display to try: perl did not take :$display"
fi
kill "$silent" 2>/dev/null || true
wait "$silent" 2>/dev/null || true

# Without an installed set, --list and a game say the same, with the same status.
cp -a "$work/prefix" "$work/bare"
rm -r "$work/bare/share/pellaro/sets"
for args in --list classic "" --continue; do
    status=0
    # shellcheck disable=SC2086
    XDG_DATA_HOME=$work/nodata "$work/bare/bin/pellaro" $args >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 1 ] && grep -q "^pellaro: no level set is installed" "$work/out" &&
        [ "$(wc -l <"$work/out")" -eq 1 ] || fail "pellaro $args without sets: exit $status: $(cat "$work/out")"
done
"$pellaro" --help >"$work/out"
! grep -q "PlayerProgress" "$work/out" || fail "--help: $(grep PlayerProgress "$work/out")"

# A damaged progress file: the lines that read are kept, --list only reads
# it, and the next game sets the damaged lines aside in a numbered copy.
printf '%s\nset\tgallery\t2\t3\t0\t400\t3\t\ngarbage\nset\tworkshop\t1\t' "$heading" >"$progress"
cp "$progress" "$work/damaged"
"$pellaro" --list >"$work/list" 2>"$work/err" || fail "--list with damaged progress failed"
grep -q "^pellaro: $progress is damaged (line 3 is not a set's progress): 2 lines do not read; the rest is kept" "$work/err" ||
    fail "no warning for a damaged progress file: $(cat "$work/err")"
grep -q "^gallery .* reached 3  *400 " "$work/list" || fail "--list lost the lines that read: $(cat "$work/list")"
cmp -s "$progress" "$work/damaged" && [ -z "$(find "$XDG_STATE_HOME/pellaro" -maxdepth 1 -name 'progress.damaged*')" ] ||
    fail "--list moved or wrote the progress: $(ls -A "$XDG_STATE_HOME/pellaro")"
starts_on 2 classic --level 2
grep -q "^set	classic	1	0	0	0	2	" "$progress" && grep -q "^set	gallery	2	3	0	400	3	$" "$progress" ||
    fail "progress after the damage: $(cat "$progress")"
[ "$(cat "$progress.damaged.1")" = $'garbage\nset\tworkshop\t1\t' ] ||
    fail "the damaged lines set aside: $(cat "$progress.damaged.1")"
grep -q "^pellaro: the damaged lines are set aside in $progress.damaged.1$" "$work/out" ||
    fail "setting aside was not said: $(cat "$work/out")"
# Damaged again: a second copy, the first kept.
printf 'more garbage\n' >>"$progress"
starts_on 2 classic --level 2
[ "$(cat "$progress.damaged.2")" = "more garbage" ] && [ "$(cat "$progress.damaged.1")" = $'garbage\nset\tworkshop\t1\t' ] ||
    fail "a second damage: $(ls -A "$XDG_STATE_HOME/pellaro")"

# Packs whose paths hold a tab, a newline and a backslash: each game of them
# is kept on its own line, and no other set's progress is lost.
for name in $'a\tpack' $'new\nline' 'back\slash'; do
    mkdir -p "$work/odd/$name"
    cp "$sets/1/level1.txt" "$work/odd/$name/"
    starts_on 1 "$work/odd/$name"
    starts_on 1 "$work/odd/$name"
done
"$pellaro" --list >"$work/list" 2>"$work/err"
grep -q "^gallery .* reached 3  *400 " "$work/list" && [ ! -s "$work/err" ] ||
    fail "packs with odd paths broke the progress: $(cat "$progress" "$work/err")"
grep -qF "set	dir:$work/odd/a\tpack	2	1	0	0	1	" "$progress" &&
    grep -qF "set	dir:$work/odd/new\nline	2	1	0	0	1	" "$progress" &&
    grep -qF "set	dir:$work/odd/back\\\\slash	2	1	0	0	1	" "$progress" ||
    fail "the odd packs' progress: $(cat "$progress")"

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
# Its levels put back, and the score recorded changed instead: the message
# says what the game did then and would do now, in plain words.
printf 'One\n1\n1111111111111\n1\n' >"$mine/level1.txt"
best=$(awk -F'\t' '$1 == "set" && $2 == "mine" { print $8 }' "$progress")
sed -i 's/^\(# ended [a-z-]* level [0-9]* cleared [0-9]* score \)[0-9]*/\1140/' "$XDG_STATE_HOME/pellaro/games/$best"
status=0
"$pellaro" --watch-best mine >"$work/out" 2>&1 || status=$?
ending="(cleared the set|ran out of lives|was ended with Escape|was cut short)"
would="(clear the set|run out of lives|be ended with Escape|be cut short)"
[ "$status" -eq 1 ] &&
    grep -Eq "no longer plays as it was recorded: it $ending on level [0-9]+ with 140 points then, and would $would on level [0-9]+ with [0-9]+ points now;" "$work/out" ||
    fail "--watch-best on a changed score: exit $status: $(cat "$work/out")"
# A damaged best game: said each time, and, a watch only reading, left as it is.
best=$(awk -F'\t' '$1 == "set" && $2 == "mine" { print $8 }' "$progress")
printf 'damaged\n' >"$XDG_STATE_HOME/pellaro/games/$best"
for watch in first second; do
    status=0
    "$pellaro" --watch-best mine >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 1 ] && grep -q "is damaged" "$work/out" &&
        [ "$(cat "$XDG_STATE_HOME/pellaro/games/$best")" = damaged ] &&
        [ -z "$(find "$XDG_STATE_HOME/pellaro/games" -name '*.damaged*')" ] ||
        fail "--watch-best on a damaged game, the $watch time: exit $status: $(cat "$work/out")"
done

# A state directory that cannot be made: play on, warned once, nothing kept,
# and the game still has its summary.
XDG_STATE_HOME=$work/list starts_on 1 classic
[ "$(grep -c "playing on without keeping" "$work/out")" -eq 1 ] ||
    fail "unwritable state: $(cat "$work/out")"
XDG_STATE_HOME=$work/list starts_on 1 classic --no-home
grep -q "^pellaro: Classic: ended on level 1 of 10, score 0.*; this game could not be kept: cannot make $work/list/pellaro" "$work/out" ||
    fail "no summary with an unwritable state: $(cat "$work/out")"
# --forget there forgets nothing, says why, and fails; it plays on with nothing.
for args in "--forget classic" "--forget --all"; do
    status=0
    # shellcheck disable=SC2086
    XDG_STATE_HOME=$work/list "$pellaro" $args >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 1 ] && grep -qx "pellaro: nothing could be forgotten: cannot make $work/list/pellaro: .*" "$work/out" &&
        [ "$(wc -l <"$work/out")" -eq 1 ] || fail "$args on an unwritable state: exit $status: $(cat "$work/out")"
done
[ -z "$(ls -A "$TMPDIR")" ] || fail "left behind in TMPDIR: $(ls -A "$TMPDIR")"

# Text from set files and replays reaches the terminal escaped and cut:
# control characters as \x1b, \x07, \t, and a title of megabytes as one
# short line.
esc=$'\e' bel=$'\a'
evil=$XDG_DATA_HOME/pellaro/sets/evil
mkdir -p "$evil"
printf 'One\n1\n1111111111111\n0\n' >"$evil/level1.txt"
printf 'name: evil\ntitle: Evil \e[2J\e[31mRED\ndescription: \e]0;hacked\a and\ta tab\nchance: 50%%\n' \
    >"$evil/set.txt"
"$pellaro" --list >"$work/list" 2>&1
line=$(grep "^evil " "$work/list") || fail "--list lost the evil set: $(cat "$work/list")"
case "$line" in
*"$esc"* | *"$bel"* | *$'\t'*) fail "--list printed raw controls: $(od -c <<<"$line" | head)" ;;
esac
for shown in 'Evil \x1b[2J\x1b[31mRED' '\x1b]0;hacked\x07 and\ta tab'; do
    [[ "$line" == *"$shown"* ]] || fail "--list does not show '$shown': $line"
done
starts_on 1 evil --no-home
grep -q '^pellaro: Evil \\x1b\[2J\\x1b\[31mRED: ' "$work/out" && ! grep -q "$esc" "$work/out" ||
    fail "the result line of the evil set: $(od -c "$work/out" | head)"
# A title of 500,000 characters: one short line of --list, cut with "…".
{
    printf 'name: evil\ntitle: '
    head -c 500000 /dev/zero | tr '\0' 'T'
    printf '\nchance: 50%%\n'
} >"$evil/set.txt"
"$pellaro" --list >"$work/list" 2>&1
line=$(grep "^evil " "$work/list") || fail "--list lost the long-titled set"
[ "${#line}" -lt 1000 ] && [[ "$line" == *"TTT…"* ]] || fail "a long title in --list: ${#line} characters"
starts_on 1 evil --no-home
[ "$(wc -c <"$work/out")" -lt 1000 ] || fail "a long title's result line: $(wc -c <"$work/out") bytes"
rm -r "$evil"
# A damaged replay's line is quoted escaped.
best=$(awk -F'\t' '$1 == "set" && $2 == "mine" { print $8 }' "$progress")
if [ -n "$best" ]; then
    printf '# Pellaro game\n# set mine\n# from level 1\n12 \e]0;hacked\a\n' \
        >"$XDG_STATE_HOME/pellaro/games/$best"
    status=0
    "$pellaro" --watch-best mine >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 1 ] && grep -q '\\x1b]0;hacked\\x07' "$work/out" && ! grep -q "$esc" "$work/out" ||
        fail "a damaged replay's line: exit $status: $(od -c "$work/out" | head)"
else
    fail "no best game of mine to damage: $(cat "$progress")"
fi

# A FIFO where a file should be never holds a command: it is refused with a
# word. Each case: the command, its status, what it says.
mkdir -p "$XDG_DATA_HOME/pellaro/sets/x" "$work/fifopack"
cp "$sets/1/level1.txt" "$XDG_DATA_HOME/pellaro/sets/x/"
mkfifo "$XDG_DATA_HOME/pellaro/sets/x/set.txt" "$work/fifopack/level1.txt"
while IFS='|' read -r args want said; do
    status=0
    # shellcheck disable=SC2086
    timeout 20 "$pellaro" $args >"$work/out" 2>&1 || status=$?
    [ "$status" -eq "$want" ] && grep -qF "$said" "$work/out" ||
        fail "a FIFO: pellaro $args: exit $status: $(cat "$work/out")"
done <<CASES
--list|0|$XDG_DATA_HOME/pellaro/sets/x/set.txt: is not a regular file
$work/fifopack|2|$work/fifopack/level1.txt: is not a regular file
CASES
timeout 20 "$pellaro" --list 2>/dev/null | grep -q "^classic " || fail "--list beside a FIFO set lost the others"
rm -r "$XDG_DATA_HOME/pellaro/sets/x"
cp "$progress" "$work/progress.kept"
rm "$progress"
mkfifo "$progress"
status=0
timeout 20 "$pellaro" --list >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] && grep -qF "$progress is not a regular file" "$work/out" &&
    grep -q "^classic .* not played " "$work/out" ||
    fail "a FIFO as the progress: exit $status: $(cat "$work/out")"
rm "$progress"
mv "$work/progress.kept" "$progress"

# A folder of the player's named as a shipped set is skipped, with a word,
# and the shipped set is played, not the folder.
shadow=$XDG_DATA_HOME/pellaro/sets/workshop
mkdir -p "$shadow"
printf 'Mine\n1\n1111111111111\n0\n' >"$shadow/level1.txt"
printf 'name: workshop\ntitle: Not the workshop\ndescription: Mine\nchance: 50%%\n' >"$shadow/set.txt"
"$pellaro" --list >"$work/list" 2>"$work/err"
[ "$(grep -c "^workshop " "$work/list")" -eq 1 ] && ! grep -q "Not the workshop" "$work/list" &&
    [ "$(cat "$work/err")" = "pellaro: skipping $shadow: 'workshop' is the name of a shipped level set" ] ||
    fail "a folder named as a shipped set: $(cat "$work/list" "$work/err")"
starts_on 1 workshop --no-home
grep -q "^pellaro: Workshop: " "$work/out" || fail "workshop played the player's folder: $(cat "$work/out")"
rm -r "$shadow"

# --continue whose pack is gone says so, and plays the first set.
mkdir -p "$work/gone"
cp "$sets/1/level1.txt" "$work/gone/"
starts_on 1 "$work/gone" --no-home
rm -r "$work/gone"
starts_on 1 --continue --no-home
grep -qx "pellaro: the pack $work/gone, played last, is gone; playing First steps instead" "$work/out" ||
    fail "--continue of a pack that is gone: $(cat "$work/out")"

# With neither HOME nor XDG_STATE_HOME, --forget says why it cannot.
status=0
env -u HOME -u XDG_STATE_HOME "$pellaro" --forget classic >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -qx "pellaro: cannot forget: neither XDG_STATE_HOME nor HOME is an absolute path, so there is no place to keep progress" \
    "$work/out" || fail "--forget without a home: exit $status: $(cat "$work/out")"

# A game's own recording found damaged after play is set aside in the next
# numbered copy, never over an older one.
"$pellaro" --no-home classic >"$work/out" 2>&1 &
launcher=$!
if game_of_launcher; then
    recording=$(tr '\0' '\n' <"/proc/$game/environ" | sed -n 's/^PELLARO_RECORD=//p')
    printf 'older\n' >"$recording.damaged.1"
    printf 'damaged\n' >"$recording"
    kill -TERM "$launcher"
    end_launcher || true
    [ ! -e "$recording" ] && [ "$(cat "$recording.damaged.1")" = older ] &&
        [ "$(head -n 1 "$recording.damaged.2")" = damaged ] &&
        grep -qx "pellaro: set aside as $recording.damaged.2" "$work/out" ||
        fail "a damaged recording: $(cat "$work/out"; ls "$recording"*)"
    rm "$recording".damaged.*
else
    fail "the game whose recording is damaged did not start: $(cat "$work/out")"
fi

# A stop signal while the game plays ends the game (with SIGTERM) and then
# the launcher, whose exit code is the signal's own, 128 and its number.
for signal in INT:130 TERM:143 HUP:129; do
    "$pellaro" --no-home classic >"$work/out" 2>&1 &
    launcher=$!
    if game_of_launcher; then
        kill -"${signal%:*}" "$launcher"
        end_launcher || true
        [ "$status" -eq "${signal#*:}" ] || fail "SIG${signal%:*} during a game: exit $status, not ${signal#*:}: $(cat "$work/out")"
    else
        fail "the game to stop with SIG${signal%:*} did not start: $(cat "$work/out")"
    fi
done

# A launcher killed outright: its game ends with it, not waiting on in a
# window, and the next launcher removes the run directory it left. Only a
# gone launcher's own kind goes: a live one's, and anything else, stays.
mkdir "$TMPDIR/pellaro.$$.AbCdEf" "$TMPDIR/pellaro.notmine" "$TMPDIR/other.1.AbCdEf"
touch "$TMPDIR/pellaro.$$.AbCdEf.watched" "$TMPDIR/pellaro.999999999.AbCdEf"
"$pellaro" --no-home classic >"$work/out" 2>&1 &
launcher=$!
if game_of_launcher; then
    left=$(readlink "/proc/$game/cwd")
    kill -KILL "$launcher"
    wait "$launcher" || true
    launcher=
    tries=200
    while running "$game" && [ "$tries" -gt 0 ]; do
        tries=$((tries - 1))
        sleep 0.05
    done
    ! running "$game" || fail "the game of a killed launcher plays on: $(cat "/proc/$game/stat")"
    kill -KILL "$game" 2>/dev/null || true
    [ -d "$left" ] || fail "no run directory left by the killed launcher to test with"
    touch "$left.watched"
    starts_on 1 classic --no-home
    [ ! -e "$left" ] && [ ! -e "$left.watched" ] || fail "the killed launcher's run is left: $(ls -A "$TMPDIR")"
    [ "$(cd "$TMPDIR" && ls -A | sort | tr '\n' ' ')" = "other.1.AbCdEf pellaro.$$.AbCdEf pellaro.$$.AbCdEf.watched pellaro.999999999.AbCdEf pellaro.notmine " ] ||
        fail "removed beside the killed launcher's run: $(ls -A "$TMPDIR")"
else
    fail "a game to kill the launcher of did not start: $(cat "$work/out")"
fi
rm -r "${TMPDIR:?}"/*

# A display with no server: SDL's own reason, after the retries.
status=0
env -u SDL_VIDEODRIVER DISPLAY=:$((5000 + $$ % 1000)) timeout 20 "$pellaro" --no-home classic >"$work/out" 2>&1 ||
    status=$?
[ "$status" -eq 1 ] && grep -q "^pellaro: cannot open display ':[0-9]*': ..." "$work/out" ||
    fail "a display with no server: exit $status: $(cat "$work/out")"

[ "$failures" -eq 0 ] || exit 1
echo "launcher command lines passed"
