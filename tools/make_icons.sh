#!/usr/bin/env bash
# Renders the SVG icon as the PNG sizes that desktops without SVG support look
# for; the PNGs are committed, so only a change to the icon needs this.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p packaging/icons
for size in 48 128 256; do
    rsvg-convert -w "$size" -h "$size" packaging/pellaro.svg -o "packaging/icons/pellaro-$size.png"
done
