#!/usr/bin/env bash
# The installed launcher playing a level pack from any directory: it stages a
# run directory under $TMPDIR from the pack and the installation, passes the
# game's exit code on, removes the directory however the game ends, and never
# writes into the pack. The game runs on SDL's dummy video driver.
#
#     tests/pack_test.sh BUILD-DIR
set -euo pipefail

work=$(mktemp -d)
launcher=
cleanup() {
    [ -n "$launcher" ] && kill -KILL "$launcher" 2>/dev/null || true
    pkill -KILL -f "^$work/prefix/" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cmake --install "$1" --prefix "$work/prefix" >/dev/null
export SDL_VIDEODRIVER=dummy TMPDIR=$work/tmp XDG_STATE_HOME=$work/state
mkdir "$TMPDIR"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Packs: levels without breakable bricks are passed over, so the game ends at once.
passed='Passed over\n1\n99\n0\n'
playable='Stay\n1\n1111111111111\n0\n'
pack() {
    local name=$1
    shift
    mkdir -p "$work/$name"
    while [ $# -gt 0 ]; do
        printf "$2" >"$work/$name/$1"
        shift 2
    done
}
pack empty level1.txt "$passed"
pack chain level1.txt 'One\n1\n9\n1\n' level2.txt "$passed"
pack nolevels readme.txt 'nothing here\n'
pack badball level1.txt "$passed" ball.bmp 'not a bitmap'
pack "with space" level1.txt "$passed"
pack playing level1.txt "$playable"

# The pack's files with their checksums, to see that nothing was written there.
fingerprint() { (cd "$work" && find "$1" -printf '%p %s %m\n' && find "$1" -type f -exec md5sum {} +) | sort; }

run_pack() {
    local name=$1 code=$2 line=$3 summary=${4-} before status=0
    before=$(fingerprint "$name")
    "$work/prefix/bin/pellaro" --no-home "$work/$name" >"$work/out" 2>&1 || status=$?
    [ "$status" -eq "$code" ] || fail "$name: exit code $status, not $code"
    [ "$(grep -v "^pellaro: " "$work/out" | tail -n 1)" = "$line" ] || fail "$name: last line '$(grep -v "^pellaro: " "$work/out" | tail -n 1)'"
    # The launcher's summary of the game, or none for a game that could not start.
    if [ -n "$summary" ]; then
        [ "$(tail -n 1 "$work/out")" = "$summary" ] || fail "$name: summary '$(tail -n 1 "$work/out")'"
    else
        ! grep -q "^pellaro: " "$work/out" || fail "$name: a summary of no game: $(cat "$work/out")"
    fi
    [ "$(fingerprint "$name")" = "$before" ] || fail "$name: the pack changed"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$name: left behind in TMPDIR: $(ls -A "$TMPDIR")"
}

# pack | exit code | the game's last line | the launcher's summary
run_pack empty 0 "Exited cleanly" "pellaro: empty: cleared the set, score 0"
run_pack chain 0 "Exited cleanly" "pellaro: chain: cleared the set, score 0"
run_pack "with space" 0 "Exited cleanly" "pellaro: with space: cleared the set, score 0"
# No level1.txt: refused before the game starts, as a wrong command line.
status=0
"$work/prefix/bin/pellaro" --no-home "$work/nolevels" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] && [ "$(cat "$work/out")" = "pellaro: '$work/nolevels' holds no level1.txt, so it is no level pack" ] ||
    fail "nolevels: exit code $status: $(cat "$work/out")"
run_pack badball 2 "Unable to load base graphics."

# A directory that has a level set's name is the pack it names when given
# as a path, ./classic; the bare name is the installed set.
pack classic level1.txt "$passed"
status=0
(cd "$work" && exec timeout 20 "$work/prefix/bin/pellaro" --no-home ./classic) >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] && [ "$(grep -v "^pellaro: " "$work/out" | tail -n 1)" = "Exited cleanly" ] &&
    [ "$(tail -n 1 "$work/out")" = "pellaro: classic: cleared the set, score 0" ] ||
    fail "./classic, a directory: exit code $status, last line '$(tail -n 1 "$work/out")'"

