#!/usr/bin/env bash
# Builds the game and its tests with -Wall -Wextra -Werror in BUILD-DIR
# (default build/) and runs the CTest suite, the real-window test included.
# Installs the Debian packages it needs when they are missing.
#
#     bash tools/suite.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages "${SUITE_PACKAGES[@]}"

build=${1:-build}
cmake -S . -B "$build" -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
