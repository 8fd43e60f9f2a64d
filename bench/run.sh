#!/usr/bin/env bash
# Measures the game and prints a table: the cost of a frame's own work, the
# instructions it takes, the real frame period in a window (with classic SDL
# 1.2.15, Debian 12's sdl12-compat 1.2.60, and, in a Debian 13 system, Debian
# 13's sdl12-compat 1.2.68 over SDL 2.32), the start-up time and the peak
# memory; the editor's and the playtest's times. Timings are medians over
# repeated runs. Needs root for the Debian 13 system (tools/roots.sh).
#
#     bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOW_TEST_PACKAGES[@]}" valgrind

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target stage pellaro_bench editor_bench pellaro-levels \
    pellaro-launcher pellaro-game pellaro-edit >/dev/null
bench=$(readlink -f build-bench/bench/pellaro_bench)
editor_bench=$(readlink -f build-bench/bench/editor_bench)

source tools/roots.sh
compat60=$(sdl12_compat_library)

work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; close_roots; rm -rf "$work"' EXIT

# Debian 13's SDL 1.2 is only at home in Debian 13: the benchmark, built here,
# runs in a minimal Debian 13 system with the game's libraries installed.
echo "preparing a Debian 13 system..." >&2
trixie=$work/trixie
open_root trixie "$trixie" libsdl1.2debian libsdl-ttf2.0-0 libstdc++6
mkdir -p "$trixie/bench/data"
cp "$bench" "$trixie/bench/"
cp build-bench/run/* "$trixie/bench/data/"
rm -f "$trixie"/bench/data/level*.txt
cp data/sets/4/level*.txt "$trixie/bench/data/"
compat68=$(chroot "$trixie" dpkg-query -W -f='${Version}' libsdl1.2debian)

# The shipped levels with the largest walls (the classic set), and the
# fullest wall there can be: 11 rows of 13 bricks.
mkdir "$work/data" "$work/full"
cp build-bench/run/* "$work/data/"
rm -f "$work"/data/level*.txt
cp data/sets/4/level*.txt "$work/data/"
cp build-bench/run/* "$work/full/"
{
    echo "Full wall"
    echo 11
    for _ in $(seq 11); do echo 8888888888888; done
    echo 0
} >"$work/full/level1.txt"

runs=5
frames=3000

# The median of one "name value" line over the files given.
median_of() {
    local name=$1
    shift
    awk -v name="$name" '$1 == name { print $2 }' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

measure_work() {
    local dir=$1
    for run in $(seq $runs); do
        (cd "$work/$dir" && SDL_VIDEODRIVER=dummy "$bench" work $frames >/dev/null \
            2>"$work/$dir.work.$run")
    done
}

instructions_per_frame() {
    local dir=$1 short=200 long=1200 a b
    for n in $short $long; do
        (cd "$work/$dir" && SDL_VIDEODRIVER=dummy valgrind --tool=callgrind \
            --callgrind-out-file="$work/$dir.cg.$n" "$bench" work $n >/dev/null 2>&1)
    done
    a=$(awk '/^summary:/ { print $2 }' "$work/$dir.cg.$short")
    b=$(awk '/^summary:/ { print $2 }' "$work/$dir.cg.$long")
    echo $(((b - a) / (long - short)))
}

echo "measuring frame work, headless ($runs runs of $frames frames each)..." >&2
measure_work full
measure_work data
echo "counting instructions with callgrind..." >&2
full_ir=$(instructions_per_frame full)
data_ir=$(instructions_per_frame data)

echo "measuring the editor..." >&2
for run in $(seq $runs); do
    SDL_VIDEODRIVER=dummy "$editor_bench" redraw "$work/data" 2000 2>"$work/editor.$run"
    SDL_VIDEODRIVER=dummy "$editor_bench" open "$work/data" 20 2>>"$work/editor.$run"
    "$editor_bench" check 3 2>>"$work/editor.$run"
    "$editor_bench" changes 200 2>>"$work/editor.$run"
    XDG_STATE_HOME=$work/state "$editor_bench" journal 200 2>>"$work/editor.$run"
    "$editor_bench" playtest "$work/data" 1 2>>"$work/editor.$run"
    start=$(date +%s%N)
    build-bench/levels/pellaro-levels "$work/data" >/dev/null
    echo "checker_pack_ms $((($(date +%s%N) - start) / 1000000))" >>"$work/editor.$run"
    start=$(date +%s%N)
    build-bench/levels/pellaro-levels --profile=all "$work/data" >/dev/null
    echo "checker_profiles_ms $((($(date +%s%N) - start) / 1000000))" >>"$work/editor.$run"
    # A ten-level set for each profile, a seed per run: the walls tried for
    # each one kept, and the time each kept wall took.
    for profile in newcomer typical skilled; do
        rm -rf "$work/generated"
        start=$(date +%s%N)
        made=$(build-bench/levels/pellaro-levels --generate "$work/generated" --profile "$profile" \
            --seed "$run" | sed -n 's/^pellaro-levels: wrote \([0-9]*\) levels .* \([0-9]*\) walls tried:.*/\1 \2/p')
        awk -v ms=$((($(date +%s%N) - start) / 1000000)) -v p="$profile" \
            '{ printf "generate_%s_set_ms %d\ngenerate_%s_tried_per_kept %.1f\ngenerate_%s_ms_per_kept %d\n", p, ms, p, $2 / $1, p, ms / $1 }' \
            <<<"$made" >>"$work/editor.$run"
    done
