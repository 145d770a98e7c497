#!/usr/bin/env bash
# The whole cycle on the bundled example: pack its data file into an image,
# verify the image, unpack it into a data file, edit one field, pack again,
# show the difference (that one field), and show that the untouched data
# packs back to the same image byte for byte, the checked-in golden image;
# then one block as a CSV table and back, and the codeplug moved to the
# layout's next version with the report of what moves.
set -euo pipefail
build=${1:-build}
qx="$build/qx"
out=out/demo
layout=examples/handheld-layout.json
rm -rf "$out"
mkdir -p "$out"
step() { printf '\n== %s\n$ %s\n' "$1" "${*:2}"; "${@:2}"; }

step "pack the example's data file (it names its layout)" \
  "$qx" pack examples/handheld-data.json -o "$out/handheld.bin" -v
step "verify the image" "$qx" verify "$out/handheld.bin" --layout "$layout"
step "unpack it into a data file" \
  "$qx" unpack "$out/handheld.bin" --layout "$layout" -o "$out/unpacked.json"
echo "(unpacked.json, first lines)"
head -n 12 "$out/unpacked.json"

echo
echo '== edit one field: RadioSettings power "High" -> "Low" (its label; the bits are 72 -> 76)'
sed 's/"power": "High"/"power": "Low"/' "$out/unpacked.json" >"$out/edited.json"
step "pack the edited data file" \
  "$qx" pack "$out/edited.json" --layout "$layout" -o "$out/edited.bin"
printf '\n== the two images differ in these bytes (offset, before, after):\n'
cmp -l "$out/handheld.bin" "$out/edited.bin" || true
set +e
step "diff the images field by field" \
  "$qx" diff "$out/handheld.bin" "$out/edited.bin" --layout "$layout"
status=$?
set -e
[ "$status" -eq 1 ] || { echo "demo: diff should have found one difference" >&2; exit 1; }

step "pack the unpacked (unedited) data file again" \
  "$qx" pack "$out/unpacked.json" --layout "$layout" -o "$out/repacked.bin"
step "the same image, byte for byte, as the golden one" cmp "$out/repacked.bin" examples/handheld.bin
echo "identical"

step "the image, its parts marked (first lines)" "$qx" dump "$out/handheld.bin" --layout "$layout" \
  | head -n 16

step "export the Channels block as a CSV table" \
  "$qx" export "$out/handheld.bin" --layout "$layout" --block Channels -o "$out/channels.csv"
cat "$out/channels.csv"
echo
echo "== edit the table: channel 3 receives on 433.55 MHz"
sed 's/^433.5,/433.55,/' "$out/channels.csv" >"$out/channels-edited.csv"
step "import the table into the image" \
  "$qx" import "$out/channels-edited.csv" --block Channels "$out/handheld.bin" --layout "$layout" \
  -o "$out/imported.bin"
set +e
step "diff the images field by field" \
  "$qx" diff "$out/handheld.bin" "$out/imported.bin" --layout "$layout"
set -e

set +e
step "move the codeplug to the layout's next version (refused: a block would be lost)" \
  "$qx" migrate "$out/unpacked.json" --to examples/handheld-layout-v2.json -o "$out/v2.json"
status=$?
set -e
[ "$status" -eq 1 ] || { echo "demo: migrate should have refused to lose data" >&2; exit 1; }
step "move it, accepting the loss" \
  "$qx" migrate "$out/unpacked.json" --to examples/handheld-layout-v2.json -o "$out/v2.json" \
  --allow-loss
step "pack the moved data file" "$qx" pack "$out/v2.json" -o "$out/v2.bin" -v
