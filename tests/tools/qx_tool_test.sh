#!/bin/sh
# Drives the built qx tool through every command: arguments, standard
# streams, files, exit statuses and each refusal. A refusal ends with exit
# status 1 (bad data) or 2 (wrong usage), every line on standard error carries
# the tool's prefix, and no control character reaches the terminal.
# usage: qx_tool_test.sh <qx binary> <source folder>
qx=$1
src=$2
example=$src/examples/handheld.json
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

# --- help, version, usage ---------------------------------------------------
succeeds "version" --version
[ "$(cat "$dir/out")" = "qx $(sed -n 's/^project(qx VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")" ] ||
  fail "version prints \"$(cat "$dir/out")\""
succeeds "help" --help
out_has "pack"; out_has "unpack"; out_has "verify"; out_has "diff"; out_has "dump"
for command in pack unpack verify diff size dump tree; do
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
refused "two standard inputs" 2 "only one input" diff - - --layout "$example"
refused "block files on standard output" 2 "--block-files" \
  pack "$example" --layout "$example" -o - --block-files
[ -e "$dir/a.bin" ] && { name="usage errors"; fail "an image was written"; }

# --- pack -------------------------------------------------------------------
succeeds "pack" pack "$example" --layout "$example" -o "$dir/a.bin"
[ -s "$dir/out" ] && fail "pack printed on success without -v"
[ -s "$dir/a.bin" ] || fail "no image written"
succeeds "pack -v" pack "$example" --layout "$example" -o "$dir/b.bin" -v
out_has "bytes)"; out_has "free space:"
cmp -s "$dir/a.bin" "$dir/b.bin" || fail "-v changed the image"
cp "$example" "$dir/in"
succeeds "pack from standard input to standard output" pack - --layout "$example" -o -
cmp -s "$dir/a.bin" "$dir/out" || fail "the image on standard output differs"
succeeds "pack --packer=full" pack "$example" --layout "$example" -o "$dir/full.bin" --packer full
succeeds "pack --block-files" pack "$example" --layout "$example" -o "$dir/c.bin" --block-files
[ -d "$dir/c - Blocks" ] || fail "no block files folder"
refused "data file names no layout" 2 "no layout: $example" pack "$example" -o "$dir/d.bin"
refused "missing file" 1 "qx: $dir/missing.json: cannot open: No such file or directory" \
  pack "$dir/missing.json" --layout "$example" -o "$dir/d.bin"
refused "folder" 1 "qx: $dir: not a regular file" pack "$dir" --layout "$example" -o "$dir/d.bin"
refused "endless device" 1 "qx: /dev/zero: not a regular file" \
  pack "$example" --layout /dev/zero -o "$dir/d.bin"
printf '{"max_size": 512,\n "config": x}' >"$dir/syntax.json"
refused "bad JSON" 1 "qx: $dir/syntax.json: " pack "$dir/syntax.json" --layout "$dir/syntax.json" -o "$dir/d.bin"
grep -qE "syntax.json:2:12:|line 2, column 12" "$dir/err" || fail "no line number in \"$(cat "$dir/err")\""
refused "unwritable output" 1 "qx: $dir/none/d.bin: cannot write: No such file or directory" \
  pack "$example" --layout "$example" -o "$dir/none/d.bin"
