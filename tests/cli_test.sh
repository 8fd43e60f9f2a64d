#!/usr/bin/env bash
# The command lines of the installed launcher, pellaro-levels and pellaro-edit: --help and
# --version answer on standard output with exit 0, as GNU programs do; unknown
# options get one line on standard error and exit 2.
#
#     tests/cli_test.sh BUILD-DIR VERSION
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$1" --prefix "$work/prefix" >/dev/null
version=$2
failures=0

# A level that passes the checker, under a name that looks like an option.
mkdir "$work/levels"
printf 'Only level\n1\n1111111111111\n0\n' >"$work/levels/--help"

# program | arguments | exit code | first line of stdout ('' for none) | first line of stderr
cases=(
    "pellaro|--help|0|Usage: pellaro [OPTION] [DIRECTORY]|"
    "pellaro|--version|0|pellaro (Pellaro) $version|"
    "pellaro|--bogus|2||pellaro: unrecognized option '--bogus'; Usage: pellaro [--help | --version | DIRECTORY]"
    "pellaro|-h|2||pellaro: unrecognized option '-h'; Usage: pellaro [--help | --version | DIRECTORY]"
    "pellaro|levels levels|2||pellaro: one level pack at most; Usage: pellaro [--help | --version | DIRECTORY]"
    "pellaro|nowhere|2||pellaro: 'nowhere' is not a directory"
    "pellaro-edit|--help|0|Usage: pellaro-edit [OPTION]... [DIRECTORY]|"
    "pellaro-edit|--version|0|pellaro-edit (Pellaro) $version|"
    "pellaro-edit|--bogus|2||pellaro-edit: unrecognized option '--bogus'; Usage: pellaro-edit [OPTION]... [DIRECTORY]"
    "pellaro-edit|a b|2||pellaro-edit: one directory at most; Usage: pellaro-edit [OPTION]... [DIRECTORY]"
    "pellaro-edit|nowhere|1||pellaro-edit: 'nowhere' is not a directory"
    "pellaro-levels|--help|0|Usage: pellaro-levels [OPTION]... LEVEL-FILE-OR-DIRECTORY...|"
    "pellaro-levels|--version|0|pellaro-levels (Pellaro) $version|"
    "pellaro-levels|--help --bogus|0|Usage: pellaro-levels [OPTION]... LEVEL-FILE-OR-DIRECTORY...|"
    "pellaro-levels|--bogus|2||pellaro-levels: unrecognized option '--bogus'; Usage: pellaro-levels [OPTION]... LEVEL-FILE-OR-DIRECTORY..."
    "pellaro-levels|-x levels|2||pellaro-levels: unrecognized option '-x'; Usage: pellaro-levels [OPTION]... LEVEL-FILE-OR-DIRECTORY..."
    "pellaro-levels||2||pellaro-levels: no level file or directory given; Usage: pellaro-levels [OPTION]... LEVEL-FILE-OR-DIRECTORY..."
    "pellaro-levels|-- levels/--help|0|pellaro-levels: 1 level files, 0 errors, 0 warnings, 0 notes|"
)

for case in "${cases[@]}"; do
    IFS='|' read -r program arguments code out err <<<"$case"
    status=0
    # shellcheck disable=SC2086 # the arguments are split on purpose
    (cd "$work" && "$work/prefix/bin/$program" $arguments) >"$work/stdout" 2>"$work/stderr" ||
        status=$?
    problem=
    if [ "$status" -ne "$code" ]; then
        problem="exit code $status, not $code"
    elif [ "$(head -n 1 "$work/stdout")" != "$out" ]; then
        problem="stdout begins '$(head -n 1 "$work/stdout")', not '$out'"
    elif [ "$(cat "$work/stderr")" != "$err" ]; then
        problem="stderr is '$(cat "$work/stderr")', not '$err'"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL: $program $arguments: $problem" >&2
        failures=$((failures + 1))
    fi
done

# The help ends with the options; the version names the licence.
grep -q -- '--version  output version information and exit' <("$work/prefix/bin/pellaro" --help) ||
    { echo "FAIL: pellaro --help lists no --version" >&2; failures=$((failures + 1)); }
grep -qx 'License MIT: <https://opensource.org/license/mit>.' \
    <("$work/prefix/bin/pellaro-levels" --version) ||
    { echo "FAIL: pellaro-levels --version names no licence" >&2; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "command lines passed"
