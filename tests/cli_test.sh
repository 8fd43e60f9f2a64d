#!/usr/bin/env bash
# The command lines of the installed launcher, pellaro-levels and pellaro-edit: --help and
# --version answer on standard output with exit 0, as GNU programs do; unknown
# options get one line on standard error and exit 2.
#
#     tests/cli_test.sh BUILD-DIR VERSION
set -euo pipefail

work=$(mktemp -d)
export XDG_STATE_HOME=$work/state
trap 'rm -rf "$work"' EXIT
cmake --install "$1" --prefix "$work/prefix" >/dev/null
version=$2
failures=0

# A level that passes the checker, under a name that looks like an option,
# and the same as a pack of one level.
mkdir "$work/levels" "$work/pack"
printf 'Only level\n1\n1111111111111\n0\n' >"$work/levels/--help"
cp "$work/levels/--help" "$work/pack/level1.txt"
nl=$'\n'
# The proof's play time, worked out from the solver's game of the same level,
# which the playtest's tests feed to the game itself: its frames at the game's
# 50 a second, to the nearest second.
frames=$(cd "$work" && "$work/prefix/bin/pellaro-levels" --replay=proof.txt pack |
    sed -n 's/^pellaro-levels: proof\.txt: \([0-9][0-9]*\) frames, .*/\1/p')
rm -f "$work/proof.txt"
[ "${frames:-0}" -gt 0 ] || { echo "FAIL: no solver's game of the pack: '$frames' frames" >&2; exit 1; }
proof_time=$(printf '%d min %02d s' $(((frames + 25) / 50 / 60)) $(((frames + 25) / 50 % 60)))
try() { echo "Try '$1 --help' for more information."; }
summary="pellaro-levels: 1 level file, 0 errors, 0 warnings, 0 notes"

