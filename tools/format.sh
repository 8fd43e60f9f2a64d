#!/usr/bin/env bash
# Checks that the C++ sources are formatted as .clang-format says, or with
# --fix formats them in place. Debian 12's clang-format 14 and Debian 13's 19
# must both be content, so the test command runs this check on the host and
# again in the Debian 13 system.
#
#     bash tools/format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
files=(src/*.cpp src/*.h tests/*.cpp tests/*.h tests/fuzz/*.cpp tests/fuzz/*.h levels/*.cpp
    levels/*.h editor/*.cpp editor/*.h launcher/*.cpp launcher/*.h bench/*.cpp windows/*.cpp windows/*.h)
case ${1:-} in
--fix) clang-format -i "${files[@]}" ;;
"")
    echo "clang-format $(clang-format --version | grep -o 'version [0-9.]*' | cut -d' ' -f2)"
    clang-format --dry-run --Werror "${files[@]}"
    ;;
*)
    echo "usage: bash tools/format.sh [--fix]" >&2
    exit 2
    ;;
esac
