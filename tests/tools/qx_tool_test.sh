#!/bin/sh
# Drives the built qx tool through every command: arguments, standard
# streams, files, exit statuses and each refusal. A refusal ends with exit
# status 1 (bad data) or 2 (wrong usage), every line on standard error carries
# the tool's prefix, and no control character reaches the terminal.
# usage: qx_tool_test.sh <qx binary> <source folder>
qx=$1
src=$2
# The bundled example: a data file that names its layout.
layout=$src/examples/handheld-layout.json
example=$src/examples/handheld-data.json
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
failed=0

fail() { echo "$name: $*"; failed=1; }

# run <qx arguments...>: runs qx with standard input from $dir/in (empty
# unless a check writes it), keeping status, out and err.
run() {
  [ -f "$dir/in" ] || : >"$dir/in"
  "$qx" "$@" <"$dir/in" >"$dir/out" 2>"$dir/err"
  status=$?
  rm -f "$dir/in"
}

# Standard error holds only prefixed lines and no control characters.
clean_stderr() {
  if grep -qv '^qx: ' "$dir/err"; then fail "a line without the qx: prefix:"; cat "$dir/err"; fi
  if LC_ALL=C grep -q "$(printf '[\001-\010\013-\037\177]')" "$dir/err" "$dir/out"; then
    fail "a control character reached the terminal"
  fi
}

# refused <case> <status> <expected text on standard error> <qx arguments...>
refused() {
  name=$1 want=$2 expected=$3
  shift 3
  run "$@"
  [ "$status" -eq "$want" ] || fail "exit status $status, expected $want"
  grep -qF -- "$expected" "$dir/err" || { fail "standard error lacks \"$expected\":"; cat "$dir/err"; }
  [ -s "$dir/out" ] && [ "$want" -eq 2 ] && fail "a usage error printed to standard output"
  clean_stderr
}

# succeeds <case> <qx arguments...>: exit status 0 and nothing on standard error.
succeeds() {
  name=$1
  shift
  run "$@"
  [ "$status" -eq 0 ] || { fail "exit status $status, expected 0:"; cat "$dir/err"; }
  [ -s "$dir/err" ] && { fail "standard error not empty:"; cat "$dir/err"; }
}

# out_has <text>: the last run's standard output holds text.
out_has() {
  grep -qF -- "$1" "$dir/out" || { fail "standard output lacks \"$1\":"; head -20 "$dir/out"; }
}

# layout_file <file> <blocks> [<last address>]: a small layout document
# whose read-write region (from address 0) holds the blocks given.
layout_file() {
  printf '{"qx_layout": 1, "cp_ro_start": 3, "max_size": 512, "config": {"standard_version": "03.00"},\n' >"$1"
  printf ' "read_write_region": {"start": 0, "end": %s, "blocks": [\n%s]}}\n' "${3:-511}" "$2" >>"$1"
}

# data_file <file> <layout> <blocks>: a data document naming the layout
# given, with the members of "blocks" given.
data_file() {
  printf '{"qx_data": 1, "layout": "%s",\n "blocks": {%s}}\n' "$2" "$3" >"$1"
}

