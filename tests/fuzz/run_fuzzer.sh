#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time over a scratch copy of its committed seed corpus, so
# the committed files never change. Fails on a crash, a sanitizer report, a leak, a time-out of one
# input (10 s) or more than 2 GB of memory; the offending input is kept in <work>/artifacts.
# Usage: run_fuzzer.sh <fuzzer> <seed corpus> <dictionary> <work folder> <seconds>
set -euo pipefail
fuzzer=$1 seeds=$2 dictionary=$3 work=$4 seconds=$5

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"

status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -dict="$dictionary" -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
  "$work/corpus" > "$work/fuzz.log" 2>&1 || status=$?

tail -n 25 "$work/fuzz.log"
echo "corpus: $(ls "$work/corpus" | wc -l) inputs ($(ls "$seeds" | wc -l) seeds)"
exit $status
