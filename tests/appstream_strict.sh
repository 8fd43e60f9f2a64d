#!/usr/bin/env bash
# The AppStream metainfo given, judged by appstream-glib's strict validator,
# which is older than the AppStream that appstreamcli checks. What it may
# still say, and only that:
# - no <url>: the project has no web address yet, and invents none;
# - no translations: there are none yet;
# - unknown tags: <developer> and <supports>, newer than appstream-glib,
#   which appstreamcli asks for; without them it finds no unknown tag.
#
#     tests/appstream_strict.sh METAINFO
set -euo pipefail

metainfo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Its findings, one a line; a file it could not read at all is a failure.
findings() {
    local out
    out=$(appstream-util validate-strict --nonet "$1" 2>&1) || true
    grep -qE "^$1: (OK|FAILED:)" <<<"$out" || {
        echo "appstream-util could not read $1: $out" >&2
        return 1
    }
    sed -n 's/^• *//p' <<<"$out"
}
findings "$metainfo" >"$work/findings"
unexplained=$(grep -vE '^(tag-missing +: <url> is not present|translations-required +: .* has no translations|tag-invalid +: XML data contains unknown tag)$' \
    "$work/findings" || true)
if [ -n "$unexplained" ]; then
    echo "appstream-util validate-strict: $unexplained" >&2
    exit 1
fi
sed '/<developer /,/<\/developer>/d;/<supports>/,/<\/supports>/d' "$metainfo" \
    >"$work/older.metainfo.xml"
findings "$work/older.metainfo.xml" >"$work/older"
if grep 'unknown tag' "$work/older"; then
    echo "appstream-util validate-strict: a tag it does not know besides <developer> and <supports>" >&2
    exit 1
fi
echo "$metainfo: appstream-util strict: only the missing <url>, the missing translations, and <developer> and <supports>"
