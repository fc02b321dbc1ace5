#!/bin/sh
# Configures a clang tree of this source with the fuzz targets on (the driver and the emulator
# compiled with -fsanitize=fuzzer-no-link,address) and builds every fuzz target and the seed
# writer. The tree is kept, so a later run builds only what changed. New setup passwords are
# hashed with 2 iterations there, so that an input whose old-form password slot matches (and is
# rewritten) stays as cheap as any other. Line tables are enough for a finding's stack trace and
# keep the tree small on disk.
# usage: build-fuzz.sh SOURCE_DIR BUILD_DIR   (SETUP_FUZZ_JOBS: parallel jobs, default all processors)
set -eu
src=$1
build=$2
jobs=${SETUP_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 4)}
cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_SANITIZE=OFF -DSETUP_BUILD_BENCH=OFF -DSETUP_FUZZ=ON \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link,address" \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address -DSETUP_PASSWORD_ITERATIONS=2u" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address" >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_targets >/dev/null
echo "fuzz targets built in $build"
