#!/usr/bin/env bash
# Checks the formatting with Debian 13's clang-format, and runs the CTest
# suite, the real-window test included, inside a fresh minimal Debian 13
# system, against the SDL 1.2 that Debian 13 ships: sdl12-compat 1.2.68 over
# SDL 2.32, with its SDL_ttf. The tree is copied in as a release tarball holds
# it and built there with Debian 13's compiler. Needs root.
#
#     bash tools/debian13-suite.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
source tools/roots.sh

[ "$(id -u)" -eq 0 ] || { echo "debian13-suite.sh: needs root, for chroot and mounts" >&2; exit 1; }
ensure_packages mmdebstrap

work=$(mktemp -d)
trap 'close_roots; rm -rf "$work"' EXIT
root=$work/root
open_root trixie "$root" "${SUITE_PACKAGES[@]}" clang-format
copy_tree_into "$root" /src/pellaro
echo "$(release_name trixie) $(cat "$root/etc/debian_version"):" \
    "$(chroot "$root" dpkg-query -W -f='${Package} ${Version}, ' libsdl1.2debian libsdl2-2.0-0 \
        libsdl-ttf2.0-0)"
# Its clang-format, a later one than Debian 12's, must agree with the host's.
in_root "$root" bash /src/pellaro/tools/format.sh
# Its SDL 1.2 is sdl12-compat, which sets no icon title, as the window test knows.
in_root "$root" PELLARO_SDL12_COMPAT=1 PELLARO_SOAK_FRAMES=20000 bash /src/pellaro/tools/suite.sh /src/pellaro/build
