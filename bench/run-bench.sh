#!/bin/sh
# Runs every benchmark executable of a build directory: bench/run-bench.sh BUILD_DIR
# The inputs are ../shared/bench-data (next to the repository); the 100 MB document is generated
# once into BUILD_DIR/large100.json. Results are medians over repetitions.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
BUILD_DIR=$(cd "$1" && pwd)
REPO_DIR=$(cd "$(dirname "$0")/.." && pwd)
DATA_DIR=$(cd "$REPO_DIR/../shared/bench-data" && pwd)
LARGE="$BUILD_DIR/large100.json"

if [ ! -f "$LARGE" ]; then
  echo "Generating $LARGE ..."
  python3 "$DATA_DIR/gen_large.py" 100 "$LARGE.tmp"
  mv "$LARGE.tmp" "$LARGE"
fi

export TREEBRACE_BENCH_DATA="$DATA_DIR"
export TREEBRACE_BENCH_LARGE="$LARGE"
REPETITIONS=${BENCH_REPETITIONS:-5}

status=0
for exe in "$BUILD_DIR"/bench/*_bench; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" --benchmark_repetitions="$REPETITIONS" --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true ${BENCH_FILTER:+--benchmark_filter="$BENCH_FILTER"} || status=1
done
exit $status
