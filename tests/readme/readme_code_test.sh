#!/usr/bin/env bash
# The README's C++ code blocks, built as they are shown against the
# installed package (tests/readme/blocks_project says how).
#
#   readme_code_test.sh MODE SOURCE_DIR WORK_DIR README_BLOCKS RUN_WITH_DISPLAY PREFIX [JOBS]
#
# compile   every block builds, each block that is also a file in examples/
#           is that file, the test blocks pass (under an X server of their
#           own), and the README's own CMakeLists.txt builds its program
# planted   with an #error planted into a copy of every block, the build
#           fails in each block, so the check above cannot pass by building
#           nothing
set -euo pipefail
mode=$1 src=$2 work=$3 blocks_tool=$4 run_with_display=$5 prefix=$6 jobs=${7:-$(nproc)}
marker=keepwise-planted-error

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

# build README [EXAMPLES]: extracts the blocks and builds them; the build's
# status is the function's, its output in $work/build.log.
build() {
  local readme=$1
  shift
  "$blocks_tool" "$readme" "$work/blocks" "$@" >"$work/blocks.txt" || fail "the code blocks cannot be written"
  cat "$work/blocks.txt"
  cmake -S "$src/tests/readme/blocks_project" -B "$work/build" -G "Unix Makefiles" \
    -DBLOCKS_DIR="$work/blocks" -DRUN_WITH_DISPLAY="$run_with_display" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configure"; }
  cmake --build "$work/build" -j"$jobs" -- -k >"$work/build.log" 2>&1
}

rm -rf "$work"
mkdir -p "$work"
case $mode in
  compile)
    build "$src/README.md" "$src/examples" || { tail -60 "$work/build.log"; fail "a code block of the README does not build"; }
    ctest --test-dir "$work/build" --output-on-failure >"$work/ctest.log" 2>&1 ||
      { cat "$work/ctest.log"; fail "a test the README shows does not pass"; }
    grep -q "tests passed" "$work/ctest.log" || { cat "$work/ctest.log"; fail "the README's tests did not run"; }
    # The README's CMakeLists.txt, as a reader uses it, with the warnings the
    # blocks are held to.
    [[ -f $work/blocks/CMakeLists.txt ]] || fail "the README shows no block that starts with # CMakeLists.txt"
    cmake -S "$work/blocks" -B "$work/readers-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >"$work/readers-configure.log" 2>&1 ||
      { cat "$work/readers-configure.log"; fail "the README's CMakeLists.txt does not configure"; }
    cmake --build "$work/readers-build" -j"$jobs" >"$work/readers-build.log" 2>&1 ||
      { tail -60 "$work/readers-build.log"; fail "the README's CMakeLists.txt does not build its program"; }
    ;;
  planted)
    # The #error goes last in each C++ block, after everything it includes.
    awk -v marker="$marker" '
      /^```/ { if (!inside && $0 ~ /^```(cpp|c\+\+)/) { inside = 1; print; next }
               if (inside) { print "#error " marker; inside = 0 } }
      { print }' "$src/README.md" >"$work/README.md"
    if build "$work/README.md"; then fail "the build passed with an #error planted into every block"; fi
    while read -r name _; do
      [[ $name != CMakeLists.txt ]] || continue
      grep -q "^$work/blocks/$name:[0-9]*:[0-9]*: error: #error $marker" "$work/build.log" ||
        { tail -60 "$work/build.log"; fail "the error planted into $name was not reported: the block is not built"; }
    done <"$work/blocks.txt"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
echo "$mode: passed"
