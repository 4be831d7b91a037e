#!/usr/bin/env bash
# Runs one fuzz target for a short while on a copy of its seed corpus:
#   scripts/fuzz-run.sh <target> [build folder]
# The fuzz project (fuzz/, built with clang) is configured and built once into
# <build folder>/fuzz-build; runs that start together wait for each other
# there. The corpus copy and any input that breaks a target are kept in
# <build folder>/fuzz-work/<target>. FUZZ_SECONDS sets the run's length (60).
# Exits 77, which CTest counts as skipped, when clang is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:?usage: fuzz-run.sh <target> [build folder]}"
build="$(mkdir -p "${2:-$root/build}" && cd "${2:-$root/build}" && pwd)"
seconds="${FUZZ_SECONDS:-60}"

clang="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$clang" ]; then
  echo "clang++ is not installed; the fuzz targets cannot be built" >&2
  exit 77
fi

fuzz_build="$build/fuzz-build"
log="$build/fuzz-build.log"
(
  flock -x 9
  {
    if [ ! -f "$fuzz_build/CMakeCache.txt" ]; then
      cmake -S "$root/fuzz" -B "$fuzz_build" -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build "$fuzz_build" -j"$(nproc)"
  } >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
) 9>"$build/fuzz-build.lock"

work="$build/fuzz-work/$target"
rm -rf "$work"
mkdir -p "$work/corpus"
cp -r "$root/fuzz/corpus/$target/." "$work/corpus/"

# A slow input (10 s) counts as a hang; leaks are found by LeakSanitizer at
# the end of each input. libFuzzer reports a broken input with exit code 77
# by default, which CTest would take for "skipped"; 1 makes it a failure.
exec "$fuzz_build/$target" -max_total_time="$seconds" -timeout=10 -error_exitcode=1 -timeout_exitcode=1 -rss_limit_mb=2048 -max_len=16384 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