# block_b <entry size>: a block "B" holding one 8-bit number "n" an entry.
block_b() {
  echo '{"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": '"$1"', "fields": [
  {"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8}]}'
}

# --- new-layout and lint -----------------------------------------------------
succeeds "new-layout to standard output" new-layout
out_has '"qx_layout": 1'
out_has '// A starter qx layout'
succeeds "new-layout -o" new-layout -o "$dir/starter.json"
succeeds "lint of the starter layout" lint "$dir/starter.json"
out_has "$dir/starter.json: ok"
data_file "$dir/starter-data.json" starter.json '"Settings": {"entries": [{"volume": 5, "squelch": 2, "backlight": 1, "key_beep": 1, "timeout_s": 60}]}'
sed -i '1i // a note the user keeps' "$dir/starter-data.json"
succeeds "pack of a commented data file over the starter layout" \
  pack "$dir/starter-data.json" -o "$dir/starter.bin"
sed -e 's/"entry_size": 13/"entry_sise": 13/' -e 's/"OneDimBothCs1"/"OneDimBothCS1"/' \
  "$dir/starter.json" >"$dir/typo.json"
refused "lint names every problem" 1 'did you mean "entry_size"?' lint "$dir/typo.json"
grep -qF '$.read_write_region.blocks[0].format: unknown block format "OneDimBothCS1"' "$dir/err" ||
  { fail "the misspelt format is not named:"; cat "$dir/err"; }
grep -qF "$dir/typo.json: 2 problems" "$dir/err" || { fail "not two problems:"; cat "$dir/err"; }
printf '{\n  // a comment\n  "qx_layout": 1,,\n}\n' >"$dir/syntax.json"
refused "lint of a syntax error" 1 "$dir/syntax.json:3:18: not valid JSON" lint "$dir/syntax.json"
refused "lint without a layout" 2 "LAYOUT" lint
refused "lint of a missing file" 1 "$dir/none.json" lint "$dir/none.json"

# --- help, version, usage ---------------------------------------------------
succeeds "version" --version
[ "$(cat "$dir/out")" = "qx $(sed -n 's/^project(qx VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")" ] ||
  fail "version prints \"$(cat "$dir/out")\""
succeeds "help" --help
out_has "pack"; out_has "unpack"; out_has "verify"; out_has "diff"; out_has "dump"
for command in pack unpack verify diff size dump tree export import; do
  succeeds "$command --help" "$command" --help
  out_has "$command"
done
run
name="no command"
[ "$status" -eq 2 ] || fail "exit status $status, expected 2"
grep -q "^qx: no command given" "$dir/err" && grep -q "^Usage:" "$dir/err" || fail "no usage on standard error"
[ -s "$dir/out" ] && fail "usage printed to standard output"
refused "unknown command" 2 "bogus" bogus
refused "misspelt option" 2 "--verbos" pack "$example" -o "$dir/a.bin" --verbos
refused "bad packer" 2 "full" pack "$example" -o "$dir/a.bin" --packer=bogus
refused "missing output" 2 "--output is required" pack "$example"
refused "extra positional" 2 "extra.json" pack "$example" -o "$dir/a.bin" extra.json
refused "unpack without layout" 2 "--layout" unpack "$dir/a.bin" -o "$dir/a.json"
refused "unknown option before a missing one" 2 "not expected: --bogus-option" pack --bogus-option x
refused "stray argument before a missing one" 2 "not expected: extra.json" pack "$example" extra.json
refused "version with an argument" 2 "not expected: extra" --version extra
refused "empty output name" 2 "--output: empty file name" pack "$example" -o ""
refused "empty page name" 2 "--html: empty file name" tree "$example" --html ""
refused "two standard inputs" 2 "only one input" diff - - --layout "$layout"
refused "block files on standard output" 2 "--block-files" \
  pack "$example" --layout "$layout" -o - --block-files
[ -e "$dir/a.bin" ] && { name="usage errors"; fail "an image was written"; }

# --- pack -------------------------------------------------------------------
succeeds "pack" pack "$example" -o "$dir/a.bin"
[ -s "$dir/out" ] && fail "pack printed on success without -v"
[ -s "$dir/a.bin" ] || fail "no image written"
succeeds "pack -v" pack "$example" --layout "$layout" -o "$dir/b.bin" -v
out_has "bytes)"; out_has "free space:"; out_has "  Identity"
cmp -s "$dir/a.bin" "$dir/b.bin" || fail "-v or --layout changed the image"
cp "$example" "$dir/in"
succeeds "pack from standard input to standard output" pack - --layout "$layout" -o -
cmp -s "$dir/a.bin" "$dir/out" || fail "the image on standard output differs"
succeeds "pack --packer=full" pack "$example" -o "$dir/full.bin" --packer full
# The block folder is named after the image without its extension. Only the
# block files of a former pack are removed from it, after the image is
# written.
mkdir "$dir/c - Blocks" "$dir/c - Blocks/mine"
echo notes >"$dir/c - Blocks/notes.txt"
echo stale >"$dir/c - Blocks/Identity_1"
echo stale >"$dir/c - Blocks/zones"
succeeds "pack --block-files" pack "$example" -o "$dir/c.bin" --block-files
[ "$(ls "$dir/c - Blocks" | tr '\n' ' ')" = "Channels Contacts Emergency RadioSettings ScanLists Zones mine notes.txt " ] ||
  fail "the block folder holds $(ls "$dir/c - Blocks" | tr '\n' ' ')"
[ -s "$dir/c - Blocks/Zones" ] || fail "no block file for Zones"
rm -rf "$dir/c - Blocks"
ln -s "$dir/c - Blocks-target" "$dir/c - Blocks"
mkdir "$dir/c - Blocks-target"
refused "block folder that is a link" 1 "qx: $dir/c - Blocks: a symbolic link" \
  pack "$example" -o "$dir/c.bin" --block-files
[ -z "$(ls "$dir/c - Blocks-target")" ] || fail "block files were written through the link"
rm "$dir/c - Blocks"
: >"$dir/c - Blocks"
refused "block folder that is a file" 1 "qx: $dir/c - Blocks: not a folder" \
  pack "$example" -o "$dir/c.bin" --block-files
rm "$dir/c - Blocks"
# A layout that saves no blocks makes no folder and touches none.
sed 's/"save_blocks": true/"save_blocks": false/' "$layout" >"$dir/nosave.json"
succeeds "pack --block-files of a layout saving none" \
  pack "$example" --layout "$dir/nosave.json" -o "$dir/c.bin" --block-files
[ -e "$dir/c - Blocks" ] && fail "a block folder was made"
# The export packer writes no read-only region, and says so.
succeeds "pack --packer=exp -v" pack "$example" -o "$dir/exp.bin" --packer=exp -v
out_has "written blocks:     6"; out_has "  Channels"
grep -q "Identity" "$dir/out" && fail "a read-only block is listed as written"
out_has "read-only region:   0 bytes occupied"
out_has "image size:         $(wc -c <"$dir/exp.bin") bytes"
grep -v '"layout"' "$example" >"$dir/nolayout.json"
refused "data file names no layout" 2 "no layout: $dir/nolayout.json" pack "$dir/nolayout.json" -o "$dir/d.bin"
refused "missing file" 1 "qx: $dir/missing.json: cannot open: No such file or directory" \
  pack "$dir/missing.json" --layout "$layout" -o "$dir/d.bin"
refused "missing layout" 1 "qx: $dir/missing.json: cannot open: No such file or directory" \
  pack "$example" --layout "$dir/missing.json" -o "$dir/d.bin"
refused "folder" 1 "qx: $dir: not a regular file" pack "$dir" --layout "$layout" -o "$dir/d.bin"
refused "endless device" 1 "qx: /dev/zero: not a regular file" \
  pack "$example" --layout /dev/zero -o "$dir/d.bin"
printf '{"qx_layout": 1,\n "config": x}' >"$dir/syntax.json"
refused "bad JSON in a layout" 1 "qx: $dir/syntax.json:2:12: " \
  pack "$example" --layout "$dir/syntax.json" -o "$dir/d.bin"
printf '{"qx_data": 1,\n "blocks": {}}}' >"$dir/syntax.json"
refused "bad JSON in a data file" 1 "qx: $dir/syntax.json:2:15: " \
  pack "$dir/syntax.json" --layout "$layout" -o "$dir/d.bin"
refused "unwritable output" 1 "qx: $dir/none/d.bin: cannot write: No such file or directory" \
  pack "$example" -o "$dir/none/d.bin"
[ -e "$dir/d.bin" ] && { name="refused packs"; fail "an image was written"; }

# edit_refused <case> <sed edit> <expected>: the example edited is refused
# with the expected text after the file's name.
edit_refused() {
  sed "$2" "$example" >"$dir/edited.json"
  refused "$1" 1 "qx: $dir/edited.json$3" pack "$dir/edited.json" --layout "$layout" -o "$dir/d.bin"
}
channel='$.blocks.Channels.entries[2]'
edit_refused "value too long" 's/"RPT"/"RPT12"/' ": $channel.alias: too long: at most 4 characters"
edit_refused "number too large" 's/"volume": 9/"volume": 16/' \
  ': $.blocks.RadioSettings.entries[0].volume: too large: the field holds at most 15'
edit_refused "field missing" 's/, "alias": "RPT"//' ": $channel: missing the field \"alias\""
edit_refused "unknown field" 's/"alias": "RPT"/"alias": "RPT", "aliass": "x"/' \
  ": $channel.aliass: the block has no field of this name"
edit_refused "key given twice" 's/"alias": "RPT"/"alias": "RPT", "alias": "RPU"/' \
  ": $channel: the key \"alias\" is given twice in one object"
edit_refused "unknown block" 's/"Zones"/"Zone"/' ': $.blocks.Zone: the layout has no block of this name'
# Layouts the library could not pack, named by the loader.
layout_file "$dir/overlap.json" '{"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": 2, "fields": [
  {"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8},
  {"key": 8, "name": "m", "type": "number", "byte": 0, "msb": 3, "bits": 8}]}'
