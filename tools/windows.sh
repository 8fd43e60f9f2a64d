#!/usr/bin/env bash
# Builds the game for 64-bit Windows and packs it as dist/pellaro-1.0-windows.zip:
# Debian's sources of classic SDL 1.2.15 (Debian 12's libsdl1.2, on either
# release) and of FreeType, fetched with apt-get source, cross-built with
# MinGW-w64, and the game's own code over them with the text layer in
# windows/. Sources and builds are kept in build-windows/, so a second run
# only rebuilds what changed. With --tests it also cross-builds the game's
# in-process tests as build-windows/game/pellaro_tests.exe, to run under Wine.
#
#     bash tools/windows.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

tests=0
case ${1:-} in
--tests) tests=1 ;;
"") ;;
*)
    echo "usage: bash tools/windows.sh [--tests]" >&2
    exit 2
    ;;
esac

fail() {
    echo "windows.sh: $*" >&2
    exit 1
}

ensure_packages "${WINDOWS_BUILD_PACKAGES[@]}"
host=x86_64-w64-mingw32
command -v "$host-g++-posix" >/dev/null || fail "no $host-g++-posix after installing g++-mingw-w64-x86-64-posix"

top=$PWD
work=$top/build-windows
mkdir -p "$work"

# ---------------------------------------------------------------- sources