# program | arguments | exit code | first line of stdout ('' for none) | first line of stderr
cases=(
    "pellaro|--help|0|Usage: pellaro [OPTION]... [SET]|"
    "pellaro|classic --level|2||pellaro: option '--level' requires an argument${nl}Try 'pellaro --help' for more information."
    "pellaro|--level=11 classic|2||pellaro: --level 11 is past the end: 'classic' has 10 levels${nl}Try 'pellaro --help' for more information."
    "pellaro|--list|0|name         title            levels  your progress  best from level 1  difficulty                                                description|"
    "pellaro|--list classic|2||pellaro: --list takes no level set${nl}Try 'pellaro --help' for more information."
    "pellaro|--version|0|pellaro (Pellaro) $version|"
    "pellaro|--bogus|2||pellaro: unrecognized option '--bogus'${nl}Try 'pellaro --help' for more information."
    "pellaro|-h|2||pellaro: invalid option -- 'h'${nl}Try 'pellaro --help' for more information."
    "pellaro|levels levels|2||pellaro: one level set or pack at most${nl}Try 'pellaro --help' for more information."
    "pellaro|nowhere|2||pellaro: no level set named 'nowhere'${nl}The level sets are: first-steps, workshop, gallery, classic."
    "pellaro|pack|2||pellaro: no level set named 'pack'${nl}The level sets are: first-steps, workshop, gallery, classic. The directory is played as './pack'."
    "pellaro|levels/--help|2||pellaro: 'levels/--help' is not a directory"
    "pellaro-edit|--help|0|Usage: pellaro-edit [OPTION]... [DIRECTORY]|"
    "pellaro-edit|--version|0|pellaro-edit (Pellaro) $version|"
    "pellaro-edit|--bogus|2||pellaro-edit: unrecognized option '--bogus'${nl}$(try pellaro-edit)"
    "pellaro-edit|-x|2||pellaro-edit: invalid option -- 'x'${nl}$(try pellaro-edit)"
    "pellaro-levels|--rep=x pack|2||pellaro-levels: option '--rep' is ambiguous${nl}$(try pellaro-levels)"
    "pellaro-levels|--install|2||pellaro-levels: option '--install' requires an argument${nl}$(try pellaro-levels)"
    "pellaro-levels|-o|2||pellaro-levels: option requires an argument -- 'o'${nl}$(try pellaro-levels)"
    "pellaro-edit|a b|2||pellaro-edit: one directory at most${nl}$(try pellaro-edit)"
    "pellaro-edit|nowhere|1||pellaro-edit: 'nowhere': no such directory"
    "pellaro-edit|levels/--help|1||pellaro-edit: 'levels/--help' is not a directory"
    "pellaro-levels|--help|0|Usage: pellaro-levels [OPTION]... LEVEL-FILE-OR-DIRECTORY...|"
    "pellaro-levels|--version|0|pellaro-levels (Pellaro) $version|"
    "pellaro-levels|--help --bogus|0|Usage: pellaro-levels [OPTION]... LEVEL-FILE-OR-DIRECTORY...|"
    "pellaro-levels|--bogus|2||pellaro-levels: unrecognized option '--bogus'${nl}$(try pellaro-levels)"
    "pellaro-levels|-x levels|2||pellaro-levels: invalid option -- 'x'${nl}$(try pellaro-levels)"
    "pellaro-levels||2||pellaro-levels: no level file or directory given${nl}$(try pellaro-levels)"
    "pellaro-levels|--no-play -- levels/--help|0|$summary|"
    "pellaro-levels|--no-p levels/--help|0|$summary|"
    "pellaro-levels|levels/--help --no-play|0|$summary|"
    "pellaro-levels|-- levels/--help|0|levels/--help:1: note: proven finishable: the solver clears it in $proof_time of play, losing no ball|"
    "pellaro-levels|--tab pack|0|$(printf 'operand\tnumber\ttitle\tbreakable bricks\tball speed\tsolver frames\tsolver balls lost\tclean-clear chance\tballs lost per clear\tmedian seconds\tdifficulty\tnoise\tchain chance')|"
    "pellaro-levels|--table --no-play pack|2||pellaro-levels: --table needs the playtest that --no-play skips${nl}$(try pellaro-levels)"
    "pellaro-levels|--profile=skilled --tab pack|0|$(printf 'operand\tnumber\ttitle\tbreakable bricks\tball speed\tsolver frames\tsolver balls lost\tclean-clear chance\tballs lost per clear\tmedian seconds\tdifficulty\tnoise\tchain chance')|"
    "pellaro-levels|--pro=all --tab pack|0|$(printf 'operand\tnumber\ttitle\tbreakable bricks\tball speed\tsolver frames\tsolver balls lost')$(for p in newcomer typical skilled; do printf '\t%s clean-clear chance\t%s balls lost per clear\t%s median seconds\t%s difficulty\t%s noise\t%s chain chance' $p $p $p $p $p $p; done)|"
    "pellaro-levels|--profile=newcomer -- levels/--help|0|levels/--help:1: note: proven finishable: the solver clears it in 0 min 27 s of play, losing no ball|"
    "pellaro-levels|--profile=expert pack|2||pellaro-levels: unknown profile 'expert': newcomer, typical, skilled or all${nl}$(try pellaro-levels)"
    "pellaro-levels|--profile= pack|2||pellaro-levels: unknown profile '': newcomer, typical, skilled or all${nl}$(try pellaro-levels)"
    "pellaro-levels|pack --profile|2||pellaro-levels: option '--profile' requires an argument${nl}$(try pellaro-levels)"
    "pellaro-levels|--profile=all --no-play pack|2||pellaro-levels: --profile needs the playtest that --no-play skips${nl}$(try pellaro-levels)"
    "pellaro-levels|--install=pack --profile=typical|2||pellaro-levels: --profile goes with checking; --install measures every profile${nl}$(try pellaro-levels)"
    "pellaro-levels|--replay|2||pellaro-levels: option '--replay' requires an argument${nl}$(try pellaro-levels)"
    "pellaro-levels|--help=x|2||pellaro-levels: option '--help' doesn't allow an argument${nl}$(try pellaro-levels)"
    "pellaro-levels|--replay=game.txt pack levels|2||pellaro-levels: --replay takes one directory${nl}$(try pellaro-levels)"
    "pellaro-levels|--replay game.txt levels|1||pellaro-levels: no level1.txt in levels: the game would not start"
    "pellaro-levels|--generate out --levels 0|2||pellaro-levels: --levels takes a number from 1 to 40${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --levels 41|2||pellaro-levels: --levels takes a number from 1 to 40${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --seed -1|2||pellaro-levels: --seed takes a whole number${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --seed 99999999999999999999999|2||pellaro-levels: --seed takes a whole number${nl}$(try pellaro-levels)"
    "pellaro-levels|--levels 3 pack|2||pellaro-levels: --levels, --seed, --from and --to go with --generate${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --profile nobody|2||pellaro-levels: unknown profile 'nobody': newcomer, typical, skilled or all${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --profile all|2||pellaro-levels: --generate makes a set for one profile${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --from hard --to gentle|2||pellaro-levels: --from must be easier than --to${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --from 1 --to 1|2||pellaro-levels: --from must be easier than --to${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --to nan|2||pellaro-levels: a difficulty is a figure from 0.01 to 50 or a word: gentle, fair, hard, very-hard, brutal${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --from 0|2||pellaro-levels: a difficulty is a figure from 0.01 to 50 or a word: gentle, fair, hard, very-hard, brutal${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out pack|2||pellaro-levels: --generate takes no operand; of the other options only --levels, --profile, --seed, --from, --to and --force go with it${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --table|2||pellaro-levels: --generate takes no operand; of the other options only --levels, --profile, --seed, --from, --to and --force go with it${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate out --pack pack|2||pellaro-levels: --replay, --install, --uninstall, --pack and --generate go alone${nl}$(try pellaro-levels)"
    "pellaro-levels|--generate levels|1||pellaro-levels: 'levels' is not empty, and it has no set.txt written by --generate: choose another directory"
    "pellaro-edit|--he|0|Usage: pellaro-edit [OPTION]... [DIRECTORY]|"
    "pellaro-edit|--version=2|2||pellaro-edit: option '--version' doesn't allow an argument${nl}$(try pellaro-edit)"
    # No display, and no video driver chosen: a word, not a terminal full of ASCII art.
    "pellaro|./pack|1||pellaro: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
    "pellaro-edit|pack|1||pellaro-edit: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
)

