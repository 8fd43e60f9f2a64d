#!/usr/bin/env bash
# The whole test suite: the formatting; the game and its tests built
# warning-free and run (a real-window test and a complete game under valgrind
# among them); the same tests against Debian 12's sdl12-compat, and in a
# Debian 13 system against its SDL; the Windows build, cross-built with
# MinGW-w64 and played under Wine; again under AddressSanitizer and UBSan;
# the Debian package built, checked with lintian, installed, played and purged
# on Debian 12 and on Debian 13; the README's play command opening the
# player's home in a fresh Debian 13 system; and each fuzzer for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

ensure_packages "${SUITE_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}" clang-format

# Each part says when it began, so that a slow run shows where its time went.
section() { echo "== $* (at $SECONDS s)"; }

section "formatting"
bash tools/format.sh

section "tests"
bash tools/suite.sh build

section "the Windows build under Wine"
bash tools/windows.sh --tests
bash tests/windows_test.sh dist/pellaro-1.0-windows.zip build-windows/game/pellaro_tests.exe

section "tests against sdl12-compat"
bash tools/sdl12-compat.sh

section "tests in Debian 13, against its SDL 1.2 (sdl12-compat 1.2.68 over SDL 2.32)"
if [ "$(id -u)" -eq 0 ]; then
    bash tools/debian13-suite.sh
else
    sudo bash tools/debian13-suite.sh
fi

section "tests under AddressSanitizer and UBSan"
cmake -S . -B build-asan -DPELLARO_SANITIZE=ON -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build build-asan -j"$(nproc)"
# The sanitizers' options for every test; leaks are checked against classic
# SDL 1.2, since sdl12-compat loads SDL2, whose own allocations LeakSanitizer
# cannot tell from the game's.
leaks=1
[ "$(dpkg-query -W -f='${source:Package}' libsdl1.2debian 2>/dev/null)" = sdl12-compat ] && leaks=0
ASAN_OPTIONS=detect_leaks=$leaks:allocator_may_return_null=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

section "the Debian package"
if [ "$(id -u)" -eq 0 ]; then
    bash tests/deb_test.sh
else
    sudo bash tests/deb_test.sh
fi

section "the play command in a fresh Debian 13 system"
if [ "$(id -u)" -eq 0 ]; then
    bash tests/play_root_test.sh trixie
else
    sudo bash tests/play_root_test.sh trixie
fi

section "fuzzing"
bash tools/fuzz.sh 60
echo "== the whole suite passed in $SECONDS s"