done

echo "measuring the frame period in a window on Xvfb ($runs runs of 600 frames)..." >&2
source tools/xvfb.sh
start_xvfb "$work"
xvfb=$XVFB_PID
# One run of the period benchmark; the command before it chooses the SDL.
period_run() {
    local name=$1 run=$2
    shift 2
    if ! "$@" >"$work/$name.$run.out" 2>"$work/$name.$run"; then
        echo "$name run $run on display $DISPLAY" >&2
        cat "$work/$name.$run.out" "$work/$name.$run" "$work/xvfb.log" >&2
        exit 1
    fi
}
for run in $(seq $runs); do
    period_run period "$run" env -C "$work/data" SDL_VIDEODRIVER=x11 \
        PELLARO_BENCH_START_NS="$(date +%s%N)" "$bench" period 600
    period_run compat60 "$run" env -C "$work/data" SDL_VIDEODRIVER=x11 \
        LD_LIBRARY_PATH="$compat60" PELLARO_BENCH_START_NS="$(date +%s%N)" "$bench" period 600
    period_run compat68 "$run" chroot "$trixie" env -C /bench/data SDL_VIDEODRIVER=x11 \
        DISPLAY="$DISPLAY" PELLARO_BENCH_START_NS="$(date +%s%N)" /bench/pellaro_bench period 600
done

# The player's home, as installed.
cmake --install build-bench --prefix "$work/prefix" >/dev/null
home_open=$(bash bench/home_open.sh "$work/prefix" 15 2>/dev/null | awk '$1 == "home_open_ms" { print $2 }')

row() { printf '| %-44s | %12s | %-22s |\n' "$1" "$2" "$3"; }
share() { awk -v us="$1" 'BEGIN { printf "%.2f %%", us / 200 }'; }
ratio() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 20000 }'; }

full_p50=$(median_of work_median_us "$work"/full.work.*)
full_p99=$(median_of work_p99_us "$work"/full.work.*)
data_p50=$(median_of work_median_us "$work"/data.work.*)
data_p99=$(median_of work_p99_us "$work"/data.work.*)
period_p50=$(median_of period_median_us "$work"/period.?)
period_p99=$(median_of period_p99_us "$work"/period.?)
compat60_p50=$(median_of period_median_us "$work"/compat60.?)
compat68_p50=$(median_of period_median_us "$work"/compat68.?)
startup=$(median_of startup_ms "$work"/period.?)
rss=$(median_of peak_rss_kb "$work"/period.?)
allocations=$(median_of allocations_median "$work"/data.work.*)
allocations_max=$(median_of allocations_max "$work"/data.work.*)

