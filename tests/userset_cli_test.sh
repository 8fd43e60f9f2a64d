#!/usr/bin/env bash
# Sets of the user's own through the installed programs: pellaro-levels
# installs a set from a directory or a set file after proving it, refuses one
# with an error, a hostile archive and a name taken, and removes it again;
# pellaro lists and plays it. Missing operands are named in every mode.
#
#     tests/userset_cli_test.sh BUILD-DIR
set -euo pipefail

source "$(dirname "$0")/install_helpers.sh" "$1"
listing() { (cd "$sets" 2>/dev/null && find . | sort) || true; }
pack() {
    local name=$1
    shift
    mkdir -p "$work/$name"
    while [ $# -gt 0 ]; do
        printf "$2" >"$work/$name/$1"
        shift 2
    done
}
pack mine level1.txt 'Stay\n1\n1111111111111\n1\n' level2.txt 'Two\n1\n2222222222222\n0\n' \
    set.txt 'name: mine\ntitle: Mine\ndescription: Two rows\nchance: 99%%\n' readme.txt 'not a level\n'
pack broken level1.txt 'Bad\nx\n1111111111111\n0\n' set.txt 'name: broken\n'
pack untitled level1.txt '\n1\n1111111111111\n0\n'

# From a directory: the chain and set.txt, the chance it claimed replaced by
# the one measured.
expect 0 "installed 'mine' in $sets/mine" --install mine
[ "$(cd "$sets/mine" && ls)" = "$(printf 'level1.txt\nlevel2.txt\nset.txt')" ] ||
    fail "installed files: $(ls "$sets/mine")"
grep -Eqx "chance: [0-9]{1,3}%" "$sets/mine/set.txt" && ! grep -qx "chance: 99%" "$sets/mine/set.txt" ||
    fail "set.txt kept the chance it came with, or lost it: $(cat "$sets/mine/set.txt")"
grep -qx "title: Mine" "$sets/mine/set.txt" || fail "set.txt lost its title"
# The measure itself, on a set whose chance is stated: the shipped first set,
# which docs/sets.md says the model finishes 63 % of the time, installed
# under another name with a chance of its own.
cp -r "$(dirname "$0")/../data/sets/1" "$work/steps"
sed -i 's/^name: .*/name: steps/; s/^chance: .*/chance: 99%/' "$work/steps/set.txt"
grep -q '^| `first-steps` |.* | 63 % |' "$(dirname "$0")/../docs/sets.md" ||
    fail "docs/sets.md states another chance for first-steps"
expect 0 "installed 'steps'" --install steps
grep -qx "chance: 63%" "$sets/steps/set.txt" || fail "first-steps installed as: $(cat "$sets/steps/set.txt")"
expect 0 "removed 'steps'" --uninstall steps
# Every profile's chance is kept with it, each as its own model measures it;
# the typical player's stays in chance, where older readers look.
for profile in newcomer:13 skilled:25; do
    measured=$("$levels" --table --profile=all "$work/mine" |
        awk -F'\t' -v c="${profile#*:}" 'NR == 2 { printf "%d%%", $c * 100 + 0.5 }')
    grep -qx "chance-${profile%:*}: $measured" "$sets/mine/set.txt" ||
        fail "set.txt: $(cat "$sets/mine/set.txt"), ${profile%:*} measured $measured"
done

# pellaro lists it after the shipped sets and plays it by name.
list=$("$work/prefix/bin/pellaro" --list)
[ "$(tail -n 1 <<<"$list" | awk '{ print $1 }')" = mine ] || fail "--list: $list"
grep -q '^mine .*\[yours\] Two rows$' <<<"$list" || fail "--list marks no set as the user's: $list"
cp "$sets/mine/level1.txt" "$work/keep"
printf 'Passed over\n1\n99\n0\n' >"$sets/mine/level1.txt"
status=0
# From $HOME: in $work a directory of that name would be played instead.
out=$(cd "$HOME" && timeout 20 "$work/prefix/bin/pellaro" --no-home mine 2>&1) || status=$?
[ "$status" -eq 0 ] && [ "$(grep -v "^pellaro: " <<<"$out" | tail -n 1)" = "Exited cleanly" ] ||
    fail "pellaro mine: exit code $status: $out"
cp "$work/keep" "$sets/mine/level1.txt"

# A title taken from a level file, in Latin-1 as the game reads it, is
# written to set.txt in UTF-8, which the launcher lists as it is.
pack latin level1.txt 'Caf\xe9 cr\xe8me\n1\n1111111111111\n0\n'
expect 0 "installed 'latin'" --install latin --name latin
grep -qx "title: Café crème" "$sets/latin/set.txt" || fail "set.txt of latin: $(cat "$sets/latin/set.txt")"
"$work/prefix/bin/pellaro" --list | grep -q "^latin  *Café crème " || fail "--list: $("$work/prefix/bin/pellaro" --list)"
expect 0 "removed 'latin'" --uninstall latin

# A name taken: by the user's own set, replaced only when asked; by a shipped one, never.
expect 1 "a set named 'mine' is installed already" --install mine
expect 0 "installed 'mine'" --install mine --replace
expect 1 "comes with the game" --install mine --name classic
[ ! -e "$sets/classic" ] || fail "a set named classic was installed"

# As one file: made, read by tar, and installed; tar's own archive installs too.
expect 0 "wrote mine.pellaro-set: 2 levels, 3 files" --pack mine
[ "$(tar -tf "$work/mine.pellaro-set" | sort | tr '\n' ' ')" = "level1.txt level2.txt set.txt " ] ||
    fail "tar reads: $(tar -tf "$work/mine.pellaro-set")"
expect 0 "installed 'shared'" --install mine.pellaro-set --name shared
cmp -s "$sets/mine/level2.txt" "$sets/shared/level2.txt" || fail "the packed set's levels differ"
tar -C "$work/mine" -cf "$work/bytar.tar" --exclude=readme.txt .
expect 0 "installed 'bytar'" --install bytar.tar --name bytar

# Refused with nothing written: an error, warnings without --force, a hostile
# archive, no name.
before=$(listing)
expect 1 "row count 'x' is not a number" --install broken
expect 1 "'broken' is not installed: the checker found errors" --install broken
expect 1 "--force installs it anyway" --install untitled --name untitled
ln -s /etc/passwd "$work/mine/level3.txt"
tar -C "$work/mine" -cf "$work/hostile.tar" level1.txt level3.txt
rm "$work/mine/level3.txt"
expect 1 "'level3.txt' is a symbolic link, and a set holds only files" --install hostile.tar --name hostile
expect 1 "has no set.txt naming it: give it a name with --name" --install untitled
expect 1 "'My set' is not a set name" --install mine --name 'My set'
[ "$(listing)" = "$before" ] || fail "a refused install wrote: $(diff <(echo "$before") <(listing))"
expect 0 "installed 'untitled' in $sets/untitled, with its warnings, as --force asks" \
    --install untitled --name untitled --force

# Removed, and only the user's.
expect 0 "removed 'shared'" --uninstall shared
[ ! -e "$sets/shared" ] || fail "shared is still there"
expect 1 "no set named 'shared' is installed" --uninstall shared
expect 1 "'classic' comes with the game" --uninstall classic

# A missing operand, in every mode.
for mode in "" --table --no-play --replay=game.txt --install --pack; do
    # shellcheck disable=SC2086 # an empty mode is no argument
    expect 2 "pellaro-levels: 'nosuch': no such directory" $mode nosuch
done
expect 2 "pellaro-levels: 'nosuch.txt': no such file" nosuch.txt

[ "$failures" -eq 0 ] || exit 1
echo "user sets passed"