refused "overlapping fields" 1 'fields "n" and "m" overlap' \
  pack "$example" --layout "$dir/overlap.json" -o "$dir/d.bin"
layout_file "$dir/wide.json" '{"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": 4, "fields": [
  {"key": 7, "name": "s", "type": "string", "byte": 0, "char_type": 16, "chars": 2}]}'
refused "16-bit strings" 1 "16-bit strings cannot be packed" \
  size "$example" --layout "$dir/wide.json"
layout_file "$dir/far.json" "$(block_b 1 | sed 's/"id": 1/"id": 2000/')"
refused "block id past the vectors" 1 "block id 2000 is more than 2-byte vectors can address" \
  size "$example" --layout "$dir/far.json"
layout_file "$dir/rw.json" "$(block_b 1)"
data_file "$dir/rw-data.json" rw.json '"B": {"entries": [{"n": 1}]}'
refused "full packer without a read-only region" 1 "the layout has none" \
  pack "$dir/rw-data.json" -o "$dir/d.bin" --packer=full
succeeds "cp packer without a read-only region" pack "$dir/rw-data.json" -o "$dir/rw.bin"
# A failed pack leaves the image that was there.
cp "$dir/a.bin" "$dir/keep.bin"
layout_file "$dir/overfull-layout.json" "$(block_b 60)" 63
data_file "$dir/overfull.json" overfull-layout.json '"B": {"entries": [{"n": 1}, {"n": 2}]}'
refused "overfull region" 1 "more than the region's 64" pack "$dir/overfull.json" -o "$dir/keep.bin"
cmp -s "$dir/a.bin" "$dir/keep.bin" || { name="failed pack"; fail "the old image was changed"; }
ls "$dir"/keep.bin.* >/dev/null 2>&1 && { name="failed pack"; fail "a temporary file was left"; }

