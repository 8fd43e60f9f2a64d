#!/usr/bin/env bash
# Redraws the level sets' pictures in docs/: sets-difficulty.png, each set's
# difficulty by level as `pellaro-levels --table` measures it, and sets.png,
# every set's walls in miniature, drawn with the game's own sprites at the
# game's brick positions. Needs a build with pellaro-levels.
#
#     bash tools/sets_pictures.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/wall_tiles.sh
pictures_start sets_pictures.sh "${1:-build}"

sets=()
for ((n = 1; ; n++)); do
    [ -f "data/sets/$n/set.txt" ] || break
    sets+=("data/sets/$n")
done
title_of() { sed -n 's/^title: //p' "$1/set.txt"; }
colours=("#6fd36f" "#5aa9ff" "#ffb347" "#ff5f5f" "#d98cff" "#f0e68c")

# --- the curve: difficulty on a log scale, 0.1 to 100, a line per set.
"$levels" --table "${sets[@]}" >"$work/table"
width=900 height=520 left=70 right=180 top=40 bottom=60
plot_w=$((width - left - right)) plot_h=$((height - top - bottom))
most=$(awk -F'\t' 'NR > 1 && $2 > n { n = $2 } END { print n }' "$work/table")
y_of() { awk -v v="$1" -v top="$top" -v h="$plot_h" \
    'BEGIN { if (v < 0.1) v = 0.1; printf "%d", top + h * (2 - log(v) / log(10)) / 3 }'; }
x_of() { echo $((left + ($1 - 1) * plot_w / (most - 1))); }
args=(-stroke '#444444' -strokewidth 1)
for tick in 0.1 0.3 1 3 10 30 100; do
    y=$(y_of "$tick")
    args+=(-fill none -stroke '#444444' -draw "line $left,$y $((left + plot_w)),$y")
    args+=(-stroke none -fill '#bbbbbb' -draw "text $((left - 44)),$((y + 5)) '$tick'")
done
for ((l = 1; l <= most; l++)); do
    args+=(-draw "text $(($(x_of "$l") - 5)),$((top + plot_h + 22)) '$l'")
done
args+=(-fill '#dddddd' -draw "text $((left + plot_w / 2 - 20)),$((height - 12)) 'level'")
args+=(-draw "text 12,24 'difficulty: about the balls a typical player loses on a level (log scale; 0 drawn at 0.1)'")
for i in "${!sets[@]}"; do
    colour=${colours[i % ${#colours[@]}]}
    points=()
    while IFS=$'\t' read -r level difficulty; do
        points+=("$(x_of "$level"),$(y_of "$difficulty")")
    done < <(awk -F'\t' -v d="${sets[i]}" '$1 == d { print $2 "\t" $11 }' "$work/table")
    args+=(-fill none -stroke "$colour" -strokewidth 3)
    for ((p = 1; p < ${#points[@]}; p++)); do
        args+=(-draw "line ${points[p - 1]} ${points[p]}")
    done
    for point in "${points[@]}"; do
        args+=(-fill "$colour" -stroke none -draw "circle $point ${point%,*},$((${point#*,} + 4))")
    done
    chance=$(awk -F'\t' -v d="${sets[i]}" '$1 == d { printf "%d%%", $13 * 100 + 0.5; exit }' "$work/table")
    y=$((top + 20 + i * 44))
    args+=(-fill "$colour" -draw "text $((left + plot_w + 20)),$y '$(title_of "${sets[i]}")'")
    args+=(-fill '#bbbbbb' -draw "text $((left + plot_w + 20)),$((y + 18)) 'finished $chance'")
done
convert -size "${width}x${height}" xc:'#101018' -font "$font" -pointsize 14 "${args[@]}" \
    docs/sets-difficulty.png

# --- the walls: every set's walls in miniature.
rows=()
for dir in "${sets[@]}"; do
    wall_tiles_row "$dir" "$(title_of "$dir") ($(sed -n 's/^name: //p' "$dir/set.txt"))" \
        "$work/row-$(basename "$dir").png"
    rows+=("$work/row-$(basename "$dir").png")
done
convert -background "#101018" "${rows[@]}" -append -gravity southeast -splice "${gap}x${gap}" \
    docs/sets.png
echo "docs/sets-difficulty.png, docs/sets.png"
