#!/usr/bin/env bash
# Builds the unit tests again with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan (ASAN_BUILD_DIR sets another folder) and runs all of them but
# the fuzz targets, which carry their own sanitizers, the package tests,
# whose libraries are built apart without the sanitizers, and the GUI tests, of
# which only the shutdown tests run here: they start a program in each order
# a program may end in, under their own X server, and any report fails them.
# The ui layer is built for them; the demo and the benchmarks are left out
# to keep the build short. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ASAN_BUILD_DIR:-build-asan}"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKEEPWISE_BUILD_UI=ON -DKEEPWISE_BUILD_DEMO=OFF -DKEEPWISE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 -LE 'fuzz|gui|package'
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 -R '^EveryOrder/ShutdownTest\.'