# --- output files ------------------------------------------------------------
# A file replaced keeps its permissions; a link is written through.
cp "$dir/a.bin" "$dir/mode.bin"
chmod 640 "$dir/mode.bin"
succeeds "pack over a file" pack "$example" -o "$dir/mode.bin"
[ "$(stat -c %a "$dir/mode.bin")" = 640 ] || fail "permissions became $(stat -c %a "$dir/mode.bin")"
: >"$dir/target.bin"
ln -s target.bin "$dir/link.bin"
succeeds "pack through a link" pack "$example" -o "$dir/link.bin"
[ -L "$dir/link.bin" ] || fail "the link was replaced"
cmp -s "$dir/a.bin" "$dir/target.bin" || fail "the file linked to was not written"
ln -s "$dir/none/x.bin" "$dir/dangling.bin"
refused "pack through a dangling link" 1 "qx: $dir/dangling.bin: cannot write" \
  pack "$example" -o "$dir/dangling.bin"
# A device is written, never replaced. As root, where a fault would replace
# the real /dev/null, a node of its own stands in for it.
device=/dev/null
[ "$(id -u)" = 0 ] && mknod "$dir/null" c 1 3 && device=$dir/null
if [ "$(id -u)" != 0 ] || [ "$device" != /dev/null ]; then
  succeeds "pack to a device" pack "$example" -o "$device"
  [ -c "$device" ] || fail "$device was replaced"
fi
# An output that is one of the inputs is refused before anything is written.
sed "s|\"layout\": *\"[^\"]*\"|\"layout\": \"$layout\"|" "$example" >"$dir/self.json"
cp "$dir/self.json" "$dir/self-before.json"
refused "pack over its data file" 2 "the output is the input" pack "$dir/self.json" -o "$dir/self.json"
ln -s self.json "$dir/self-link.json"
refused "pack over its data file through a link" 2 "the output is the input" \
  pack "$dir/self.json" -o "$dir/self-link.json"
cmp -s "$dir/self.json" "$dir/self-before.json" || fail "the data file was changed"
cp "$layout" "$dir/layout-copy.json"
refused "pack over the layout it names" 2 "the output is the input" \
  pack "$example" --layout "$dir/layout-copy.json" -o "$dir/layout-copy.json"
refused "unpack over its image" 2 "the output is the input" \
  unpack "$dir/mode.bin" --layout "$layout" -o "$dir/mode.bin"
refused "tree page over its layout" 2 "the output is the input" \
  tree "$dir/layout-copy.json" --html "$dir/layout-copy.json"
cmp -s "$dir/layout-copy.json" "$layout" || fail "the layout was changed"
# Updating an image in place over its own base is allowed: the base is read
# whole first and the image replaced whole.
cp "$dir/a.bin" "$dir/inplace.bin"
printf 'slack' >>"$dir/inplace.bin"
cp "$dir/inplace.bin" "$dir/inplace-base.bin"
succeeds "pack over its own base" pack "$example" -o "$dir/inplace.bin" --base "$dir/inplace.bin"
cmp -s "$dir/inplace.bin" "$dir/inplace-base.bin" || fail "the image over its base differs"
# A failed write to standard output is an error, for every command.
if [ -w /dev/full ]; then
  for args in "dump $dir/a.bin" "verify $dir/a.bin --layout $layout" "size $example" "tree $example" \
    "pack $example -o -" "unpack $dir/a.bin --layout $layout -o -" "--help"; do
    name="$args > /dev/full"
    # shellcheck disable=SC2086
    "$qx" $args >/dev/full 2>"$dir/err"
    status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
    [ "$(grep -c "^qx: standard output: cannot write: " "$dir/err")" = 1 ] ||
      { fail "the failure is not reported once:"; cat "$dir/err"; }
  done
