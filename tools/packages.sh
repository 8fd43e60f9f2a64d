# Installs the Debian packages named in the arguments that are not installed yet.
# Sourced by the run and test scripts; as a non-root user it asks sudo.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep 'ok installed' >/dev/null ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing ${missing[*]}" >&2
    # Another apt at work (a user's, or a root being built) is waited for,
    # not failed on.
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}" >&2
}

BUILD_PACKAGES=(g++ make cmake pkg-config libsdl1.2-dev libsdl-ttf2.0-dev fonts-dejavu-core)

# What the real-window test drives the game with.
WINDOW_TEST_PACKAGES=(xvfb xauth xdotool x11-utils imagemagick)

# What checks the desktop entry, the AppStream metadata and the manual pages.
METADATA_TEST_PACKAGES=(desktop-file-utils appstream appstream-util groff-base mandoc)

# What the CTest suite needs besides the build: GoogleTest, valgrind, the
# real-window and metadata tests' tools, and FreeType for the Windows build's
# text layer, compared there with SDL_ttf.
SUITE_PACKAGES=("${BUILD_PACKAGES[@]}" "${WINDOW_TEST_PACKAGES[@]}" "${METADATA_TEST_PACKAGES[@]}"
    libgtest-dev valgrind dpkg-dev xz-utils libfreetype-dev)

# Prints the directory of Debian's sdl12-compat (the SDL 1.2 API over SDL2),
# unpacked into build-compat/ once, to be put first on LD_LIBRARY_PATH without
# replacing the system's SDL; SDL2 itself installs beside SDL 1.2.
sdl12_compat_library() {
    local compat=$PWD/build-compat
    ensure_packages libsdl2-2.0-0
    if ! ls "$compat"/root/usr/lib/*/sdl12-compat/libSDL-1.2.so.0 >/dev/null 2>&1; then
        rm -rf "$compat"
        mkdir -p "$compat"
        (cd "$compat" && { apt-get download libsdl1.2-compat 2>/dev/null ||
            { apt-get update -qq && apt-get download libsdl1.2-compat; }; }) >&2
        dpkg -x "$compat"/libsdl1.2-compat_*.deb "$compat/root"
    fi
    dirname "$(ls "$compat"/root/usr/lib/*/sdl12-compat/libSDL-1.2.so.0)"
}

# What tools/windows.sh builds the Windows zip with: MinGW-w64, and the host's
# gcc and libc6-dev for a tool that FreeType's build runs on the build
# machine; dpkg-source for Debian's sources, zip, and the keyring that signs
# the archive's sources.
WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix gcc libc6-dev cmake make
    dpkg-dev xz-utils zip debian-archive-keyring fonts-dejavu-core googletest)

# What tests/windows_test.sh plays the zip with: Wine on Xvfb.
WINDOWS_TEST_PACKAGES=("${WINDOWS_BUILD_PACKAGES[@]}" "${WINDOW_TEST_PACKAGES[@]}" wine wine64 unzip)
