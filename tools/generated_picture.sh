#!/usr/bin/env bash
# Redraws docs/generated.png: a set that pellaro-levels --generate makes for
# each profile, from seed 1, its walls in miniature as the game draws them.
# Needs a build with pellaro-levels.
#
#     bash tools/generated_picture.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/wall_tiles.sh
pictures_start generated_picture.sh "${1:-build}"

rows=()
for profile in newcomer typical skilled; do
    "$levels" --generate "$work/$profile" --profile "$profile" --seed 1 >"$work/$profile.out"
    summary=$(sed -n 's/^pellaro-levels: wrote .*: \(.*\)$/\1/p' "$work/$profile.out")
    wall_tiles_row "$work/$profile" "For $profile players (seed 1): $summary" "$work/row-$profile.png"
    rows+=("$work/row-$profile.png")
done
convert -background "#101018" "${rows[@]}" -append -gravity southeast -splice "${gap}x${gap}" \
    docs/generated.png
echo "docs/generated.png"
