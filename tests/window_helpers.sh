# Helpers for the tests that drive a real window on Xvfb; sourced by them.
# They expect $work (a scratch directory) and a fail function.

# Retries a check until it holds, for up to about ten seconds, or thirty for a
# sanitized build, which starts and draws slower and, in the home's test,
# stages and starts a sanitized game each time.
wait_for() {
    local tries=200
    [ -z "${ASAN_OPTIONS:-}" ] || tries=600
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "gave up waiting for: $*"
        sleep 0.05
    done
}

# Takes a screenshot of $window as $work/NAME.png. import can wait for ever
# on a window destroyed while it reads it, so a try is bounded.
shot() { timeout -k 1 5 import -window "$window" "$work/$1.png"; }

# "r,g,b" of one pixel of a screenshot.
pixel() {
    convert "$work/$1.png" -format \
        "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" \
        info:
}

is_black() { [ "$(pixel "$1" "$2" "$3")" = "0,0,0" ]; }

# The window's title.
title_of() { xprop -id "$1" WM_NAME | sed -n 's/^WM_NAME([A-Z_]*) = "\(.*\)"$/\1/p'; }

# Waits for the child $1 to end, as long as wait_for waits, and kills it then
# (a failure); its exit status is left in $status.
await_exit() {
    local tries=200 state
    [ -z "${ASAN_OPTIONS:-}" ] || tries=600
    while state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) && [ -n "$state" ] &&
        [ "$state" != Z ]; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            kill -KILL "$1"
            fail "gave up waiting for process $1 to end: killed it"
            break
        fi
        sleep 0.05
    done
    status=0
    wait "$1" || status=$?
}