for case in "${cases[@]}"; do
    # The expected standard error may take two lines.
    IFS='|' read -r -d '' program arguments code out err <<<"$case" || true
    err=${err%$'\n'}
    status=0
    # shellcheck disable=SC2086 # the arguments are split on purpose
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
        "$work/prefix/bin/$program" $arguments) >"$work/stdout" 2>"$work/stderr" || status=$?
    problem=
    if [ "$status" -ne "$code" ]; then
        problem="exit code $status, not $code"
    elif [ "$(head -n 1 "$work/stdout")" != "$out" ]; then
        problem="stdout begins '$(head -n 1 "$work/stdout")', not '$out'"
    elif [ "$(cat "$work/stderr")" != "$err" ]; then
        problem="stderr is '$(cat "$work/stderr")', not '$err'"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL: $program $arguments: $problem" >&2
        failures=$((failures + 1))
    fi
done

# Each profile's notes are named, a note per profile, and the figures are
# the same each time: the model's chances come from fixed seeds.
profiles=$(cd "$work" && "$work/prefix/bin/pellaro-levels" --profile=all pack)
[ "$(grep -c '^pack/level1.txt:1: note: \(newcomer\|typical\|skilled\): difficulty' <<<"$profiles")" -eq 3 ] &&
    grep -q '; [a-z ]*: a newcomer finishes it [0-9]* % of the time with three lives; .*: a typical player .*: a skilled player finishes it' <<<"$profiles" ||
    { echo "FAIL: --profile=all: $profiles" >&2; failures=$((failures + 1)); }
again=$(cd "$work" && "$work/prefix/bin/pellaro-levels" --profile=all pack)
[ "$again" = "$profiles" ] || { echo "FAIL: --profile=all differs between runs" >&2; failures=$((failures + 1)); }

# A generated set: written whole, with no progress line when standard error
# is no terminal; the checker finds nothing wrong with it; it is refused a
# second time without --force, replaced with it; and it installs.
generated() { (cd "$work" && "$work/prefix/bin/pellaro-levels" --generate made --levels 3 "$@"); }
status=0
generated --seed 4 >"$work/stdout" 2>"$work/stderr" || status=$?
[ "$status" -eq 0 ] && [ ! -s "$work/stderr" ] &&
    grep -q '^pellaro-levels: wrote 3 levels to made in ' "$work/stdout" &&
    [ "$(cd "$work/made" && ls)" = "$(printf 'level1.txt\nlevel2.txt\nlevel3.txt\nset.txt')" ] ||
    { echo "FAIL: --generate: $status, $(cat "$work/stdout" "$work/stderr")" >&2; failures=$((failures + 1)); }
first=$(cat "$work/made/level1.txt")
(cd "$work" && "$work/prefix/bin/pellaro-levels" made) >"$work/stdout" || true
grep -qx 'pellaro-levels: 3 level files, 0 errors, 0 warnings, [0-9]* notes' "$work/stdout" ||
    { echo "FAIL: the checker on a generated set: $(cat "$work/stdout")" >&2; failures=$((failures + 1)); }
status=0
generated --seed 5 >/dev/null 2>"$work/stderr" || status=$?
[ "$status" -eq 1 ] && grep -q "holds a set made by --generate already: --force replaces it" "$work/stderr" &&
    [ "$(cat "$work/made/level1.txt")" = "$first" ] ||
    { echo "FAIL: --generate over a set without --force: $status" >&2; failures=$((failures + 1)); }
generated --seed 5 --force >/dev/null 2>&1 && [ "$(cat "$work/made/level1.txt")" != "$first" ] &&
    grep -qx 'generator: pellaro-levels --generate --profile typical --seed 5 --from 0.30 --to 3.00' "$work/made/set.txt" ||
    { echo "FAIL: --generate --force did not replace the set" >&2; failures=$((failures + 1)); }