# apt-get runs here with source lines of its own and lists of its own in
# build-windows/apt, so that the machine's sources need no deb-src line and
# are left as they are. The lines name the archive the machine already uses
# (Debian's own where it names none). Both libraries are Debian 12's on any
# release: classic SDL 1.2 is there alone, and FreeType from the same release
# makes the same zip on Debian 12 and 13.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || fail "cannot tell this system's Debian release from /etc/os-release"
repository() { # URI of the archive that serves SUITE, from the machine's sources
    apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
        awk -v suite="$1" '$2 == suite { print $1; exit }'
}
archive=$(repository "$codename")
archive=${archive:-http://deb.debian.org/debian/}
security=$(repository "$codename-security")
security=${security:-http://deb.debian.org/debian-security/}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || fail "no $keyring: install debian-archive-keyring"

apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
{
    echo "deb-src [signed-by=$keyring] $archive bookworm main"
    echo "deb-src [signed-by=$keyring] $security bookworm-security main"
} >"$apt_dir/sources.list.new"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "DPkg::Lock::Timeout=600")
# As root apt would hand the downloads to its user _apt, who cannot write here.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)

# The source lists are fetched once, and again when the lines change.
if ! cmp -s "$apt_dir/sources.list.new" "$apt_dir/sources.list" ||
    [ -z "$(ls "$apt_dir/lists" | grep -v -e '^partial$' -e '^lock$')" ]; then
    mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
    echo "Fetching the archive's source lists" >&2
    apt-get "${apt_options[@]}" update -qq >"$apt_dir/update.log" 2>&1 ||
        fail "apt-get update of the source lists failed: $(tail -n 5 "$apt_dir/update.log")"
else
    rm -f "$apt_dir/sources.list.new"
fi

# fetch PACKAGE[=VERSION] DIR-PATTERN: the unpacked source in build-windows/src,
# fetched once. Unpacked in a scratch directory first, so that a failed fetch
# leaves nothing that a later run would take for a source.
fetch() {
    local package=$1 pattern=$2 found
    found=$(ls -d "$work"/src/$pattern 2>/dev/null | head -n 1)
    if [ -z "$found" ]; then
        echo "Fetching the source of $package" >&2
        rm -rf "$work/src.new"
        mkdir -p "$work/src.new" "$work/src"
        if ! (cd "$work/src.new" && apt-get "${apt_options[@]}" source -qq "$package") \
            >"$work/fetch.log" 2>&1; then
            fail "cannot fetch the source of $package: $(grep -v '^$' "$work/fetch.log" | tail -n 5)"
        fi
        found=$(ls -d "$work"/src.new/$pattern 2>/dev/null | head -n 1)
        [ -n "$found" ] || fail "the source of $package unpacked to no $pattern"
        mv "$work"/src.new/* "$work/src/"
        rm -rf "$work/src.new"
        found=$(ls -d "$work"/src/$pattern | head -n 1)
    fi
    echo "$found"
}
sdl_source=$(fetch libsdl1.2=1.2.15+dfsg2-8 'libsdl1.2-1.2.15*/')
freetype_source=$(fetch freetype 'freetype-[0-9]*/')

# ---------------------------------------------------------------- libraries

# Each library is built out of its source tree and installed into a prefix of
# its own; a stamp says the install finished.
export CC=$host-gcc-posix CXX=$host-g++-posix
build_library() { # NAME SOURCE CONFIGURE-OPTIONS...
    local name=$1 source=$2
    shift 2
    local prefix=$work/$name
    [ -f "$prefix/.built" ] && return 0
    echo "Building $name for Windows" >&2
    rm -rf "$work/$name-build" "$prefix"
    mkdir -p "$work/$name-build"
    (cd "$work/$name-build" && "$source/configure" --host=$host --prefix="$prefix" "$@" &&
        make -j2 && make install) >"$work/$name-build.log" 2>&1 ||
        fail "building $name failed; the end of $work/$name-build.log:
$(tail -n 20 "$work/$name-build.log")"
    touch "$prefix/.built"
}
# SDL as SDL.dll, as the player gets it, and libSDLmain.a, whose WinMain
# calls the game's SDL_main and sends its output to stdout.txt.
# GCC 14 (Debian 13's MinGW) makes errors of what SDL 1.2.15's C was written
# with; they stay warnings, as GCC 12 has them.
build_library sdl "$sdl_source" --enable-shared --disable-static --disable-audio \
    --disable-cdrom --disable-joystick "CFLAGS=-O2 -Wno-error=implicit-function-declaration \
-Wno-error=incompatible-pointer-types -Wno-error=int-conversion"
# FreeType linked in, reading TrueType alone: no zlib, bzip2, PNG, HarfBuzz or Brotli.
build_library freetype "$freetype_source" --disable-shared --enable-static \
    --without-zlib --without-bzip2 --without-png --without-harfbuzz --without-brotli

# ---------------------------------------------------------------- the game

font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
[ -r "$font" ] || fail "no $font: install fonts-dejavu-core"
cmake -S windows -B "$work/game" -DCMAKE_TOOLCHAIN_FILE="$top/windows/mingw.cmake" \
    -DPELLARO_FONT="$font" \
    -DCMAKE_BUILD_TYPE=Release -DPELLARO_SDL_PREFIX="$work/sdl" \
    -DPELLARO_FREETYPE_PREFIX="$work/freetype" -DPELLARO_TESTS=$tests \
    -DGOOGLETEST_SOURCE=/usr/src/googletest >/dev/null
targets=(pellaro)
[ "$tests" -eq 0 ] || targets+=(pellaro_tests)
cmake --build "$work/game" -j2 --target "${targets[@]}"
# The tests find SDL.dll beside them, as the game does.
[ "$tests" -eq 0 ] || cp "$work/sdl/bin/SDL.dll" "$work/game/"

# ---------------------------------------------------------------- the zip

stage=$work/stage
rm -rf "$stage"
root=$stage/Pellaro
mkdir -p "$root/licences"
# Stamped, as the release tarball is, with the date of debian/changelog's
# last entry: the zip's entries, and the headers that strip writes anew,
# carry no time of the build.
stamp=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l debian/changelog -S Timestamp)}
# The player needs no debugging symbols.
mkdir -p "$stage/bin"
SOURCE_DATE_EPOCH=$stamp $host-strip -o "$stage/bin/pellaro.exe" "$work/game/pellaro.exe"
SOURCE_DATE_EPOCH=$stamp $host-strip -o "$stage/bin/SDL.dll" "$work/sdl/bin/SDL.dll"
runtime=("$stage/bin/pellaro.exe" "$stage/bin/SDL.dll" data/*.bmp)
# A folder per set, each the game's working directory for that set.
for set in data/sets/*/; do
    name=$(sed -n 's/^title: *//p' "$set/set.txt" | tr -d '\r')
    [ -n "$name" ] || fail "$set/set.txt has no title"
    folder=$root/"$(basename "$set") $name"
    mkdir -p "$folder"
    cp "${runtime[@]}" "$set"level*.txt "$folder/"
    cp "$font" "$folder/VeraMono.ttf"
done
cp windows/README.txt "$root/README.txt"
cp LICENSE "$root/licences/Pellaro.txt"
cp "$sdl_source/COPYING" "$root/licences/SDL.txt"
cp "$freetype_source/docs/FTL.TXT" "$root/licences/FreeType.txt"
cp /usr/share/doc/fonts-dejavu-core/copyright "$root/licences/DejaVu.txt"
# Windows reads these text files with CR LF line ends.
for text in "$root/README.txt" "$root"/licences/*.txt; do
    sed -i 's/\r$//; s/$/\r/' "$text"
done
rm -r "$stage/bin"
mkdir -p dist
rm -f dist/pellaro-1.0-windows.zip.new
find "$stage" -exec touch -h -d "@$stamp" {} +
(cd "$stage" && find Pellaro | LC_ALL=C sort | zip -X -q -@ "$top/dist/pellaro-1.0-windows.zip.new")
mv dist/pellaro-1.0-windows.zip.new dist/pellaro-1.0-windows.zip
echo "dist/pellaro-1.0-windows.zip"
