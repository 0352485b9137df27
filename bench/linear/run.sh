#!/bin/sh
# Runs the linear-phase benchmarks and prints one table with time and instructions per sample:
# FFTW plans are measured once natively (wisdom), instructions are counted under callgrind, then
# the timed run prints everything side by side.
#   bench/linear/run.sh [build folder]   (configured with -DOSV_BUILD_BENCH=ON, Release)
set -eu
build=${1:-build}
bin=$build/bench/linear/osv_bench_linear
[ -x "$bin" ] || { echo "no $bin: build the target osv_bench_linear first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin" --wisdom "$work/wisdom" --plan-only
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
  "$bin" --wisdom "$work/wisdom" --callgrind >"$work/valgrind.stdout" 2>"$work/valgrind.log" ||
  { cat "$work/valgrind.log" >&2; exit 1; }

# One dump per case: its name (case|samples) and its total instruction count.
for dump in "$work"/callgrind.out.*; do
  awk '/^desc: Trigger: Client Request: / { name = $5 }
       /^(summary|totals): / { total = $2 }
       END { if (name != "") { n = split(name, part, "|"); samples = part[n];
             sub(/\|[0-9]+$/, "", name); printf "%s %.2f\n", name, total / samples } }' "$dump"
done >"$work/instructions"

"$bin" --wisdom "$work/wisdom" --instructions "$work/instructions"
