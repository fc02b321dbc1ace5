#!/bin/sh
# Builds a fuzz target with clang (the driver and the emulator compiled again with
# -fsanitize=fuzzer-no-link,address) and runs it for a bounded time from its seed corpus.
# usage: run-fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS [TARGET [CORPUS_DIR]]]
# (default target parse_fuzz with tests/fuzz/corpus)
set -eu
src=$1
build=$2
seconds=${3:-60}
target=${4:-parse_fuzz}
seeds=${5:-$src/tests/fuzz/corpus}
cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_SANITIZE=OFF -DSETUP_BUILD_BENCH=OFF -DSETUP_FUZZ=ON \
  "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link,address" "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address" >/dev/null
cmake --build "$build" -j6 --target "$target" >/dev/null
corpus="$build/$target-corpus"
mkdir -p "$corpus"
cp "$seeds"/* "$corpus"/
# The machine keeps the driver loaded (no unload), so its blocks outlive each run; the targets
# check their own pool accounting instead of leak detection. The last setting of an option
# wins, so ours goes after the caller's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
exec "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=8192 -detect_leaks=0 \
  -artifact_prefix="$build/$target-" "$corpus"