# A game in play, ended by a signal to the launcher or by a crash.
# With job control on, the launcher does not start with SIGINT ignored, as a
# background command otherwise would, and gets Ctrl+C as in a terminal.
set -m
start_playing() {
    "$work/prefix/bin/pellaro" --no-home "${@:-$work/playing}" >"$work/out" 2>&1 &
    launcher=$!
    local tries=200
    # Playing: the game itself, not a shell of the launcher's, has started
    # and SDL has set its SIGTERM handler (bit 15 of the caught signals).
    until game=$(pgrep -P "$launcher" -f 'libexec/pellaro/pellaro$') &&
        (($(printf '%d' "0x$(awk '/^SigCgt:/ { print $2 }' "/proc/$game/status")") & 0x4000)); do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { fail "the game did not start"; return 1; }
        sleep 0.05
    done
}
end_playing() {
    local expected=$1 what=$2 status=0
    wait "$launcher" || status=$?
    launcher=
    [ "$status" -eq "$expected" ] || fail "$what: exit code $status, not $expected"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$what: left behind in TMPDIR: $(ls -A "$TMPDIR")"
}
# The game, sent SIGTERM, ends cleanly; the launcher's code is the signal's.
for signal in TERM:143 INT:130 HUP:129; do
    code=${signal#*:}
    signal=${signal%:*}
    if start_playing; then
        kill -"$signal" "$launcher"
        end_playing "$code" "SIG$signal to the launcher"
        [ "$(grep -v "^pellaro: " "$work/out" | tail -n 1)" = "Exited cleanly" ] ||
            fail "SIG$signal: last line '$(grep -v "^pellaro: " "$work/out" | tail -n 1)'"
    fi
done
# SDL 1.2 catches the crash and exits with -11; over SDL2 the signal ends it.
if start_playing; then
    kill -SEGV "$game"
    status=0
    wait "$launcher" || status=$?
    launcher=
    [ "$status" -eq 245 ] || [ "$status" -eq 139 ] || fail "a crash: exit code $status"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "a crash: left behind in TMPDIR: $(ls -A "$TMPDIR")"
fi
if start_playing; then
    kill -KILL "$game"
    end_playing 137 "the game killed"
fi

# --level N: the levels before N staged without bricks, passed over at once,
# and N on with their own numbers, so that each ball keeps its level's speed.
# Each goes on to the next, so the set has four levels.
chained='Stay\n1\n1111111111111\n1\n'
pack three level1.txt "$chained" level2.txt "$chained" level3.txt "$chained" \
    level4.txt "$passed"
for n in 1 2 3; do
    if start_playing "$work/three" --level "$n"; then
        run=$(readlink "/proc/$game/cwd")
        for ((i = 1; i <= 4; i++)); do
            if [ "$i" -lt "$n" ]; then
                want=$'\n1\n\n1'
            else
                want=$(cat "$work/three/level$i.txt")
            fi
            [ "$(cat "$run/level$i.txt")" = "$want" ] ||
                fail "--level $n: level$i.txt staged as '$(cat "$run/level$i.txt")'"
        done
        kill -TERM "$launcher"
        end_playing 143 "--level $n"
    fi
done
# The last level ends the game at once: everything before it was passed over.
run_level() {
    local status=0
    (cd "$work" && timeout 20 "$work/prefix/bin/pellaro" --no-home "$@") >"$work/out" 2>&1 || status=$?
    echo "$status $(grep -v "^pellaro: " "$work/out" | tail -n 1)"
}
[ "$(run_level ./three --level=4)" = "0 Exited cleanly" ] || fail "--level=4: $(cat "$work/out")"
for bad in 0 5 x 07 -1 99999999999999999999; do
    [ "$(run_level ./three --level "$bad" | cut -d ' ' -f 1)" = 2 ] ||
        fail "--level $bad: $(cat "$work/out")"
done
grep -qx "pellaro: --level 99999999999999999999 is past the end: './three' has 4 levels" "$work/out" ||
    fail "--level past the end: $(cat "$work/out")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "--level: left behind in TMPDIR: $(ls -A "$TMPDIR")"
# A level whose file is there but past the level that ends the chain is
# past the end too: the set is the chain the game plays.
pack ends level1.txt "$playable" level2.txt "$playable"
[ "$(run_level ./ends --level 2 | cut -d ' ' -f 1)" = 2 ] &&
    grep -qx "pellaro: --level 2 is past the end: './ends' has 1 level" "$work/out" ||
    fail "--level past the chain's end: $(cat "$work/out")"

[ "$failures" -eq 0 ] || exit 1
echo "level packs passed"
