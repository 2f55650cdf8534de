#!/usr/bin/env bash
# Runs one fuzz target for a fixed time: run-fuzz.sh TARGET SEED_DIR WORK_DIR SECONDS [--fresh]
# The checked-in seeds are only read; the inputs libFuzzer finds go to WORK_DIR/corpus (kept from
# run to run, so a longer search goes on where the last stopped; --fresh starts from the seeds
# alone), crash, timeout and leak files to WORK_DIR/artifacts, the output to WORK_DIR/fuzz.log.
# Exits non-zero when the target found a fault (the log's tail is printed then).
set -uo pipefail
target=$1 seeds=$2 work=$3 seconds=$4
if [ "${5:-}" = "--fresh" ]; then
  rm -rf "$work"
fi
mkdir -p "$work/corpus" "$work/artifacts"
log="$work/fuzz.log"
# A slow input (10 s) counts as a hang; 2 GB of memory as a fault.
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" >"$log" 2>&1
status=$?
# The last status line (executions, coverage, corpus size) and the final statistics.
name=$(basename "$target")
echo "$name: $(grep -E '^#[0-9]+' "$log" | tail -n 1)"
grep -E '^stat::' "$log" | sed "s/^/$name: /"
if [ "$status" -ne 0 ]; then
  echo "$name failed (exit $status); the input is in $work/artifacts/:"
  tail -n 60 "$log"
fi
exit "$status"
