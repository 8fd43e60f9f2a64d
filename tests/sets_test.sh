#!/usr/bin/env bash
# The level sets that ship: each passes the checker without an error or a
# warning, is proven finishable, describes itself in set.txt, and the model
# player's figures from `pellaro-levels --table` climb as the sets promise.
#
#     tests/sets_test.sh BUILD-DIR [SETS-DIR]
set -euo pipefail

levels=$1/levels/pellaro-levels
sets=${2:-$(dirname "$0")/../data/sets}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

dirs=()
for ((n = 1; ; n++)); do
    [ -d "$sets/$n" ] || break
    dirs+=("$sets/$n")
done
[ ${#dirs[@]} -ge 4 ] || fail "${#dirs[@]} level sets, fewer than 4"
[ ! -e "$sets/0" ] || fail "sets are numbered from 1"

# The checker: nothing to warn of, and the solver finishes every chain.
report=$("$levels" "${dirs[@]}") || fail "pellaro-levels exited $?"
summary=$(grep -E '^pellaro-levels: [0-9]+ level files?,' <<<"$report")
grep -q ', 0 errors, 0 warnings,' <<<"$summary" || fail "checker: $summary$(printf '\n%s' "$(grep -E ': (error|warning):' <<<"$report")")"
for dir in "${dirs[@]}"; do
    grep -qF "pellaro-levels: $dir: the solver finishes the chain" <<<"$report" ||
        fail "$dir: the solver does not finish the chain"
done

table=$("$levels" --table "${dirs[@]}")
profiles=$("$levels" --table --profile=all "${dirs[@]}")

# set.txt: a name for the command line, a title, a description, and the
# chance that --list prints. That chance is the one docs/sets.md states for
# the set, and the one the model measures: the data and the page that players
# read must say what the checker finds, so a change to the levels or to the
# model that moves a chance has to be carried into both. The other profiles'
# chances are kept beside it, each as its own model measures it.
docs=$(dirname "$0")/../docs/sets.md
names=()
total=0
for dir in "${dirs[@]}"; do
    field() { sed -n "s/^$1: //p" "$dir/set.txt"; }
    name=$(field name)
    [[ $name =~ ^[a-z0-9][a-z0-9-]*$ ]] || fail "$dir: name '$name' is not lower case without blanks"
    for other in "${names[@]}"; do
        [ "$other" != "$name" ] || fail "$dir: a second set named '$name'"
    done
    names+=("$name")
    [ -n "$(field title)" ] || fail "$dir: no title"
    [ -n "$(field description)" ] || fail "$dir: no description"
    count=$(awk -F'\t' -v d="$dir" '$1 == d' <<<"$table" | wc -l)
    files=$(find "$dir" -maxdepth 1 -name 'level*.txt' | wc -l)
    [ "$count" -ge 8 ] && [ "$count" -le 12 ] || fail "$dir: $count levels, not 8 to 12"
    [ "$files" -eq "$count" ] || fail "$dir: $files level files, $count of them played"
    total=$((total + count))
    measured=$(awk -F'\t' -v d="$dir" '$1 == d { printf "%d%%", $13 * 100 + 0.5; exit }' <<<"$table")
    [ "$(field chance)" = "$measured" ] ||
        fail "$dir: set.txt says chance '$(field chance)', the model measures $measured"
    stated=$(grep -F "| \`$name\` |" "$docs" | awk -F' *[|] *' '{ sub(/ %$/, "%", $(NF - 2)); print $(NF - 2) }')
    [ "$(field chance)" = "$stated" ] ||
        fail "$dir: set.txt says chance '$(field chance)', docs/sets.md '$stated'"
    # Each profile's chance too, from its own column set (newcomer, typical,
    # skilled, six columns each after the solver's); the typical player's
    # with the others is the one measured alone.
    for profile in newcomer:13 typical:19 skilled:25; do
        column=${profile#*:}
        profile=${profile%:*}
        key=chance-$profile
        [ "$profile" != typical ] || key=chance
        measured=$(awk -F'\t' -v d="$dir" -v c="$column" '$1 == d { printf "%d%%", $c * 100 + 0.5; exit }' <<<"$profiles")
        [ "$(field "$key")" = "$measured" ] ||
            fail "$dir: set.txt says $key '$(field "$key")', the $profile model measures $measured"
    done
done
[ "$total" -ge 40 ] || fail "$total levels in all, fewer than 40"

# The climb. Within a set a level is no easier than the one before by more
# than the noise of either, costs at most twice the balls of one that costs
# 0.2 or more, and takes the model at most 5 minutes; the solver loses no
# ball. Each set starts no easier than the one before; the first is finished
# with three lives at least half the time, the last at most one time in ten.
rules=$(awk -F'\t' '
    NR == 1 { next }
    {
        set = $1; d = $11 + 0; noise = $12 + 0; lost = $9 + 0
        where = set " level " $2 " (" $3 ")"
        if ($7 != 0) print where ": the solver loses " $7 " balls"
        if ($10 == "inf" || $10 + 0 > 300) print where ": median " $10 " s, over 5 minutes"
        if (set == previousSet) {
            slack = noise > previousNoise ? noise : previousNoise
            if (d < previousD - slack)
                print where ": difficulty falls from " previousD " to " d ", more than the noise " slack
            if (previousLost >= 0.2 && lost > 2 * previousLost)
                print where ": " lost " balls, over twice the " previousLost " before it"
        } else {
            if (previousSet != "" && d < firstD)
                print where ": starts easier (" d ") than the set before (" firstD ")"
            if (previousSet == "") firstChance = $13 + 0
            firstD = d; lastChance = $13 + 0
        }
        previousSet = set; previousD = d; previousNoise = noise; previousLost = lost
    }
    END {
        if (firstChance < 0.5) print "the first set is finished " firstChance " of the time, under 0.5"
        if (lastChance > 0.1) print "the last set is finished " lastChance " of the time, over 0.1"
    }' <<<"$table")
[ -z "$rules" ] || fail "$rules"

if [ "$failures" -gt 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "level sets: ${#dirs[@]} sets, $total levels, every rule holds"
