# Sourced by the scripts that draw level walls for docs/: a set's walls in
# miniature, drawn with the game's own sprites at the game's brick positions,
# keyed on pure red as the game keys them. Run from the source tree's root.

source tools/packages.sh

# pictures_start SCRIPT BUILD-DIR: the tools a picture needs, $levels (the
# build's pellaro-levels), $font, and $work, a scratch directory removed at
# the end.
pictures_start() {
    ensure_packages imagemagick fonts-dejavu-core
    levels=$2/levels/pellaro-levels
    font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
    [ -x "$levels" ] || {
        echo "$1: no $levels: build first" >&2
        exit 1
    }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}

scale=4
tile_w=$((640 / scale)) tile_h=$((480 / scale)) gap=12 per_row=5

wall_sprites() {
    [ -f "$work/brick1.png" ] && return
    for sprite in data/brick*.bmp; do
        convert "$sprite" -transparent '#ff0000' "$work/$(basename "$sprite" .bmp).png"
    done
}

# wall_tiles_row DIRECTORY HEADING OUTPUT: the chain in DIRECTORY, five walls
# a row under HEADING, so that the picture keeps a page's width and its bricks
# and labels stay readable there.
wall_tiles_row() {
    # ImageMagick reads % in a text as the start of an escape.
    local dir=$1 heading=${2//%/%%} output=$3
    local tiles=() lines=() l file count r row c cell i draw key
    wall_sprites
    key=$(printf '%s' "$dir" | md5sum | cut -c1-8)
    for ((l = 1; ; l++)); do
        file=$dir/level$l.txt
        [ -f "$file" ] || break
        draw=()
        count=$(sed -n 2p "$file" | tr -d '\r')
        r=0
        while IFS= read -r row && [ "$r" -lt "$count" ] && [ "$r" -lt 11 ]; do
            for ((c = 0; c < ${#row} && c < 13; c++)); do
                cell=${row:c:1}
                [[ $cell == [1-9] ]] || continue
                draw+=(-draw "image over $((8 + 48 * c)),$((8 + 32 * r)) 0,0 '$work/brick$cell.png'")
            done
            r=$((r + 1))
        done < <(tail -n +3 "$file" | tr -d '\r')
        convert -size 640x480 xc:black "${draw[@]}" -resize "${tile_w}x${tile_h}" \
            -background '#101018' -fill '#dddddd' -font "$font" -pointsize 12 \
            -gravity south -splice 0x18 -annotate +0+2 "$l. $(head -n 1 "$file" | tr -d '\r' | sed 's/%/%%/g')" \
            "$work/tile-$key-$l.png"
        tiles+=("$work/tile-$key-$l.png")
    done
    for ((i = 0; i < ${#tiles[@]}; i += per_row)); do
        convert -background '#101018' "${tiles[@]:i:per_row}" -splice "${gap}x0" +append \
            "$work/line-$key-$i.png"
        lines+=("$work/line-$key-$i.png")
    done
    convert -background '#101018' \
        \( -size "$(((tile_w + gap) * per_row))x28" xc:'#101018' -fill '#ffffff' -font "$font" \
        -pointsize 16 -gravity southwest -annotate "+${gap}+4" "$heading" \) \
        "${lines[@]}" -splice "0x${gap}" -append "$output"
}
