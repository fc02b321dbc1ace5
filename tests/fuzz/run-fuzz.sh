#!/bin/sh
# Builds the parse fuzz target with clang (the driver and the emulator compiled again with
# -fsanitize=fuzzer-no-link,address) and runs it for a bounded time from the seed corpus.
# usage: run-fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS]
set -eu
src=$1
build=$2
seconds=${3:-60}
cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_SANITIZE=OFF -DSETUP_BUILD_BENCH=OFF -DSETUP_FUZZ=ON \
  "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link,address" "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address" >/dev/null
cmake --build "$build" -j6 --target parse_fuzz >/dev/null
corpus="$build/parse-corpus"
mkdir -p "$corpus"
cp "$src"/tests/fuzz/corpus/* "$corpus"/
# The machine keeps the driver loaded (no unload), so its blocks outlive each run; the target
# checks the parse's own pool accounting instead of leak detection. The last setting of an
# option wins, so ours goes after the caller's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
exec "$build/tests/fuzz/parse_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=8192 -detect_leaks=0 \
  -artifact_prefix="$build/" "$corpus"
