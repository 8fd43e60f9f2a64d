#!/usr/bin/env bash
# Measures how long the player's home takes to open: from the launcher's
# start to its window's map on the X display, as the X server reports it to a
# client listening on the root window (the picker is drawn straight after).
# Prints "home_open_ms MEDIAN" on standard output, and each run on standard
# error.
#
#     bash bench/home_open.sh PREFIX [RUNS]    (with DISPLAY set, e.g. by Xvfb)
set -euo pipefail
prefix=$1
runs=${2:-15}
work=$(mktemp -d)
listener=
trap '[ -n "$listener" ] && kill "$listener" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data TMPDIR=$work
unset SDL_VIDEODRIVER

# Each window mapped on the display, with the time it was heard of.
stdbuf -oL xev -root -event substructure 2>/dev/null |
    while IFS= read -r line; do
        case $line in MapNotify*) echo "$(date +%s%N)" >>"$work/maps" ;; esac
    done &
listener=$!
: >"$work/maps"

times=()
for run in $(seq "$runs"); do
    before=$(wc -l <"$work/maps")
    start=$(date +%s%N)
    "$prefix/bin/pellaro" >"$work/out" 2>&1 &
    program=$!
    tries=400
    until [ "$(wc -l <"$work/maps")" -gt "$before" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "run $run: no window mapped: $(cat "$work/out")" >&2; exit 1; }
        sleep 0.005
    done
    mapped=$(tail -n 1 "$work/maps")
    times+=($(((mapped - start) / 1000000)))
    kill "$program"
    wait "$program" 2>/dev/null || true
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "home_open_ms $median"
echo "runs: ${times[*]}" >&2