fi
# A closed pipe too: no silent death by signal.
head -c 200000 /dev/zero >"$dir/zeros.bin"
status=$( { "$qx" dump "$dir/zeros.bin" 2>"$dir/err"; echo $? >"$dir/status"; } | head -c 1 >/dev/null; cat "$dir/status")
name="dump into a closed pipe"
[ "$status" = 1 ] || fail "exit status $status, expected 1"
grep -q "^qx: standard output: cannot write: Broken pipe" "$dir/err" || fail "no message"
# A layout named with a control character is refused, not cut short.
printf '{"qx_data": 1, "layout": "%s\\u0000.json", "blocks": {}}' "$layout" >"$dir/nul.json"
refused "NUL in the layout named" 1 "qx: $dir/nul.json: the layout it names holds a control character" \
  size "$dir/nul.json"

# --- size -------------------------------------------------------------------
succeeds "size" size "$example"
out_has "free space:"; out_has "fields in total:"
grep -q "slots per block" "$dir/out" && fail "slots printed for a layout without max_entries"
# A block that declares max_entries: its slots, used and free.
layout_file "$dir/slots-layout.json" "$(block_b 1 | sed 's/"entry_size": 1,/"entry_size": 1, "max_entries": 16,/')"
data_file "$dir/slots.json" slots-layout.json '"B": {"entries": [{"n": 1}, {"n": 2}, {"n": 3}]}'
succeeds "size with max_entries" size "$dir/slots.json"
grep -A1 "^slots per block:" "$dir/out" | grep -qE "^  B +3 of 16 \(13 free\)$" ||
  { fail "no slots line:"; cat "$dir/out"; }
# A database larger than the layout's maximum size: exit 1, no free space.
sed 's/"max_size": *[0-9]*/"max_size": 40/' "$layout" >"$dir/small.json"
refused "database does not fit" 1 "more than the layout's maximum size of 40" \
  size "$example" --layout "$dir/small.json"
grep -q "free space" "$dir/out" && fail "free space printed for a database that does not fit"
printf '[1e400]' >"$dir/big.json"
refused "number out of range" 1 "qx: $dir/big.json: not valid JSON at \$[0]: number overflow" size "$dir/big.json" --layout "$layout"
layout_file "$dir/speaks-layout.json" '{"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": 2, "fields": [
  {"key": 7, "name": "s", "type": "string", "byte": 0, "chars": 2}]}'
data_file "$dir/speaks.json" speaks-layout.json '"B": {"entries": [{"s": "\u001b[2Jtoo long"}]}'
refused "control characters in a value" 1 "too long: at most 2 characters" size "$dir/speaks.json"

# --- tree -------------------------------------------------------------------
succeeds "tree" tree "$example" --html "$dir/tree.html"
out_has "rx_freq"
grep -q "rx_freq" "$dir/tree.html" || fail "the page lacks the tree"
succeeds "tree page on standard output" tree "$example" --html -
cmp -s "$dir/out" "$dir/tree.html" || fail "standard output holds more than the page"
refused "tree of a folder" 1 "qx: $dir: not a regular file" tree "$dir"

succeeds "tree descriptions" tree "$layout"
out_has "Channels.rx_freq: receive frequency (MHz)"

# --- presented values --------------------------------------------------------
sed 's/"rx_freq": 146.52,/"rx_freq": 146.520001,/' "$example" >"$dir/steps.json"
cp "$layout" "$dir/handheld-layout.json"
refused "a value between steps" 1 \
  "qx: $dir/steps.json: \$.blocks.Channels.entries[0].rx_freq: 146.520001 is not a whole number of steps of 0.00001" \
  pack "$dir/steps.json" -o "$dir/steps.bin"
[ -e "$dir/steps.bin" ] && fail "a refused pack wrote an image"
sed 's/"power": "High"/"power": "Max"/' "$example" >"$dir/label.json"
refused "an unknown label" 1 'power: unknown label "Max"; the labels are "High", "Low", "Mid"' \
  pack "$dir/label.json" -o "$dir/label.bin"
sed 's/"power": "High"/"power": 72/; s/"ring": true/"ring": 1/' "$example" >"$dir/numbers.json"
succeeds "numbers for a label and a truth value" pack "$dir/numbers.json" -o "$dir/numbers.bin"
cmp -s "$dir/numbers.bin" "$src/examples/handheld.bin" || fail "numbers for presented values pack differently"
sed 's/"power": "High"/"power": "Low"/' "$example" >"$dir/low.json"
name="diff shows presented values"
run diff "$dir/numbers.bin" "$dir/low.json" --layout "$layout"
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
out_has 'RadioSettings entry 1 power: "High" -> "Low"

