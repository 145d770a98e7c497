#!/usr/bin/env bash
# Packs the bundled example codeplug and shows the image, its block files and
# the space it takes.
set -euo pipefail
build=${1:-build}
out=out/demo
mkdir -p "$out"
"$build/qx" pack examples/handheld.json "$out/handheld.bin" --block-files
echo
echo "block files in $out/handheld - Blocks:"
ls -l "$out/handheld - Blocks"
