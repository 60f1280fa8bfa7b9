#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a bounded time, starting from the committed
# seeds and the corpus that earlier runs kept in the build directory.
# Usage: scripts/run-fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail

build="${1:?usage: run-fuzzers.sh BUILD_DIR [SECONDS]}"
seconds="${2:-20}"
src="$(cd "$(dirname "$0")/.." && pwd)"

for target in stl obj; do
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: ${target}_fuzz for ${seconds}s"
  log="$build/fuzz-${target}.log"
  status=0
  "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$build/fuzz-${target}-" \
    "$corpus" "$src/tests/fuzz/seeds/$target" >"$log" 2>&1 || status=$?
  grep -E '^Done [0-9]+ runs' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz: ${target}_fuzz failed (log $log, artifact under $build/fuzz-${target}-*)" >&2
    exit "$status"
  fi
done
