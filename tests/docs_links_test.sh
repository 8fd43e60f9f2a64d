#!/usr/bin/env bash
# The pages' links and pictures: every relative link in README.md, docs/*.md
# and bench/README.md leads to a file that exists and, with an #anchor, to a
# heading of that page; every picture is a PNG narrow enough to be shown at
# the page's width without shrinking its text past reading. The checker is
# first shown to catch each kind of fault on small pages of its own.
#
#     bash tests/docs_links_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: docs_links_test.sh SOURCE-DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A page is shown some 900 pixels wide; a picture up to this wide is shrunk
# by a tenth at most.
max_width=1000

# Prints, for a Markdown page, "anchor SLUG" for each heading, as the page's
# host makes them (lower case, punctuation dropped, spaces as hyphens, "-1"
# and on for repeats), and "link TARGET" or "image TARGET" for each link and
# picture outside code.
scan_page() {
    awk '
    function slug(h,    inner, text) {
        sub(/^#+[ \t]+/, "", h)
        while (match(h, /\[[^]]*\]\([^)]*\)/)) {
            inner = substr(h, RSTART + 1, RLENGTH - 1)
            text = substr(inner, 1, index(inner, "](") - 1)
            h = substr(h, 1, RSTART - 1) text substr(h, RSTART + RLENGTH)
        }
        h = tolower(h)
        gsub(/[^a-z0-9 _-]/, "", h)
        gsub(/ /, "-", h)
        return h
    }
    BEGIN { blank = 1 }
    /^[ \t]*```/ { fence = !fence; next }
    fence { next }
    /^(    |\t)/ && (blank || code) { code = 1; next }
    {
        code = 0
        blank = ($0 ~ /^[ \t]*$/)
        if ($0 ~ /^#+[ \t]/) {
            s = slug($0)
            if (s in seen) { seen[s]++; s = s "-" seen[s] } else seen[s] = 0
            print "anchor " s
        }
        text = text " " $0
    }
    END {
        gsub(/`[^`]*`/, "", text)
        while (match(text, /!?\[[^]]*\]\([^) ]+\)/)) {
            link = substr(text, RSTART, RLENGTH)
            kind = substr(link, 1, 1) == "!" ? "image" : "link"
            target = substr(link, index(link, "](") + 2)
            print kind " " substr(target, 1, length(target) - 1)
            text = substr(text, RSTART + RLENGTH)
        }
    }' "$1"
}

# The width of a PNG, or nothing when the file is no PNG.
png_width() {
    [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
    od -An -tu1 -j16 -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'
}

# Checks the pages given, which lie under ROOT; prints one line per fault,
# "PAGE: what is wrong", and fails when there is one.
check_pages() {
    local root=$1
    shift
    local page kind target path anchor faults=0 width
    for page in "$@"; do
        while read -r kind target; do
            [ "$kind" = anchor ] && continue
            case $target in
            [a-z]*:*) continue ;; # another site
            esac
            path=${target%%#*}
            anchor=
            [ "$path" = "$target" ] || anchor=${target#*#}
            if [ -z "$path" ]; then
                path=$page
            else
                path=$(dirname "$page")/$path
            fi
            if [ ! -e "$root/$path" ]; then
                echo "$page: $target: no such file"
                faults=$((faults + 1))
                continue
            fi
            if [ -n "$anchor" ] &&
                ! scan_page "$root/$path" | grep -qxF "anchor $anchor"; then
                echo "$page: $target: no such heading in $path"
                faults=$((faults + 1))
            fi
            if [ "$kind" = image ]; then
                width=$(png_width "$root/$path")
                if [ -z "$width" ]; then
                    echo "$page: $target: not a PNG"
                    faults=$((faults + 1))
                elif [ "$width" -gt "$max_width" ]; then
                    echo "$page: $target: $width pixels wide, over $max_width"
                    faults=$((faults + 1))
                fi
            fi
        done < <(scan_page "$root/$page")
    done
    [ "$faults" -eq 0 ]
}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A PNG's signature and header chunk, WIDTH pixels wide and 10 high.
fake_png() {
    local width=$1
    printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR'
    printf "\\x$(printf %02x $((width >> 24 & 255)))\\x$(printf %02x $((width >> 16 & 255)))"
    printf "\\x$(printf %02x $((width >> 8 & 255)))\\x$(printf %02x $((width & 255)))"
    printf '\x00\x00\x00\x0a\x08\x02\x00\x00\x00'
}

# The checker on small pages: each fault of its own kind found, and each
# page that is right let through.
fixtures=$work/fixtures
mkdir -p "$fixtures/docs"
fake_png 640 >"$fixtures/docs/narrow.png"
fake_png 2000 >"$fixtures/docs/wide.png"
echo 'not a picture' >"$fixtures/docs/text.png"
cat >"$fixtures/docs/other.md" <<'PAGE'
# Other page

## Sets: yours, and `pellaro-levels` on them

## Notes

## Notes
PAGE
while IFS='|' read -r line expected; do
    printf '# A page\n\n## Here\n\n%s\n' "$line" >"$fixtures/docs/page.md"
    output=$(check_pages "$fixtures" docs/page.md) && status=0 || status=$?
    if [ -z "$expected" ]; then
        [ "$status" -eq 0 ] || fail "'$line' was refused: $output"
    else
        [ "$status" -ne 0 ] && grep -qF "$expected" <<<"$output" ||
            fail "'$line' was not refused with '$expected': $output"
    fi
done <<'CASES'
See [the other page](other.md).|
See [here](#here), [notes](other.md#notes) and [again](other.md#notes-1).|
See [sets](other.md#sets-yours-and-pellaro-levels-on-them).|
See [a site](https://example.org/missing.md) and [mail](mailto:someone@example.org).|
![A picture](narrow.png)|
A picture [across a
line](other.md) is found.|
In code, `[a link](missing.md)` is not one.|
See [a page](missing.md).|missing.md: no such file
See [a heading](other.md#nowhere).|other.md#nowhere: no such heading in docs/other.md
See [a heading](#there).|#there: no such heading in docs/page.md
See [the third](other.md#notes-2).|no such heading
See [up](../nothing.md).|../nothing.md: no such file
![A wide picture](wide.png)|wide.png: 2000 pixels wide, over 1000
![Not one](text.png)|text.png: not a PNG
Two: [one](gone.md) and [two](#away).|#away: no such heading
CASES
# An indented block is code, not a link.
printf '# A page\n\nRun:\n\n    [x](missing.md)\n' >"$fixtures/docs/page.md"
check_pages "$fixtures" docs/page.md >/dev/null || fail "a link in indented code was followed"

# The pages themselves.
cd "$source_dir"
pages=(README.md docs/*.md bench/README.md)
if ! output=$(check_pages "$source_dir" "${pages[@]}"); then
    echo "$output" >&2
    fail "the pages have broken links or pictures"
fi
echo "checked ${#pages[@]} pages: $(for page in "${pages[@]}"; do scan_page "$page"; done |
    grep -c '^link\|^image') links and pictures"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "docs links test passed"
