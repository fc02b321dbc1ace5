#!/bin/sh
# Runs one fuzz target of the clang tree for a bounded time, from a fresh corpus: the seeds that
# fuzz_seeds writes for it and the files of the source corpus folder. Prints the number of inputs
# run and the rate. A finding (crash, over-read, leak of pool blocks, time-out) fails the run and
# leaves the input as BUILD_DIR/NAME-crash-* (or -timeout-*, -oom-*).
# usage: run-fuzz.sh BUILD_DIR NAME SECONDS MAX_LEN [SOURCE_CORPUS_DIR]
set -eu
build=$1
name=$2
seconds=$3
maxlen=$4
extra=${5:-}
target="$build/tests/fuzz/${name}_fuzz"
[ -x "$target" ] || { echo "run-fuzz: $target is not built (the fuzz.build test builds it)"; exit 1; }
corpus="$build/corpus/$name"
rm -rf "$corpus"
mkdir -p "$corpus"
# The machine keeps the driver loaded (no unload), so its blocks outlive each input; the
# targets check the pool accounting of each input instead of leak detection. The last setting of
# an option wins, so ours goes after the caller's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$build/tests/fuzz/fuzz_seeds" "$name" "$corpus"
if [ -n "$extra" ] && [ -d "$extra" ]; then
  for f in "$extra"/*; do [ -f "$f" ] && cp "$f" "$corpus"/; done
fi
log="$build/$name-fuzz.log"
status=0
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len="$maxlen" -detect_leaks=0 \
  -print_final_stats=1 -artifact_prefix="$build/$name-" "$corpus" >"$log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
inputs=$(ls "$corpus" | wc -l)
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "fuzz $name: FAILED after ${runs:-?} inputs (log: $log)"
  exit "$status"
fi
echo "fuzz $name: ${runs:-?} inputs in ${seconds} s, ${rate:-?} inputs/s, corpus of $inputs"
