#!/usr/bin/env bash
# Builds the launcher with the game it plays, the checker and the editor, and
# opens the player's home from the build tree as the installed pellaro would:
# the build's pellaro-build-tree file tells the launcher where its run
# directory, sets, checker and game lie. Progress and games are kept in the
# XDG places, as an installed game keeps them. Arguments go to the launcher:
#
#     bash tools/play.sh                      # the home
#     bash tools/play.sh classic --level 3    # a set at once, from level 3
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
build=$tree/build-game
source "$tree/tools/packages.sh"

# Said before a build of minutes that would be for nothing; what needs no
# window is let through.
needs_display=1
for argument in "$@"; do
    case $argument in
    --help | --version | --list | --forget) needs_display=0 ;;
    esac
done
if [ "$needs_display" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
    [ -z "${SDL_VIDEODRIVER:-}" ]; then
    cat >&2 <<'MSG'
play.sh: there is no display to open the game's window on (DISPLAY is not set).
On a desktop, run this from a terminal inside the session. On a machine without
one, give it a virtual display:
    apt-get install xvfb xauth && xvfb-run -s '-screen 0 800x600x24' bash tools/play.sh
MSG
    exit 1
fi

ensure_packages "${BUILD_PACKAGES[@]}"

# The build's own output is the progress; a configure that works says little.
[ -e "$build/CMakeCache.txt" ] || echo "play.sh: configuring the build in $build" >&2
mkdir -p "$build"
if ! cmake -S "$tree" -B "$build" -DBUILD_TESTING=OFF >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    echo "play.sh: configuring the build failed" >&2
    exit 1
fi
echo "play.sh: building the launcher, the game, the checker and the editor" \
    "(a first build takes a few minutes)" >&2
cmake --build "$build" -j"$(nproc)" --target stage pellaro-launcher pellaro-game pellaro-levels \
    pellaro-edit >&2

# Started from where play.sh was run, so that a pack's path given relative to
# there means what the player meant.
exec "$build/launcher/pellaro" "$@"
