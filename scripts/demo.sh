#!/usr/bin/env bash
# Packs the bundled example codeplug with its report, shows the block files,
# the space it takes and the image dumped with its parts marked, then its
# layout as a tree (also written as a web page).
set -euo pipefail
build=${1:-build}
out=out/demo
example=examples/handheld.json
mkdir -p "$out"
"$build/qx" pack "$example" --layout "$example" -o "$out/handheld.bin" --block-files -v
echo
echo "block files in $out/handheld - Blocks:"
ls -l "$out/handheld - Blocks"
echo
"$build/qx" size "$example" --layout "$example"
echo
echo "the image, its parts marked:"
"$build/qx" dump "$out/handheld.bin" --layout "$example"
echo
echo "layout tree (also in $out/handheld-layout.html):"
"$build/qx" tree "$example" --html "$out/handheld-layout.html"
