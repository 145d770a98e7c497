#!/bin/sh
# Every annotated dump a format document shows must be what the tool prints
# today: each block after a line
#   <!-- dump: qx dump IMAGE --layout LAYOUT -->
# (its text fence up to the closing fence) is compared with the output of that
# command, run from the repository root with the tool under test.
#
#   doc_dump_test.sh QX_BINARY SOURCE_DIR DOCUMENT...
set -u
qx=$1
src=$2
shift 2
cd "$src" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

status=0
for doc in "$@"; do
  # Writes each dump's command to work/N.cmd and its text to work/N.txt.
  rm -f "$work"/*.cmd "$work"/*.txt
  awk -v dir="$work" '
    /^<!-- dump: .* -->$/ {
      n++; cmd = $0; sub(/^<!-- dump: /, "", cmd); sub(/ -->$/, "", cmd)
      print cmd > (dir "/" n ".cmd"); close(dir "/" n ".cmd")
      want = 1; next
    }
    want && /^```text$/ { inside = 1; want = 0; printf "" > (dir "/" n ".txt"); next }
    inside && /^```$/ { inside = 0; close(dir "/" n ".txt"); next }
    inside { print > (dir "/" n ".txt") }
  ' "$doc"
  found=0
  for cmd in "$work"/*.cmd; do
    [ -e "$cmd" ] || continue
    found=$((found + 1))
    n=${cmd%.cmd}
    line=$(cat "$cmd")
    case $line in
      "qx dump "*) ;;
      *) echo "$doc: a dump marker must run qx dump: $line" >&2; status=1; continue ;;
    esac
    if [ ! -e "$n.txt" ]; then
      echo "$doc: no text block follows the marker of: $line" >&2
      status=1
      continue
    fi
    # shellcheck disable=SC2086  # the command's arguments are words
    "$qx" ${line#qx } >"$n.out" 2>&1
    if ! diff -u "$n.txt" "$n.out" >"$n.diff"; then
      echo "$doc: the dump of '$line' no longer matches what the tool prints:" >&2
      cat "$n.diff" >&2
      status=1
    fi
  done
  if [ "$found" -eq 0 ]; then
    echo "$doc: no dump marker found" >&2
    status=1
  fi
done
exit $status