# --- export, import ---------------------------------------------------------
# Every block of the example goes through a table and back: from the data
# file to a data file that packs to the example's image, and from the image
# to the same image.
golden=$src/examples/handheld.bin
for block in Identity RadioSettings Channels Contacts Zones ScanLists Emergency; do
  succeeds "export $block" export "$example" --block "$block" -o "$dir/$block.csv"
  succeeds "import $block into data" import "$dir/$block.csv" "$example" --block "$block" -o "$dir/$block.json"
  succeeds "pack after import of $block" pack "$dir/$block.json" -o "$dir/$block.bin"
  cmp -s "$dir/$block.bin" "$golden" || fail "$block: a data file through CSV packs differently"
  succeeds "export $block of the image" export "$golden" --layout "$layout" --block "$block" -o "$dir/img.csv"
  cmp -s "$dir/img.csv" "$dir/$block.csv" || fail "$block: the image and the data file export differently"
  succeeds "import $block into the image" import "$dir/$block.csv" "$golden" --layout "$layout" --block "$block" -o "$dir/$block-img.bin"
  cmp -s "$dir/$block-img.bin" "$golden" || fail "$block: an image through CSV differs"
done
succeeds "export to standard output" export "$example" --block Channels -o -
out_has "rx_freq (MHz),tx_freq (MHz),alias"
printf 'rx_freq,tx_freq,alias\r\n146.52,146.520001,CALL\r\n' >"$dir/bad.csv"
cp "$dir/Channels.json" "$dir/kept.json"
refused "bad cell" 1 "qx: $dir/bad.csv: row 2, column tx_freq: 146.520001 is not a whole number of steps of 0.00001" \
  import "$dir/bad.csv" "$example" --block Channels -o "$dir/kept.json"
cmp -s "$dir/kept.json" "$dir/Channels.json" || fail "a refused import touched its output"
refused "no such block" 1 "no block \"Nope\"" export "$example" --block Nope -o "$dir/x.csv"
[ -e "$dir/x.csv" ] && fail "a refused export wrote its output"
refused "export of an image without layout" 2 "no --layout" export "$golden" --block Zones -o "$dir/x.csv"
refused "import without block" 2 "--block is required" import "$dir/bad.csv" "$example" -o "$dir/x.json"

# --- dump -------------------------------------------------------------------
succeeds "dump" dump "$dir/a.bin"
out_has "000000 "
cp "$dir/a.bin" "$dir/in"
succeeds "dump from standard input" dump -
out_has "000000 "
succeeds "dump --layout" dump "$dir/a.bin" --layout "$layout"
out_has "read-only region: size"; out_has "configuration record: 2-byte vectors"
out_has "type control block: "; out_has "vector block: "; out_has "block 3 Channels: "
out_has "read-write checksum (matches)"
# A damaged image still dumps, saying where the walk stopped.
head -c 40 "$dir/a.bin" >"$dir/cut.bin"
succeeds "dump --layout of a cut image" dump "$dir/cut.bin" --layout "$layout"
out_has "lies outside the image"
mkfifo "$dir/fifo"
refused "FIFO without a writer" 1 "qx: $dir/fifo: not a regular file" dump "$dir/fifo"

# --- unpack, verify, diff ---------------------------------------------------
succeeds "verify" verify "$dir/a.bin" --layout "$layout"
out_has "sound"
# The last byte is the read-write region's checksum.
size=$(wc -c <"$dir/a.bin")
last=$(od -An -tu1 -j $((size - 1)) "$dir/a.bin" | tr -d ' ')
cp "$dir/a.bin" "$dir/bad.bin"
printf "$(printf '\\%03o' $((last ^ 1)))" | dd of="$dir/bad.bin" bs=1 seek=$((size - 1)) conv=notrunc 2>/dev/null
checksum="qx: $dir/bad.bin: Image is corrupted. Checksum for R/W region failed"
refused "verify a flipped checksum" 1 "$checksum" verify "$dir/bad.bin" --layout "$layout"
[ -s "$dir/out" ] && fail "verify printed \"$(cat "$dir/out")\" for a damaged image"
# Under a failed region checksum, verify says which blocks still hold: here
# every block's own checksums do, so the damage is the checksum byte itself.
run verify "$dir/bad.bin" --layout "$layout"
name="verify names the blocks under a failed region checksum"
head -1 "$dir/err" | grep -qF -- "$checksum" || fail "the refusal is not the first line"
grep -qF "qx: $dir/bad.bin: block 3 Channels: its own checksums hold" "$dir/err" ||
  { fail "no word on the Channels block:"; cat "$dir/err"; }
head -c $((size / 2)) "$dir/a.bin" >"$dir/cut.bin"
refused "verify a cut image" 1 "qx: $dir/cut.bin: the image ends before its read-write region's checksum" verify "$dir/cut.bin" --layout "$layout"
: >"$dir/empty.bin"
refused "verify an empty image" 1 "qx: $dir/empty.bin: " verify "$dir/empty.bin" --layout "$layout"
refused "verify without layout" 2 "--layout" verify "$dir/a.bin"