echo
row "measure" "value" "target"
row "---" "---:" "---"
row "frame work, 143-brick wall, median" "$full_p50 us" ""
row "frame work, 143-brick wall, 99th percentile" "$full_p99 us" "<= 500 us"
row "  as a share of the 20 ms frame" "$(share "$full_p99")" "<= 2.5 %"
row "frame work, shipped levels, median" "$data_p50 us" ""
row "frame work, shipped levels, 99th percentile" "$data_p99 us" "<= 500 us"
row "  as a share of the 20 ms frame" "$(share "$data_p99")" "<= 2.5 %"
row "instructions per frame, 143-brick wall" "$full_ir" ""
row "instructions per frame, shipped levels" "$data_ir" ""
row "operator new calls per frame, median / max" "$allocations / $allocations_max" "the two texts only"
row "frame period in a window, median" "$period_p50 us" ""
row "  ratio to 20 ms" "$(ratio "$period_p50")" "<= 1.05"
row "frame period, sdl12-compat 1.2.60 (Debian 12)" "$compat60_p50 us" ""
row "  ratio to 20 ms" "$(ratio "$compat60_p50")" ""
row "frame period, sdl12-compat $compat68 (Debian 13)" "$compat68_p50 us" ""
row "  ratio to 20 ms" "$(ratio "$compat68_p50")" ""
row "frame period in a window, 99th percentile" "$period_p99 us" ""
row "  ratio to 20 ms" "$(ratio "$period_p99")" ""
row "start-up, process start to first flip" "$startup ms" "< 150 ms"
row "the home, launcher start to window mapped, median" "$home_open ms" "< 300 ms"
row "peak resident memory, in a window" "$rss kB" ""
row "editor redraw, 143 bricks with findings, median" "$(median_of redraw_median_us "$work"/editor.*) us" ""
row "editor redraw, 99th percentile" "$(median_of redraw_p99_us "$work"/editor.*) us" "<= 20,000 us"
row "  at 900 x 540, its smallest" "$(median_of redraw_p99_us_900x540 "$work"/editor.*) us" "<= 20,000 us"
row "  at 1920 x 1080" "$(median_of redraw_p99_us_1920x1080 "$work"/editor.*) us" "<= 20,000 us"
row "editor's journal, one change written, 100 levels, median" "$(median_of journal100_median_us "$work"/editor.*) us" ""
row "editor opening and showing 100 levels, median" "$(median_of open100_median_ms "$work"/editor.*) ms" "< 200 ms"
row "editor's look for changed files, 100 levels, each second" "$(median_of change_check100_median_us "$work"/editor.*) us" "< 1,000 us"
row "level check with traps, full wall, level 1" "$(median_of check_full_level1_ms "$work"/editor.*) ms" "< 1,000 ms"
row "level check with traps, old Last stand" "$(median_of check_old_last_stand_ms "$work"/editor.*) ms" "< 1,000 ms"
row "playtest of the shipped pack, two threads" "$(median_of playtest_pack_ms "$work"/editor.*) ms" "<= 3,000 ms"
row "pellaro-levels on the shipped pack, all of it" "$(median_of checker_pack_ms "$work"/editor.*) ms" "<= 3,000 ms"
row "  with every profile, --profile=all" "$(median_of checker_profiles_ms "$work"/editor.*) ms" "<= 3,000 ms"
for profile in newcomer typical skilled; do
    row "generated 10-level set, $profile, median" "$(median_of generate_${profile}_set_ms "$work"/editor.*) ms" "<= 30,000 ms"
    row "  walls tried per wall kept" "$(median_of generate_${profile}_tried_per_kept "$work"/editor.*)" ""
    row "  time per wall kept" "$(median_of generate_${profile}_ms_per_kept "$work"/editor.*) ms" ""
done
row "editor's traps and playtest, slowest level" "$(median_of playtest_slowest_level_ms "$work"/editor.*) ms" "<= 1,000 ms"