XDG_DATA_HOME=$work/data "$work/prefix/bin/pellaro-levels" --install "$work/made" >"$work/stdout" 2>&1 &&
    grep -q "installed 'made'" "$work/stdout" ||
    { echo "FAIL: a generated set does not install: $(cat "$work/stdout")" >&2; failures=$((failures + 1)); }

# Latin-1 titles reach a UTF-8 terminal in UTF-8, and the level file stays as it is.
mkdir "$work/latin"
printf 'Caf\xe9 cr\xe8me\n1\n1111111111111\n0\n' >"$work/latin/level1.txt"
title=$(cd "$work" && LC_ALL=C.UTF-8 "$work/prefix/bin/pellaro-levels" --table latin | awk -F'\t' 'NR == 2 { print $3 }')
[ "$title" = "Café crème" ] || { echo "FAIL: --table title '$title'" >&2; failures=$((failures + 1)); }
[ "$(head -c 4 "$work/latin/level1.txt" | od -An -tx1 | tr -d ' ')" = 436166e9 ] ||
    { echo "FAIL: the level file changed" >&2; failures=$((failures + 1)); }
# A directory without level1.txt: the game would not start, and no chance is made up.
mkdir "$work/nofirst"
printf 'Two\n1\n1111111111111\n0\n' >"$work/nofirst/level2.txt"
(cd "$work" && "$work/prefix/bin/pellaro-levels" nofirst) >"$work/stdout" 2>&1 || true
grep -qx 'pellaro-levels: nofirst: the game does not start without level1.txt' "$work/stdout" &&
    ! grep -q '% of the time' "$work/stdout" ||
    { echo "FAIL: no level1.txt: $(cat "$work/stdout")" >&2; failures=$((failures + 1)); }

# A display where no X server runs: said with SDL's reason once the retries
# for a busy display (about two seconds) are over, not drawn on the terminal
# in ASCII art. Ten seconds leave room for a busy machine and still tell that
# from a program that waits until it is killed.
for program in pellaro pellaro-edit; do
    start=$(date +%s%N)
    status=0
    (cd "$work" && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:139 timeout 20 \
        "$work/prefix/bin/$program" ./pack) >"$work/stdout" 2>"$work/stderr" || status=$?
    ms=$((($(date +%s%N) - start) / 1000000))
    if [ "$status" -ne 1 ] || ! grep -qx "$program: cannot open display ':139': ..*" "$work/stderr" ||
        [ "$(wc -l <"$work/stderr")" -ne 1 ] || [ -s "$work/stdout" ] || [ "$ms" -gt 10000 ]; then
        echo "FAIL: $program on a dead display: exit $status after $ms ms: $(cat "$work/stderr" "$work/stdout")" >&2
        failures=$((failures + 1))
    fi
done

# A replay, written whole, of the solver's game of the pack: a comment, then
# ordered "FRAME KEY" lines with a Space among them.
# --replay, not --rep, which --replace has made ambiguous.
(cd "$work" && "$work/prefix/bin/pellaro-levels" --replay=game.txt pack) >"$work/stdout" ||
    { echo "FAIL: --replay=game.txt pack: exit $?" >&2; failures=$((failures + 1)); }
grep -Eqx 'pellaro-levels: game\.txt: [0-9]+ frames, 0 min [0-9]{2} s of play through 1 level' \
    "$work/stdout" || { echo "FAIL: --replay=game.txt: $(cat "$work/stdout")" >&2; failures=$((failures + 1)); }
if ! head -n 1 "$work/game.txt" | grep -q '^# Pellaro replay' ||
    ! grep -Eqx '[0-9]+ space' "$work/game.txt" ||
    grep -v '^#' "$work/game.txt" | grep -Evxq '[0-9]+ (left|right|space|escape|release)'; then
    echo "FAIL: game.txt is not a replay: $(cat "$work/game.txt")" >&2
    failures=$((failures + 1))
fi
grep -v '^#' "$work/game.txt" | cut -d ' ' -f 1 | sort -c -n ||
    { echo "FAIL: game.txt is out of order" >&2; failures=$((failures + 1)); }
[ ! -e "$work/game.txt.tmp" ] ||
    { echo "FAIL: the replay's temporary file is left" >&2; failures=$((failures + 1)); }

# The help ends with the options; the version names the licence.
grep -q -- '--version  output version information and exit' <("$work/prefix/bin/pellaro" --help) ||
    { echo "FAIL: pellaro --help lists no --version" >&2; failures=$((failures + 1)); }
grep -qx 'License MIT: <https://opensource.org/license/mit>.' \
    <("$work/prefix/bin/pellaro-levels" --version) ||
    { echo "FAIL: pellaro-levels --version names no licence" >&2; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "command lines passed"
