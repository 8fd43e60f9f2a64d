#!/usr/bin/env bash
# What software centres and man read: the installed desktop entry passes
# desktop-file-validate, the AppStream metainfo passes appstreamcli without an
# error or a warning, and appstream-util's strict mode with only what
# tests/appstream_strict.sh explains, and launches that desktop entry, and the
# manual pages render without a warning from groff or mandoc.
#
#     tests/metadata_test.sh BUILD-DIR
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$1" --prefix "$work/prefix" >/dev/null
share=$work/prefix/share
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

metainfo=$(ls "$share"/metainfo/*.metainfo.xml)
id=$(basename "$metainfo" .metainfo.xml)
desktop=$share/applications/$id.desktop
[ -f "$desktop" ] || fail "no desktop entry named after the AppStream id: $id.desktop"
desktop-file-validate "$desktop" >"$work/out" 2>&1 && [ ! -s "$work/out" ] ||
    fail "desktop-file-validate: $(cat "$work/out")"
# The project has no web address yet, and invents none: AppStream 1.0 warns of
# the missing homepage, and that warning alone is expected until there is one.
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/out" 2>&1 ||
    grep -qx 'W: [^ ]*: url-homepage-missing' "$work/out" || fail "appstreamcli: $(cat "$work/out")"
grep -E '^(E|W):' "$work/out" | grep -v ': url-homepage-missing$' && fail "appstreamcli warns"
bash "$(dirname "$0")/appstream_strict.sh" "$metainfo" >/dev/null || fail "appstream-util, strict"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
# "Continue", then one desktop action per installed level set, in the sets'
# order, each starting the launcher with the set's name.
names=()
titles=()
for ((n = 1; ; n++)); do
    [ -f "$share/pellaro/sets/$n/set.txt" ] || break
    names+=("$(sed -n 's/^name: //p' "$share/pellaro/sets/$n/set.txt")")
    titles+=("$(sed -n 's/^title: //p' "$share/pellaro/sets/$n/set.txt")")
done
[ ${#names[@]} -ge 4 ] || fail "${#names[@]} level sets installed"
actions=continue\;$(printf '%s;' "${names[@]}")
[ "$(sed -n 's/^Actions=//p' "$desktop")" = "$actions" ] ||
    fail "desktop actions '$(sed -n 's/^Actions=//p' "$desktop")', not '$actions'"
action() { sed -n "/^\[Desktop Action $name\]/,/^\[/s/^$1=//p" "$desktop"; }
name=continue
[ "$(action Exec)" = "pellaro --continue" ] && [ "$(action Name)" = Continue ] ||
    fail "the desktop action continue: '$(action Name)', '$(action Exec)'"
for i in "${!names[@]}"; do
    name=${names[i]}
    [ "$(action Exec)" = "pellaro $name" ] || fail "the desktop action $name does not start 'pellaro $name'"
    [ "$(action Name)" = "Play ${titles[i]}" ] ||
        fail "the desktop action $name is named '$(action Name)', not 'Play ${titles[i]}'"
done
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in scalable 48x48 128x128 256x256; do
    ls "$share/icons/hicolor/$size/apps/$icon".* >/dev/null 2>&1 || fail "no $size icon '$icon'"
done

for page in "$share"/man/man6/*.6; do
    groff -ww -z -man "$page" >"$work/out" 2>&1 && [ ! -s "$work/out" ] ||
        fail "groff on $(basename "$page"): $(cat "$work/out")"
    mandoc -T lint "$page" >"$work/out" 2>&1 || true
    [ ! -s "$work/out" ] || fail "mandoc on $(basename "$page"): $(cat "$work/out")"
done
[ -f "$share/man/man6/pellaro.6" ] && [ -f "$share/man/man6/pellaro-levels.6" ] ||
    fail "a manual page is missing"
# They name the directories of the prefix they were installed to.
grep -qF "$share/pellaro" "$share/man/man6/pellaro.6" ||
    fail "pellaro(6) does not name $share/pellaro: $(grep -n 'share/' "$share/man/man6/pellaro.6")"
grep -qF "$work/prefix/libexec/pellaro/pellaro" "$share/man/man6/pellaro.6" ||
    fail "pellaro(6) does not name the game in $work/prefix/libexec"

[ "$failures" -eq 0 ] || exit 1
echo "metadata passed"
