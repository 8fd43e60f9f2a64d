#!/usr/bin/env bash
# tools/play.sh's own part, in a scratch copy of it with a stand-in cmake
# whose "build" makes a launcher that reports how it was started: the display
# is checked before any build, with the way to get one; what needs no window
# goes ahead without one; the build's output is shown; the launcher gets the
# arguments as given and runs where play.sh was run. The real build and the
# home's window are tests/play_root_test.sh's.
#
#     bash tests/play_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: play_test.sh SOURCE-DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

tree=$work/tree
mkdir -p "$tree/tools" "$work/bin" "$work/elsewhere"
cp "$source_dir/tools/play.sh" "$tree/tools/"
# The package step is the real one's, with every package taken as present.
cat >"$tree/tools/packages.sh" <<'EOF'
ensure_packages() { :; }
BUILD_PACKAGES=()
EOF
# cmake: configuring records itself; building prints progress as make does
# and leaves a launcher that prints its working directory and arguments.
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$PLAY_TEST_LOG"
if [ "$1" = --build ]; then
    mkdir -p "$2/launcher"
    printf '#!/usr/bin/env bash\necho "in $PWD"\nprintf "[%%s]\\n" "$@"\n' >"$2/launcher/pellaro"
    chmod +x "$2/launcher/pellaro"
    echo "[100%] Built target pellaro-launcher"
else
    mkdir -p "$4"
fi
EOF
chmod +x "$work/bin/cmake"
export PATH=$work/bin:$PATH PLAY_TEST_LOG=$work/cmake.log

# play.sh run from $work/elsewhere, with no display unless one is given.
play() {
    (cd "$work/elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@" \
        bash "$tree/tools/play.sh" "${args[@]}") >"$work/out" 2>"$work/err" && status=0 || status=$?
}

# Without a display: refused before anything is built, saying how to get one.
args=()
rm -f "$PLAY_TEST_LOG"
play
[ "$status" -eq 1 ] || fail "no display: exit $status, not 1"
grep -q "no display" "$work/err" && grep -q "xvfb-run .*bash tools/play.sh" "$work/err" ||
    fail "no display: the way to get one is not said: $(cat "$work/err")"
[ ! -e "$PLAY_TEST_LOG" ] || fail "no display: cmake ran: $(cat "$PLAY_TEST_LOG")"

# With one: built with its output shown, then the launcher with the arguments
# as given, one by one, started where play.sh was run.
while IFS='|' read -r environment line; do
    read -r -a args <<<"$line"
    rm -f "$PLAY_TEST_LOG"
    # shellcheck disable=SC2086
    play $environment
    expected=$(printf 'in %s\n' "$work/elsewhere"; printf '[%s]\n' "${args[@]}")
    [ "$status" -eq 0 ] || fail "$line: exit $status: $(cat "$work/err")"
    [ "$(cat "$work/out")" = "$expected" ] || fail "$line: the launcher got: $(cat "$work/out")"
    grep -qF "[100%] Built target pellaro-launcher" "$work/err" ||
        fail "$line: the build's progress was not shown"
    grep -q -- "--build $tree/build-game .*--target .*pellaro-launcher" "$PLAY_TEST_LOG" ||
        fail "$line: the launcher was not built: $(cat "$PLAY_TEST_LOG")"
done <<'CASES'
DISPLAY=:7|
DISPLAY=:7|classic --level 3
WAYLAND_DISPLAY=wayland-0|./mypack
SDL_VIDEODRIVER=dummy|--continue
DISPLAY=|--list
DISPLAY=|--help
DISPLAY=|--forget classic
DISPLAY=|--version
CASES

if [ "$failures" -ne 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "play.sh test passed"
