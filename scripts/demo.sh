#!/usr/bin/env bash
# Packs the bundled example codeplug and shows the image, its block files and
# the space it takes, then its layout as a tree (also written as a web page).
set -euo pipefail
build=${1:-build}
out=out/demo
mkdir -p "$out"
"$build/qx" pack examples/handheld.json "$out/handheld.bin" --block-files
echo
echo "block files in $out/handheld - Blocks:"
ls -l "$out/handheld - Blocks"
echo
echo "layout tree (also in $out/handheld-layout.html):"
"$build/qx" tree examples/handheld.json --html "$out/handheld-layout.html"
