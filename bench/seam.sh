#!/usr/bin/env bash
# What the launcher's recording and watching builds cost over the plain game:
# the instructions per frame of the input seam itself, counted by callgrind in
# the game as the launcher installs it, on the fullest wall, recording (with
# no keys, as a player who waits) and watching a replay that moves the bat
# and launches the ball.
#
#     bash bench/seam.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
game=$(readlink -f "$build/launcher/pellaro-game")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=1000
cp "$build"/run/*.bmp "$build/run/VeraMono.ttf" "$work/"
{
    echo "Full wall"
    echo 11
    for _ in $(seq 11); do echo 8888888888888; done
    echo 0
} >"$work/level1.txt"
# Keys every few frames, as a player gives them.
for ((f = 5; f < frames; f += 10)); do
    echo "$f left"
    echo "$((f + 5)) release"
done >"$work/keys.replay"
echo "20 space" >>"$work/keys.replay"
sort -n -o "$work/keys.replay" "$work/keys.replay"

# The seam's own instructions (the wrapped calls, less SDL's own) over the frames.
seam_cost() {
    local out=$1
    callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null | awk '
        { gsub(",", "", $1) }
        /:__wrap_SDL_(PollEvent|Delay) \[/ { wrapped += $1; next }
        /:SDL_(PollEvent|Delay) \[/ { real += $1 }
        /main\.cpp:main \[/ { total = $1 }
        END { printf "%d %d\n", wrapped - real, total }'
}
cd "$work"
# Watching: the replay ends the game after its frames.
SDL_VIDEODRIVER=dummy PELLARO_WATCH=keys.replay PELLARO_WATCH_FRAMES=$frames \
    valgrind --tool=callgrind --callgrind-out-file=watch.cg "$game" >/dev/null 2>&1
# Recording: ended by the watching seam's own close after as many frames
# would need input; a SIGTERM after a fixed time gives the same count.
SDL_VIDEODRIVER=dummy PELLARO_RECORD=game.replay \
    timeout -s TERM 20 valgrind --tool=callgrind --callgrind-out-file=record.cg "$game" \
    >/dev/null 2>&1 || true
recorded=$(grep -o '^# frames [0-9]*' game.replay | cut -d ' ' -f 3)
read -r watch_seam watch_total < <(seam_cost watch.cg)
read -r record_seam record_total < <(seam_cost record.cg)
printf '| build | frames | the seam, instructions per frame | the whole game, instructions per frame |\n'
printf '|---|---:|---:|---:|\n'
printf '| watching | %d | %d | %d |\n' "$frames" $((watch_seam / frames)) $((watch_total / frames))
printf '| recording | %d | %d | %d |\n' "$recorded" $((record_seam / recorded)) $((record_total / recorded))
