#!/usr/bin/env bash
# Judges the Debian package as a maintainer and a player would, on Debian 12
# and on Debian 13, with Debian's own tools: the source package made from the
# upstream release of the tree; for each release, sbuild builds it from that
# source package in a clean system of the release, and the release's lintian
# finds no error and no warning in the source and the binary packages;
# reprotest builds it twice under varied conditions and finds the same bytes;
# autopkgtest runs the as-installed tests of debian/tests in a fresh system of
# the release (the game in a real window, every set started and proven, the
# editor, the manual pages and the metadata); piuparts installs, removes and
# purges it in another: no file left behind, none of another package changed.
# What those cannot say is checked here, in a third: the files where a player
# and the menus look for them, and the launcher playing a pack it only reads
# and recording the game. tools/deb.sh, the README's way to a package of the
# working tree, builds one on this system.
#
#     tests/deb_test.sh
#
# Needs root, for mmdebstrap, chroot and mounts; the minimal systems are made
# once and kept (tools/roots.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
source tools/roots.sh

release=bookworm
step=setup
fail() {
    echo "FAIL: package test, $(release_name "$release"), step '$step': $*" >&2
    exit 1
}
begin() {
    step=$1
    echo "== package, $(release_name "$release"): $step (at $SECONDS s)"
}

[ "$(id -u)" -eq 0 ] || fail "needs root, for chroot and mounts"
# Debian 13's sbuild brings up the build's loopback with ip, which it only
# recommends.
ensure_packages mmdebstrap sbuild uidmap iproute2 lintian dpkg-dev autopkgtest piuparts \
    "${WINDOW_TEST_PACKAGES[@]}"

work=$(mktemp -d)
xvfb=
program=
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    close_roots
    rm -rf "$work"
}
trap cleanup EXIT
version=$(dpkg-parsechangelog -S Version)
distribution=$(dpkg-parsechangelog -S Distribution)
upstream=${version%-*}
export DEBIAN_FRONTEND=noninteractive

# The upstream release and the source package, made once, on this system:
# the same source package is built for both releases.
make_source() {
    begin "source package"
    bash tools/release.sh --source >"$work/release.out" 2>&1 ||
        { cat "$work/release.out" >&2; fail "tools/release.sh --source failed"; }
    mkdir "$work/source"
    cp "dist/pellaro_$upstream.orig.tar.xz" "dist/pellaro_$version.debian.tar.xz" \
        "dist/pellaro_$version.dsc" "$work/source/"
}

# sbuild's unshare mode builds as the user who runs it, mapped into a range
# of ids that user owns: root is given one if it has none.
ensure_subordinate_ids() {
    grep -q '^root:' /etc/subuid && grep -q '^root:' /etc/subgid && return
    echo "giving root the subordinate ids 1000000-1065535, for sbuild's unshare mode"
    usermod --add-subuids 1000000-1065535 --add-subgids 1000000-1065535 root ||
        fail "usermod --add-subuids failed"
}