succeeds "unpack" unpack "$dir/a.bin" --layout "$layout" -o "$dir/a.json"
succeeds "pack the unpacked data (the layout it names)" pack "$dir/a.json" -o "$dir/again.bin"
cmp -s "$dir/a.bin" "$dir/again.bin" || fail "unpack then pack changed the image"
# The example's data file comes back as written (the layout reference aside):
# the room its shorter list of one length leaves is not made into items.
grep -v '"layout":' "$dir/a.json" >"$dir/a-body.json"
grep -v '"layout":' "$example" | cmp -s - "$dir/a-body.json" ||
  { name="unpack of the example"; fail "the data differs from the example's data file"; }
run diff "$dir/a.bin" "$example"
name="diff of the example's image and data file"
[ "$status" -eq 0 ] || { fail "exit status $status, expected 0:"; cat "$dir/out" "$dir/err"; }
cp "$dir/a.bin" "$dir/in"
succeeds "unpack standard input to standard output" unpack - --layout "$layout" -o -
cp "$dir/out" "$dir/in"
succeeds "pack standard input to standard output" pack - --layout "$layout" -o -
cmp -s "$dir/a.bin" "$dir/out" || fail "unpack then pack through standard streams changed the image"
succeeds "unpack --import" unpack "$dir/exp.bin" --layout "$layout" -o "$dir/exp.json" --import
succeeds "pack the imported data" pack "$dir/exp.json" -o "$dir/exp-again.bin" --packer exp
cmp -s "$dir/exp.bin" "$dir/exp-again.bin" || fail "unpack --import then pack changed the image"

refused "unpack a flipped checksum" 1 "$checksum" unpack "$dir/bad.bin" --layout "$layout" -o "$dir/x.json"
[ -e "$dir/x.json" ] && fail "a data file was written for a refused image"
# The library's texts reach users in the tool's words: no tab runs, the
# layout document's keys.
# A configuration record whose version bits are not the layout's, read
# without the checks.
python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[0x20] ^= 0x10; open(sys.argv[2], "wb").write(d)' \
  "$dir/a.bin" "$dir/version.bin"
refused "library text" 1 "qx: $dir/version.bin: The image has standard version , but the application is assuming 03.00" \
  unpack "$dir/version.bin" --layout "$layout" -o "$dir/x.json" --no-verify
refused "unpack a cut image" 1 "qx: $dir/cut.bin: " unpack "$dir/cut.bin" --layout "$layout" -o "$dir/x.json"
[ -e "$dir/x.json" ] && fail "a data file was written for a refused image"
succeeds "unpack --no-verify" unpack "$dir/bad.bin" --layout "$layout" -o "$dir/x.json" --no-verify
cmp -s "$dir/a.json" "$dir/x.json" || fail "the data under a flipped checksum differs"

