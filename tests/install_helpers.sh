# Sourced by the tests of the installed pellaro-levels: the build installed
# into a scratch prefix, with a home, XDG places and a $TMPDIR of its own.
#
#     source tests/install_helpers.sh BUILD-DIR

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$1" --prefix "$work/prefix" >/dev/null
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state SDL_VIDEODRIVER=dummy TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR"
levels=$work/prefix/bin/pellaro-levels
sets=$XDG_DATA_HOME/pellaro/sets
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Runs pellaro-levels in $work, with a time limit (a FIFO once hung it),
# expecting an exit code and a line in its output.
expect() {
    local code=$1 line=$2 status=0
    shift 2
    (cd "$work" && timeout 120 "$levels" "$@") >"$work/out" 2>&1 || status=$?
    [ "$status" -eq "$code" ] || fail "pellaro-levels $*: exit code $status, not $code: $(cat "$work/out")"
    grep -qF -- "$line" "$work/out" || fail "pellaro-levels $*: no '$line' in: $(cat "$work/out")"
}