# A failed pack leaves the image that was there.
cp "$dir/a.bin" "$dir/keep.bin"
cat >"$dir/overfull.json" <<'JSON'
{"max_size": 512, "config": {"standard_version": "03.00"},
 "read_write_region": {"start": 0, "end": 63, "blocks": [
   {"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": 60,
    "fields": [{"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8}],
    "entries": [{"n": 1}, {"n": 2}]}]}}
JSON
refused "overfull region" 1 "more than the region's 64" \
  pack "$dir/overfull.json" --layout "$dir/overfull.json" -o "$dir/keep.bin"
cmp -s "$dir/a.bin" "$dir/keep.bin" || { name="failed pack"; fail "the old image was changed"; }
ls "$dir"/keep.bin.* >/dev/null 2>&1 && { name="failed pack"; fail "a temporary file was left"; }

# --- size -------------------------------------------------------------------
succeeds "size" size "$example" --layout "$example"
out_has "free space:"; out_has "fields in total:"
# A database larger than the layout's maximum size: exit 1, no free space.
sed 's/"max_size": *[0-9]*/"max_size": 40/' "$example" >"$dir/small.json"
refused "database does not fit" 1 "more than the layout's maximum size of 40" \
  size "$dir/small.json" --layout "$dir/small.json"
grep -q "free space" "$dir/out" && fail "free space printed for a database that does not fit"
printf '[1e400]' >"$dir/big.json"
refused "number out of range" 1 "qx: $dir/big.json: not valid JSON" size "$dir/big.json" --layout "$dir/big.json"
cat >"$dir/speaks.json" <<'JSON'
{"max_size": 512, "config": {"standard_version": "03.00"},
 "read_write_region": {"start": 0, "end": 511, "blocks": [
   {"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": 2,
    "fields": [{"key": 7, "name": "s", "type": "string", "byte": 0, "chars": 2}],
    "entries": [{"s": "\u001b[2Jtoo long"}]}]}}
JSON
refused "library message while loading" 1 "does not fit" size "$dir/speaks.json" --layout "$dir/speaks.json"

# --- tree -------------------------------------------------------------------
succeeds "tree" tree "$example" --html "$dir/tree.html"
out_has "rx_freq"
grep -q "rx_freq" "$dir/tree.html" || fail "the page lacks the tree"
refused "tree of a folder" 1 "qx: $dir: not a regular file" tree "$dir"

# --- dump -------------------------------------------------------------------
succeeds "dump" dump "$dir/a.bin"
out_has "000000 "
cp "$dir/a.bin" "$dir/in"
succeeds "dump from standard input" dump -
out_has "000000 "
succeeds "dump --layout" dump "$dir/a.bin" --layout "$example"
out_has "read-only region: size"; out_has "configuration record: 2-byte vectors"
out_has "type control block: "; out_has "vector block: "; out_has "block 3 Channels: "
out_has "read-write checksum (matches)"
# A damaged image still dumps, saying where the walk stopped.
head -c 40 "$dir/a.bin" >"$dir/cut.bin"
succeeds "dump --layout of a cut image" dump "$dir/cut.bin" --layout "$example"
out_has "lies outside the image"
mkfifo "$dir/fifo"
refused "FIFO without a writer" 1 "qx: $dir/fifo: not a regular file" dump "$dir/fifo"

# --- unpack, verify, diff ---------------------------------------------------
# These need the codec and the data documents: enabled once both are built
# (the stand-ins answer "not built yet").
run verify "$dir/a.bin" --layout "$example"
if grep -q "not built yet" "$dir/err"; then
  echo "unpack, verify and diff: skipped until the codec is built"
else
  succeeds "verify" verify "$dir/a.bin" --layout "$example"
  out_has "sound"
  cp "$dir/a.bin" "$dir/bad.bin"
  printf '\377' | dd of="$dir/bad.bin" bs=1 seek=40 conv=notrunc 2>/dev/null
  refused "verify a damaged image" 1 "qx: $dir/bad.bin: " verify "$dir/bad.bin" --layout "$example"
  succeeds "unpack" unpack "$dir/a.bin" --layout "$example" -o "$dir/a.json"
  succeeds "pack the unpacked data" pack "$dir/a.json" -o "$dir/again.bin"
  cmp -s "$dir/a.bin" "$dir/again.bin" || fail "unpack then pack changed the image"
  refused "unpack a damaged image" 1 "qx: $dir/bad.bin: " unpack "$dir/bad.bin" --layout "$example" -o "$dir/x.json"
  [ -e "$dir/x.json" ] && fail "a data file was written for a refused image"
  cp "$dir/a.bin" "$dir/in"
  succeeds "unpack standard input to standard output" unpack - --layout "$example" -o -
  out_has "{"
  run diff "$dir/a.bin" "$dir/a.json" --layout "$example"
  name="diff of equal image and data"; [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  sed 's/"PMR1"/"PMR2"/' "$dir/a.json" >"$dir/edited.json"
  run diff "$dir/a.json" "$dir/edited.json"
  name="diff of one edit"; [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  [ "$(cat "$dir/out")" = 'Channels entry 2 alias: "PMR1" -> "PMR2"' ] || fail "printed $(cat "$dir/out")"
  refused "diff of an image without layout" 2 "no layout" diff "$dir/a.bin" "$dir/a.bin"
fi
exit $failed