run diff "$dir/a.bin" "$dir/a.json" --layout "$layout"
name="diff of equal image and data"; [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
[ -s "$dir/out" ] && fail "printed $(cat "$dir/out")"
sed 's/"PMR1"/"PMR2"/' "$dir/a.json" >"$dir/edited.json"
run diff "$dir/a.bin" "$dir/edited.json" --layout "$layout"
name="diff of an image and an edited data file"
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
[ "$(cat "$dir/out")" = 'Channels entry 2 alias: "PMR1" -> "PMR2"' ] || fail "printed $(cat "$dir/out")"
succeeds "pack the edited data" pack "$dir/edited.json" -o "$dir/edited.bin"
run diff "$dir/a.bin" "$dir/edited.bin" --layout "$layout"
name="diff of two images"
[ "$(cat "$dir/out")" = 'Channels entry 2 alias: "PMR1" -> "PMR2"' ] || fail "printed $(cat "$dir/out")"
refused "diff of an image without layout" 2 "no layout" diff "$dir/a.bin" "$dir/a.bin"
refused "diff of a damaged image" 1 "$checksum" diff "$dir/bad.bin" "$dir/a.json" --layout "$layout"
run diff "$dir/bad.bin" "$dir/a.json" --layout "$layout" --no-verify
name="diff --no-verify of a damaged image"
[ "$status" -eq 0 ] || { fail "exit status $status, expected 0"; cat "$dir/err"; }
succeeds "dump --no-verify" dump "$dir/bad.bin" --no-verify

# A base keeps every byte after the image; the edit changes only its field
# and the checksums over it.
cp "$dir/a.bin" "$dir/base.bin"
printf 'slack the radio keeps after its regions' >>"$dir/base.bin"
succeeds "pack --base" pack "$dir/a.json" -o "$dir/based.bin" --base "$dir/base.bin"
cmp -s "$dir/base.bin" "$dir/based.bin" || fail "packing over the base changed it"
succeeds "pack --base of an edit" pack "$dir/edited.json" -o "$dir/based.bin" --base "$dir/base.bin"
[ "$(tail -c 39 "$dir/based.bin")" = "slack the radio keeps after its regions" ] || fail "the slack was lost"
changed=$(cmp -l "$dir/base.bin" "$dir/based.bin" | wc -l)
[ "$changed" -ge 1 ] && [ "$changed" -le 4 ] || fail "$changed bytes changed for one character"
refused "base shorter than the image" 1 "qx: $example: " \
  pack "$example" -o "$dir/d.bin" --base "$dir/cut.bin"

# --- migrate -----------------------------------------------------------------
# The example moves to a version with a renamed and a widened field, without
# the Emergency block and with a new ScanSettings block: losing Emergency's
# entry is refused unless asked for, and refused means nothing written.
v1=$dir/handheld-v1.json
v2=$src/examples/handheld-layout-v2.json
cp "$src/examples/handheld-layout.json" "$v1"
sed 's/"layout": "handheld-layout.json"/"layout": "handheld-v1.json"/' \
  "$src/examples/handheld-data.json" >"$dir/handheld-data-v1.json"
refused "migrate that loses data" 1 \
  "qx: $dir/handheld-data-v1.json: moving it to $v2 would lose data" \
  migrate "$dir/handheld-data-v1.json" --to "$v2" -o "$dir/m.json"
out_has "dropped: block Emergency (not in the new layout; it held 1 entry)"
out_has "renamed: Channels.name (was alias)"
out_has "new block: ScanSettings"
[ -e "$dir/m.json" ] && fail "a data file was written although data would be lost"
echo kept >"$dir/m.json"
run migrate "$dir/handheld-data-v1.json" --to "$v2" -o "$dir/m.json"
[ "$(cat "$dir/m.json")" = kept ] || fail "a refused migrate touched the existing output"
rm -f "$dir/m.json"
succeeds "migrate --allow-loss" migrate "$dir/handheld-data-v1.json" --to "$v2" -o "$dir/m.json" --allow-loss
out_has "carried: Channels (3 entries, 9 values)"
grep -q '"layout": ".*handheld-layout-v2.json"' "$dir/m.json" || fail "the migrated data file does not name the new layout"
grep -qF '"name": "PMR1"' "$dir/m.json" || fail "the renamed field lost its value"
succeeds "the migrated data packs" pack "$dir/m.json" -o "$dir/m.bin"
succeeds "migrate to the same layout" migrate "$dir/handheld-data-v1.json" --to "$dir/handheld-v1.json" -o "$dir/same.json"
cmp -s "$dir/handheld-data-v1.json" "$dir/same.json" || {
  name="migrate to the same layout"; fail "the data file changed"; diff "$dir/handheld-data-v1.json" "$dir/same.json" | head; }
# An image in gives an image out, sound under the new layout and equal to the
# migrated data file.
succeeds "pack v1" pack "$dir/handheld-data-v1.json" -o "$dir/v1.bin"
refused "migrate an image without its layout" 2 "no layout" \
  migrate "$dir/v1.bin" --to "$v2" -o "$dir/v2.bin" --allow-loss
succeeds "migrate an image" migrate "$dir/v1.bin" --layout "$v1" --to "$v2" -o "$dir/v2.bin" --allow-loss
succeeds "the migrated image verifies" verify "$dir/v2.bin" --layout "$v2"
succeeds "the migrated image is the migrated data" diff "$dir/v2.bin" "$dir/m.json" --layout "$v2"
succeeds "pack v1 for import" pack "$dir/handheld-data-v1.json" -o "$dir/v1-exp.bin" --packer exp
succeeds "migrate an image for import" migrate "$dir/v1-exp.bin" --import --layout "$v1" --to "$v2" \
  -o "$dir/v2-exp.bin" --packer exp --allow-loss
succeeds "the migrated image for import verifies" verify "$dir/v2-exp.bin" --layout "$v2" --import
# With the output on standard output, the report goes to standard error.
run migrate "$dir/handheld-data-v1.json" --to "$dir/handheld-v1.json" -o -
name="migrate to standard output"
[ "$status" -eq 0 ] || fail "exit status $status, expected 0"
grep -qF "qx: carried: Channels (3 entries, 9 values)" "$dir/err" || fail "no report on standard error"
# (It names the layout as given: no file's folder to be relative to.)
grep -v '"layout"' "$dir/out" >"$dir/out-blocks"
grep -v '"layout"' "$dir/same.json" | cmp -s "$dir/out-blocks" - || fail "standard output is not the data file"
clean_stderr
refused "migrate over its input" 2 "refusing to write over it" \
  migrate "$dir/v1.bin" --layout "$v1" --to "$v2" -o "$dir/v1.bin" --allow-loss
exit $failed
