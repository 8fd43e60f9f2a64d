#!/usr/bin/env bash
# Set directories and environments from someone else, through the installed
# pellaro-levels: a directory install and --pack take an archive's rules (only
# regular files of a set, within its limits), bitmaps are loaded as the game
# loads them, nothing is written through a planted link, the user's own files
# at a set's name are left alone, and sets never land outside the XDG places.
# Each case is refused with its reason, and nothing is written.
#
#     tests/hostile_sets_test.sh BUILD-DIR
set -euo pipefail

source "$(dirname "$0")/install_helpers.sh" "$1"
everything() { (cd "$work" && find . \( -path ./prefix -o -path ./tmp -o -path ./out \) -prune -o -print | sort); }
# A clean set directory NAME with one level, then whatever the case adds.
fresh() {
    rm -rf "${work:?}/$1"
    mkdir -p "$work/$1"
    printf 'One\n1\n1111111111111\n0\n' >"$work/$1/level1.txt"
    printf 'name: %s\ntitle: Hostile\n' "$1" >"$work/$1/set.txt"
}
printf 'secret\n' >"$work/private"
mkdir -p "$sets"

# Each case: what it plants in the set directory "evil", what pellaro-levels
# must say, for --install and for --pack alike.
declare -A plant=(
    [link]='ln -s ../private evil/level2.txt'
    [dangling]='ln -s nowhere evil/level2.txt'
    [fifo]='mkfifo evil/level2.txt'
    [directory]='mkdir evil/level2.txt'
    [huge]='head -c 2097152 /dev/zero >evil/brick1.bmp'
    [device]='ln -s /dev/zero evil/ball.bmp'
    [text-bitmap]='printf "not a bitmap\n" >evil/bat.bmp'
)
declare -A said=(
    [link]="evil/level2.txt' is refused: is a link"
    [dangling]="evil/level2.txt' is refused: is a link"
    [fifo]="evil/level2.txt' is refused: is not a regular file"
    [directory]="evil/level2.txt' is refused: is a directory"
    [huge]="evil/brick1.bmp' is refused: is larger than 1048576 bytes"
    [device]="evil/ball.bmp' is refused: is a link"
    [text-bitmap]="'bat.bmp' is not a bitmap the game can draw"
)
for case in "${!plant[@]}"; do
    fresh evil
    (cd "$work" && eval "${plant[$case]}")
    before=$(everything)
    expect 1 "${said[$case]}" --install evil
    expect 1 "${said[$case]}" --pack evil
    [ "$(everything)" = "$before" ] || fail "$case: written: $(diff <(echo "$before") <(everything))"
    [ ! -e "$sets/evil" ] || { fail "$case: installed"; rm -rf "${sets:?}/evil"; }
done

# The checker finds the bitmaps that would stop the game, as the install does.
declare -A bitmap=([huge]=brick1.bmp [device]=ball.bmp [text-bitmap]=bat.bmp)
for case in "${!bitmap[@]}"; do
    fresh evil
    (cd "$work" && eval "${plant[$case]}")
    expect 1 "evil/${bitmap[$case]}:1: error: it " --no-play evil
done
rm -rf "${work:?}/evil"

# A link planted where the set file goes, or where its temporary file went
# once, is never written through.
fresh mine
ln -s private "$work/mine.pellaro-set.tmp"
ln -s private "$work/out.pellaro-set"
expect 0 "wrote mine.pellaro-set" --pack mine
# A link named as the output is refused and left as it is: nothing is
# written through it, and the user's link is not lost either.
expect 1 "cannot write out.pellaro-set: it is a link, which is left as it is" --pack mine -o out.pellaro-set
[ "$(cat "$work/private")" = secret ] || fail "a planted link was written through"
[ "$(readlink "$work/out.pellaro-set")" = private ] || fail "the link at the output was not left as it was"
# Nor does the set file take the place of the set's own file.
cp "$work/mine/level1.txt" "$work/level1.kept"
expect 1 "'mine/level1.txt' is the set's own level1.txt: write the set file elsewhere" --pack mine -o mine/level1.txt
cmp -s "$work/mine/level1.txt" "$work/level1.kept" || fail "--pack -o wrote over the set's own level"

# The user's own file or link at a set's name: refused before the playtest,
# even with --replace, and left as it was.
mkdir -p "$sets"
ln -s nowhere "$sets/mine"
expect 1 "'$sets/mine' is a link, not an installed set" --install mine
expect 1 "'$sets/mine' is a link, not an installed set" --install mine --replace
[ "$(readlink "$sets/mine")" = nowhere ] || fail "the link at sets/mine was changed"
rm -rf "${sets:?}/mine"
printf 'notes\n' >"$sets/mine"
expect 1 "'$sets/mine' is not a directory, not an installed set" --install mine --replace
[ "$(cat "$sets/mine")" = notes ] || fail "the file at sets/mine was replaced"
rm -rf "${sets:?}/mine"

# A set.txt from an editor that begins UTF-8 with a byte-order mark.
fresh bom
printf '\357\273\277name: bom\ntitle: Marked\n' >"$work/bom/set.txt"
expect 0 "installed 'bom'" --install bom

# An empty --name is a mistake, not "the name in set.txt".
expect 2 "--name needs a set's name" --install mine --name ''

# No place for the user's sets: never / nor the working directory.
for env in "HOME XDG_DATA_HOME" "XDG_DATA_HOME=relative HOME" "XDG_DATA_HOME= HOME=relative"; do
    unsets=() sets_env=()
    for word in $env; do
        case $word in *=*) sets_env+=("$word") ;; *) unsets+=(-u "$word") ;; esac
    done
    before=$(everything)
    status=0
    out=$(cd "$work" && env "${unsets[@]}" "${sets_env[@]}" timeout 60 "$levels" --install mine 2>&1) ||
        status=$?
    [ "$status" -eq 1 ] && grep -qF "cannot tell where to keep sets of your own" <<<"$out" ||
        fail "with $env: exit code $status: $out"
    [ "$(everything)" = "$before" ] || fail "with $env: written: $(diff <(echo "$before") <(everything))"
done

[ "$failures" -eq 0 ] || exit 1
echo "hostile sets passed"
