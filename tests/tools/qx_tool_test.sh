#!/bin/sh
# Drives the built qx tool with hostile input: each case must end with exit
# status 1 and the expected message, every line on standard error must carry
# the tool's prefix, and no control character may reach the terminal.
# usage: qx_tool_test.sh <qx binary>
qx=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
failed=0

# check <case> <expected text on standard error> <qx arguments...>
check() {
  name=$1 expected=$2
  shift 2
  "$qx" "$@" >"$dir/out" 2>"$dir/err" </dev/null
  status=$?
  if [ "$status" -ne 1 ]; then
    echo "$name: exit status $status, expected 1"; failed=1
  fi
  if ! grep -qF -- "$expected" "$dir/err"; then
    echo "$name: standard error lacks \"$expected\":"; cat "$dir/err"; failed=1
  fi
  if grep -qv '^qx: ' "$dir/err"; then
    echo "$name: a line without the qx: prefix:"; cat "$dir/err"; failed=1
  fi
  if LC_ALL=C grep -q "$(printf '[\001-\010\013-\037\177]')" "$dir/err" "$dir/out"; then
    echo "$name: a control character reached the terminal"; failed=1
  fi
}

printf '[1e400]' >"$dir/big.json"
# A string value that does not fit makes the library speak while loading.
cat >"$dir/speaks.json" <<'JSON'
{"max_size": 512, "config": {"standard_version": "03.00"},
 "read_write_region": {"start": 0, "end": 511, "blocks": [
   {"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": 2,
    "fields": [{"key": 7, "name": "s", "type": "string", "byte": 0, "chars": 2}],
    "entries": [{"s": "\u001b[2Jtoo long"}]}]}}
JSON
# More read-write content than lies between the region's start and end.
cat >"$dir/overfull.json" <<'JSON'
{"max_size": 512, "config": {"standard_version": "03.00"},
 "read_write_region": {"start": 0, "end": 63, "blocks": [
   {"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": 60,
    "fields": [{"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8}],
    "entries": [{"n": 1}, {"n": 2}]}]}}
JSON
mkfifo "$dir/fifo"

check "number out of range" "qx: $dir/big.json: not valid JSON" size "$dir/big.json"
check "endless device" "qx: /dev/zero: not a regular file" size /dev/zero
check "folder" "qx: $dir: not a regular file" tree "$dir"
check "FIFO without a writer" "qx: $dir/fifo: not a regular file" dump "$dir/fifo"
check "missing file" "qx: $dir/missing.json: cannot open: No such file or directory" \
  pack "$dir/missing.json" "$dir/image.bin"
check "library message while loading" "does not fit" size "$dir/speaks.json"
check "overfull region" "more than the region's 64" pack "$dir/overfull.json" "$dir/image.bin"
exit $failed
