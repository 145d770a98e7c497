#!/usr/bin/env bash
# Counts the instructions of each phase of bench_scaling (the library's
# classes: layout, database, size, pack, unpack; the codec layer: codec-*;
# each with a fixed and a variable vector block) under callgrind for
# 8,192 and 65,528 block types, and prints Ir(8192), Ir(65528) and their
# ratio: 8 is linear, and above LIMIT (8.5) a phase is reported "over".
# Exits 1 when a phase is over.
#
#   bench/scaling.sh [BENCH_DIR]     (default build-bench; `make bench-scaling`)
#   PHASES="size pack" VECTORS=fixed bench/scaling.sh   runs fewer (all of them take about ten minutes)
set -euo pipefail

bench_dir=${1:-build-bench}
program=$bench_dir/bench_scaling
phases=${PHASES:-layout database size pack unpack codec-layout codec-layout-doc codec-read codec-write codec-size codec-pack codec-unpack}
vectors=${VECTORS:-fixed variable}
small=${SMALL:-8192}
large=${LARGE:-65528}
limit=${LIMIT:-8.5}

if ! command -v valgrind >/dev/null 2>&1; then
  echo "valgrind is not installed (Debian package valgrind)" >&2
  exit 2
fi
if [ ! -x "$program" ]; then
  echo "$program is missing: make bench builds it" >&2
  exit 2
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The instructions callgrind counted in one run of the phase.
count() {
  local file=$out/$1.$2.$3
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$file" \
    "$program" "$1" "$2" "$3" >/dev/null 2>"$file.log" || {
    echo "bench_scaling $1 $2 $3 failed:" >&2
    cat "$file.log" >&2
    exit 1
  }
  awk '/^totals:/ { print $2; exit }' "$file"
}

status=0
printf '%-17s %-9s %15s %15s %8s  %s\n' phase vector "Ir($small)" "Ir($large)" ratio verdict
for vector in $vectors; do
  for phase in $phases; do
    a=$(count "$phase" "$small" "$vector")
    b=$(count "$phase" "$large" "$vector")
    read -r ratio verdict < <(awk -v a="$a" -v b="$b" -v limit="$limit" 'BEGIN {
      r = a > 0 ? b / a : 0
      printf "%.2f %s\n", r, (r <= limit ? "ok" : "over")
    }')
    [ "$verdict" = ok ] || { verdict="over ${limit}x"; status=1; }
    printf '%-17s %-9s %15s %15s %8s  %s\n' "$phase" "$vector" "$a" "$b" "$ratio" "$verdict"
  done
done
exit $status