# sbuild builds the binary packages from the source package in a clean,
# unshared system of the release, made from a minimal root tarball, with no
# network during the build; the packages go to $work/RELEASE.
build_with_sbuild() {
    begin "sbuild $(dpkg-query -W -f='${Version}' sbuild)"
    local tarball
    tarball=$(root_tarball "$release") || fail "no $(release_name "$release") system"
    mkdir "$work/$release"
    cp "$work/source"/* "$work/$release/"
    # Only the options given here: no ~/.sbuildrc of the user running it.
    echo '1;' >"$work/sbuildrc"
    # The chroot sets the release built in; the changes name the changelog's
    # distribution, as for an upload.
    (cd "$work/$release" && SBUILD_CONFIG=$work/sbuildrc sbuild \
        --dist="$distribution" \
        --chroot-mode=unshare --chroot="$tarball" --no-run-lintian --no-run-piuparts \
        --no-run-autopkgtest --no-apt-upgrade --no-apt-distupgrade --jobs="$(nproc)" \
        "pellaro_$version.dsc") >"$work/sbuild.out" 2>&1 || {
        tail -n 40 "$work/$release/pellaro_${version}_amd64.build" >&2 2>/dev/null ||
            tail -n 40 "$work/sbuild.out" >&2
        fail "sbuild failed (its log's tail above)"
    }
    local file
    for file in deb changes buildinfo; do
        [ -f "$work/$release/pellaro_${version}_amd64.$file" ] ||
            fail "sbuild made no pellaro_${version}_amd64.$file"
    done
    grep -E '^(Build-Time|Install-Time|Status):' "$work/$release/pellaro_${version}_amd64.build" |
        paste -sd ' '
}

# Info, pedantic and experimental tags and the overrides are shown for the
# record; errors and warnings fail. Runs in the release's root, with its
# lintian. The verdict is read from the tags printed, since Debian 12's
# lintian counts overridden warnings towards --fail-on once
# --show-overrides is given; its exit status says only whether it ran.
lint() {
    local root=$1 file=$2 status=0
    in_root "$root" sh -c "cd /pkg && lintian --pedantic --display-info --display-experimental \
        --show-overrides --fail-on none $file" >"$work/lintian.log" 2>&1 || status=$?
    grep -v 'root privileges' "$work/lintian.log" || true
    [ "$status" -eq 0 ] || fail "lintian could not check $file (exit $status)"
    ! grep -qE '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings (above)"
}

# Builds the source package twice with reprotest, varying the build path,
# the time, the time zone, the locale, the umask and the environment (not
# the user, the host name, the kernel or the order of files on disk, which
# need a builder user, namespaces and FUSE that a chroot does not give), and
# compares the .deb files; diffoscope's report is printed where they differ.
reproduce() {
    local root=$1
    begin "reprotest $(in_root "$root" dpkg-query -W -f='${Version}' reprotest)"
    mkdir "$root/reproduce"
    cp "$work/source"/* "$root/reproduce/"
    in_root "$root" sh -c "cd /reproduce && reprotest \
        --vary=-user_group,-domain_host,-kernel,-fileordering \
        --min-cpus=$(nproc) pellaro_${version}.dsc -- null" >"$work/reprotest.log" 2>&1 || {
        if grep -q '^Reproduction failed' "$work/reprotest.log"; then
            sed -n '/^--- /,$p' "$work/reprotest.log" | head -n 80 >&2
            fail "the two builds differ (diffoscope's report above)"
        fi
        tail -n 30 "$work/reprotest.log" >&2
        fail "reprotest failed (above)"
    }
    sed -n '/^Reproduction successful/,/^However/p' "$work/reprotest.log" | grep -v '^==='
    # sbuild built as another user, in another path, in another system: the
    # same bytes again.
    local sum file compared=0
    while read -r sum file; do
        [ "$(sha256sum <"$work/$release/${file#./}" | cut -d' ' -f1)" = "$sum" ] ||
            fail "sbuild's ${file#./} differs from reprotest's"
        compared=$((compared + 1))
    done < <(grep -E '^[0-9a-f]{64}  \./.*\.deb$' "$work/reprotest.log")
    [ "$compared" -gt 0 ] || fail "reprotest gave no sums to compare sbuild's packages with"
    echo "sbuild's $compared packages: the same bytes"
}

# The release's lintian over the source package and sbuild's binary
# packages, and reprotest, in a system of the release with the package's
# build dependencies.
lint_and_reproduce() {
    local root=$work/$release-tools
    begin "tools"
    open_root "$release" "$root" lintian reprotest faketime diffoscope-minimal build-essential ||
        fail "no $(release_name "$release") system"
    in_root "$root" apt-get satisfy -y -qq --no-install-recommends \
        "$(build_depends)" >"$work/apt.log" 2>&1 ||
        { tail -n 30 "$work/apt.log" >&2; fail "installing the build dependencies"; }
    mkdir "$root/pkg"
    cp "$work/source"/* "$work/$release"/*.deb "$work/$release"/*.changes \
        "$work/$release"/*.buildinfo "$root/pkg/"
    begin "lintian $(in_root "$root" dpkg-query -W -f='${Version}' lintian)"
    lint "$root" "pellaro_${version}.dsc"
    lint "$root" "pellaro_${version}_amd64.changes"
    reproduce "$root"
    close_root "$root"
}

# debian/control's build dependencies, as apt-get satisfy reads them.
build_depends() {
    sed -n '/^Build-Depends:/,/^[^ ]/p' debian/control | sed '$d;s/^Build-Depends://' |
        tr -d '\n' | tr -s ' ' | sed 's/^ //;s/,$//'
}

# tools/deb.sh, the README's way to a package of the working tree, on this
# system.
build_with_deb_sh() {
    begin "tools/deb.sh"
    bash tools/deb.sh >"$work/build.out" 2>&1 ||
        { tail -n 40 "$work/build.out" >&2; fail "tools/deb.sh failed"; }
    local file
    for file in deb changes buildinfo; do
        [ -f "dist/pellaro_${version}_amd64.$file" ] || fail "no dist/pellaro_${version}_amd64.$file"
    done
}

# Starts a program in the root and waits until a window titled as the
# pattern shows the picture that the check function looks for; then Escape
# must end it cleanly.
play_in_root() {
    local root=$1 pattern=$2 check=$3
    shift 3
    chroot "$root" "$@" >"$work/out" 2>&1 &
    program=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "$pattern" | head -n 1) ||
        fail "$*: no window: $(cat "$work/out")"
    wait_for "$check"
    xdotool windowfocus --sync "$window"
    xdotool key Escape
    wait "$program" || fail "$*: no clean exit: $(cat "$work/out")"
    program=
}

# The as-installed tests of debian/tests, run by autopkgtest with its chroot
# backend in a fresh system of the release, on the package built for it.
run_autopkgtest() {
    local root=$work/$release-autopkgtest
    begin "autopkgtest $(dpkg-query -W -f='${Version}' autopkgtest)"
    open_root "$release" "$root" || fail "no $(release_name "$release") system"
    local status=0
    autopkgtest --no-built-binaries "$work/$release/pellaro_${version}_amd64.deb" \
        "$work/$release/pellaro_${version}.dsc" -- chroot "$root" >"$work/autopkgtest.log" 2>&1 ||
        status=$?
    sed -n '/@@@@@@@@@@@@@@@@@@@@ summary/,/^autopkgtest \[.*\]: Binaries/p' "$work/autopkgtest.log" |
        sed '1d;$d'
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$work/autopkgtest.log" >&2
        fail "autopkgtest exited with $status: $(grep -E ' (FAIL|SKIP)' "$work/autopkgtest.log" |
            tail -n 5 | tr -s ' ' | paste -sd ';')"
    fi
    close_root "$root"
}

# Install, upgrade to itself, remove and purge in a fresh system of the
# release, by piuparts: no file left behind, none of another package
# changed, the maintainer scripts clean.
run_piuparts() {
    begin "piuparts $(dpkg-query -W -f='${Version}' piuparts)"
    local pristine=$work/$release-pristine
    unpack_root "$release" "$pristine" || fail "no $(release_name "$release") system"
    # Debian 13's debconf leaves a scratch directory of its own at any
    # apt-get run, which Debian 12's piuparts does not know to pass over.
    piuparts --distribution="$release" --existing-chroot="$pristine" \
        --ignore=/var/cache/debconf/tmp.ci/ \
        "$work/$release/pellaro_${version}_amd64.deb" >"$work/piuparts.log" 2>&1 || {
        tail -n 60 "$work/piuparts.log" >&2
        fail "piuparts: $(grep -E 'ERROR|FAIL' "$work/piuparts.log" | tail -n 3 | paste -sd ';')"
    }
    grep -E 'INFO: (PASS|Package purged and removed)' "$work/piuparts.log" | sed 's/^ *[0-9.ms]* //'
    rm -rf "$pristine"
}

# Installs the package built for the release into a fresh system of it,
# plays it there, checks its levels and purges it.
install_and_play() {
    local root=$work/$release-root
    local deb=$work/$release/pellaro_${version}_amd64.deb
    begin "fresh system"
    open_root "$release" "$root" || fail "no $(release_name "$release") system"
    begin "dependencies"
    chroot "$root" apt-get update -qq >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; fail "apt-get update"; }
    chroot "$root" apt-get satisfy -y -qq --no-install-recommends "$(dpkg-deb -f "$deb" Depends)" \
        >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; fail "apt-get satisfy"; }

    begin "install"
    echo "installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB"
    cp "$deb" "$root/tmp/pellaro.deb"
    chroot "$root" apt-get install -y -qq --no-install-recommends /tmp/pellaro.deb \
        >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; fail "apt-get install"; }
    chroot "$root" dpkg-query -L pellaro >"$work/files" || fail "dpkg-query -L pellaro"
    local path size
    for path in /usr/games/pellaro /usr/games/pellaro-levels /usr/games/pellaro-edit \
        /usr/libexec/pellaro/pellaro; do
        chroot "$root" test -x "$path" || fail "$path is not there or not executable"
    done
    [ -L "$root/usr/share/games/pellaro/VeraMono.ttf" ] || fail "VeraMono.ttf is not a symbolic link"
    chroot "$root" test -f /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf ||
        fail "no DejaVu Sans Mono"
    [ "$(chroot "$root" readlink -f /usr/share/games/pellaro/VeraMono.ttf)" = \
        /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf ] || fail "VeraMono.ttf links elsewhere"
    for size in 48x48 128x128 256x256; do
        grep -qx "/usr/share/icons/hicolor/$size/apps/pellaro.png" "$work/files" ||
            fail "no $size icon"
    done
    chroot "$root" /usr/games/pellaro --version | head -n 1 |
        grep -qx "pellaro (Pellaro) ${version%-*}" || fail "pellaro --version"
    local sdl
    sdl=$(chroot "$root" dpkg-query -W -f='${source:Package} ${Version}' libsdl1.2debian)
    echo "SDL 1.2 there: $sdl"

    begin "a pack played"
    start_xvfb "$work" || fail "no X display"
    xvfb=$XVFB_PID
    # The launcher plays a pack from a directory it only reads; without the
    # home, so that the game's Escape ends it.
    mkdir "$root/tmp/pack"
    printf 'Pack level\n1\n0000001\n0\n' >"$root/tmp/pack/level1.txt"
    pack_shown() { shot pack && ! is_black pack 320 24 && is_black pack 80 24; }
    XDG_STATE_HOME=/tmp/pellaro-state play_in_root "$root" '^Pellaro v1\.0a - by Fendral$' \
        pack_shown /usr/games/pellaro --no-home /tmp/pack
    [ "$(grep -v "^pellaro: " "$work/out" | tail -n 1)" = "Exited cleanly" ] ||
        fail "the pack's last line: $(grep -v "^pellaro: " "$work/out" | tail -n 1)"
    # The game was recorded, and its ending learned and kept.
    grep -qx "pellaro: pack: ended on level 1 of 1, score 0" "$work/out" ||
        fail "the pack's summary: $(tail -n 1 "$work/out")"
    grep -q "^set	dir:/tmp/pack	1	1	" "$root/tmp/pellaro-state/pellaro/progress" ||
        fail "no progress kept for the pack: $(cat "$root/tmp/pellaro-state/pellaro/progress")"
    [ "$(LC_ALL=C ls "$root/tmp")" = "pack
pellaro-state
pellaro.deb" ] || fail "left in /tmp: $(ls "$root/tmp")"
    rm -r "$root/tmp/pack" "$root/tmp/pellaro-state"
    kill "$xvfb"
    xvfb=

    close_root "$root"
}

source tools/xvfb.sh
source tests/window_helpers.sh
export SDL_VIDEODRIVER=x11

# This system's release first, then the other.
host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case $host in
bookworm) other=trixie ;;
trixie) other=bookworm ;;
*) fail "this system is '$host'; the package test runs on Debian 12 or 13" ;;
esac
release=$host
make_source
ensure_subordinate_ids
for release in "$host" "$other"; do
    build_with_sbuild
    lint_and_reproduce
    run_autopkgtest
    run_piuparts
    install_and_play
    echo "$(release_name "$release") passed at $SECONDS s"
done
release=$host
build_with_deb_sh
echo "package test passed in $SECONDS s"
