#!/usr/bin/env bash
# Runs the test suite, the real-window test included, against sdl12-compat
# (the SDL 1.2 API over SDL2) instead of classic SDL 1.2, without replacing the
# system's SDL: the package is unpacked into build-compat/ and put first on
# LD_LIBRARY_PATH. Uses the plain build in build/ that tools/test.sh makes.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

ensure_packages "${SUITE_PACKAGES[@]}"

# On Debian 13 the system's SDL 1.2 is sdl12-compat already, and the main run was this one.
if [ "$(dpkg-query -W -f='${source:Package}' libsdl1.2debian 2>/dev/null)" = sdl12-compat ]; then
    echo "this system's SDL 1.2 is sdl12-compat" \
        "$(dpkg-query -W -f='${Version}' libsdl1.2debian): the suite ran against it"
    exit 0
fi

library=$(sdl12_compat_library)
if [ ! -x build/tests/pellaro_tests ]; then
    cmake -S . -B build >/dev/null
    cmake --build build -j"$(nproc)"
fi

export LD_LIBRARY_PATH="$library${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export PELLARO_SDL12_COMPAT=1
# Its flip goes through SDL2's renderer and costs ten times as much: a shorter
# soak says as much about behaviour there.
export PELLARO_SOAK_FRAMES=${PELLARO_SOAK_FRAMES:-20000}
ldd build/tests/pellaro_tests | grep "$library/libSDL-1.2.so.0" >/dev/null ||
    { echo "the tests would not load sdl12-compat" >&2; exit 1; }
echo "SDL 1.2 from $library ($(basename "$(readlink -f "$library/libSDL-1.2.so.0")"))"
ctest --test-dir build --output-on-failure -j"$(nproc)"
