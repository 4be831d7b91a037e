#!/usr/bin/env bash
# Keepwise as other people's programs use it. Each step works in a scratch
# folder of its own, so the steps run in parallel with each other and with
# every other test.
#
#   package_test.sh STEP SOURCE_DIR WORK_DIR GUI_DRIVER VERSION SOVERSION [JOBS]
#
# install           builds the static libraries (nothing else) and installs
#                   them into WORK_DIR/prefix
# find-package      builds a copy of tests/consumer, outside the source tree,
#                   against that prefix with find_package and runs both programs
# pkg-config        builds the same programs with g++ and pkg-config alone
# headers           compiles each installed header first in a translation
#                   unit of its own, checks the installed layout, and that
#                   every macro starts with KEEPWISE_ and every name the
#                   libraries define lies in namespace keepwise
# add-subdirectory  builds the consumer with Keepwise's sources added by
#                   add_subdirectory, with GoogleTest and Benchmark not findable
# shared            builds and installs shared libraries, builds the consumer
#                   against them and runs it, and checks what they export
# qt-find-package  builds a copy of tests/consumer_qt, a Qt program, against
#                   that prefix with find_package(Keepwise COMPONENTS qt) and
#                   runs it twice: its settings come back
# qt-pkg-config     builds the same program with g++ and pkg-config keepwise-qt
# qt-without-fltk   builds and installs Keepwise without the ui layer and with
#                   FLTK not findable, and the Qt program against it
# without-qt        configures Keepwise with Qt 6 not findable: the Qt layer is
#                   left out with a message, and the rest still configures
# find-package-errors  asks that prefix for what it cannot give (a component
#                   it does not know or has not installed, platform_ui with
#                   FLTK or X11 hidden) and checks that the message says why
set -euo pipefail
step=$1 src=$2 work=$3 driver=$4 version=$5 soversion=$6 jobs=${7:-$(nproc)}
# Whether this Keepwise builds its Qt layer (KEEPWISE_PACKAGE_WITH_QT=1).
with_qt=${KEEPWISE_PACKAGE_WITH_QT:-0}
static_prefix=$(dirname "$work")/install/prefix

log() { printf '== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

# build_keepwise BUILD PREFIX [cmake args...]: only the libraries, installed.
build_keepwise() {
  local build=$1 prefix=$2
  shift 2
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DKEEPWISE_BUILD_TESTS=OFF -DKEEPWISE_BUILD_BENCH=OFF -DKEEPWISE_BUILD_DEMO=OFF \
    -DKEEPWISE_BUILD_EXAMPLES=OFF "$@" >"$build.configure.log" || { cat "$build.configure.log"; fail "configure"; }
  cmake --build "$build" -j"$jobs" >"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; fail "build"; }
  cmake --install "$build" >"$build.install.log" || { cat "$build.install.log"; fail "install"; }
}

# The consumer is copied out of the source tree (and out of this build,
# which may lie inside it) into a folder of its own, so that it can reach
# nothing of Keepwise's but what it is given. The folder is removed when the
# step passes and kept, for a look, when it fails.
consumer=""
consumer_sources() {
  consumer=$(mktemp -d "${TMPDIR:-/tmp}/keepwise-consumer.XXXXXX")
  [[ $consumer != "$src"/* ]] || fail "the scratch folder $consumer lies inside the source tree"
  trap 'status=$?; if [[ $status -eq 0 ]]; then rm -rf "$consumer"; else echo "the consumer is kept in $consumer" >&2; fi' EXIT
  cp -r "$src/tests/consumer/." "$consumer/src"
  cp -r "$src/tests/consumer_qt/." "$consumer/qt-src"
}

# uses_only PREFIX FILE...: the compile and link lines in FILE name nothing
# in Keepwise's source tree or build folder but what is installed in PREFIX.
uses_only() {
  local prefix=$1 token
  shift
  while read -r token; do
    token=${token#-I} token=${token#-L} token=${token#-Wl,-rpath,}
    if [[ $token == "$src"/* && $token != "$prefix"/* ]]; then
      fail "the consumer's build reaches $token, outside the installed package"
    fi
  done < <(cat "$@" | tr ' "\047:;' '\n\n\n\n\n' | grep /)
}

# build_consumer PREFIX: the consumer built with find_package against PREFIX.
build_consumer() {
  local prefix=$1
  cmake -S "$consumer/src" -B "$consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/configure.log" || { cat "$work/configure.log"; fail "configure"; }
  cmake --build "$consumer/build" -j"$jobs" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; fail "build"; }
  uses_only "$prefix" "$consumer/build/compile_commands.json" "$consumer"/build/CMakeFiles/*.dir/link.txt
}

# run_programs FOLDER_WITH_PROGRAMS: the counter counts its runs, the window
# gets its settings back at its second start.
run_programs() {
  local bin=$1
  rm -f "$bin/Settings.ini"
  local first second
  first=$(HOME="$work" XDG_CONFIG_HOME="$work/config" "$bin/run_counter")
  second=$(HOME="$work" XDG_CONFIG_HOME="$work/config" "$bin/run_counter")
  log "run_counter: $first / $second"
  [[ $first == "Keepwise "*", run 1" && $second == "Keepwise "*", run 2" ]] || fail "run_counter did not count its runs"
  [[ $first == "Keepwise $version, run 1" ]] || fail "run_counter names another version than $version"
  "$driver" "$bin/notes_window" "$work/gui" || fail "notes_window did not get its settings back"
}

# build_qt_consumer PREFIX: the Qt consumer built with find_package against PREFIX.
build_qt_consumer() {
  local prefix=$1
  cmake -S "$consumer/qt-src" -B "$consumer/qt-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/qt-configure.log" || { cat "$work/qt-configure.log"; fail "configure the Qt consumer"; }
  cmake --build "$consumer/qt-build" -j"$jobs" >"$work/qt-build.log" 2>&1 || { tail -50 "$work/qt-build.log"; fail "build the Qt consumer"; }
  uses_only "$prefix" "$consumer/qt-build/compile_commands.json" "$consumer"/qt-build/CMakeFiles/*.dir/link.txt
}

# run_qt_counter FOLDER_WITH_PROGRAM: the Qt window counts its runs, on Qt's
# offscreen platform (no display): what it saved as its window closed comes
# back before its window shows again.
run_qt_counter() {
  local bin=$1 first second
  rm -f "$bin/Settings.ini"
  mkdir -p -m 700 "$work/runtime"
  local env=(QT_QPA_PLATFORM=offscreen HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime")
  first=$(env "${env[@]}" "$bin/qt_run_counter") || fail "qt_run_counter failed at its first run"
  second=$(env "${env[@]}" "$bin/qt_run_counter") || fail "qt_run_counter failed at its second run"
  log "qt_run_counter: $first / $second"
  [[ $first == "run 1, note first run" && $second == "run 2, note first run" ]] ||
    fail "qt_run_counter did not get its settings back"
  tr -d '\r' <"$bin/Settings.ini" | grep -qx 'runsSpin.value=2' || fail "Settings.ini does not hold runsSpin.value=2"
}

# find_package_fails NAME PREFIX COMPONENTS EXPECTED UNEXPECTED [cmake args...]:
# find_package(Keepwise REQUIRED COMPONENTS ...) against PREFIX fails, and
# its error (with CMake's line wrapping undone) holds EXPECTED and, unless
# UNEXPECTED is empty, not UNEXPECTED.
find_package_fails() {
  local name=$1 prefix=$2 components=$3 expected=$4 unexpected=$5
  shift 5
  local output
  if output=$(cmake -S "$work/probe" -B "$work/$name" -DCMAKE_PREFIX_PATH="$prefix" \
    -DKEEPWISE_COMPONENTS="$components" "$@" 2>&1); then
    fail "$name: find_package(Keepwise COMPONENTS $components) succeeded"
  fi
  # From the error on: the status lines before it name what was looked for.
  [[ $output == *"CMake Error"* ]] || { printf '%s\n' "$output" >&2; fail "$name: no error"; }
  output=$(tr -s ' \n' '  ' <<<"CMake Error${output#*CMake Error}")
  if [[ $output != *"$expected"* ]]; then
    printf '%s\n' "$output" >&2
    fail "$name: the message does not say: $expected"
  fi
  if [[ -n $unexpected && $output == *"$unexpected"* ]]; then
    printf '%s\n' "$output" >&2
    fail "$name: the message also says: $unexpected"
  fi
  log "$name: $expected"
}

rm -rf "$work"
mkdir -p "$work"
case $step in
  install)
    build_keepwise "$work/build" "$work/prefix"
    ;;
  find-package)
    consumer_sources
    build_consumer "$static_prefix"
    run_programs "$consumer/build"
    ;;
  pkg-config)
    consumer_sources
    export PKG_CONFIG_PATH=$static_prefix/lib/pkgconfig
    flags=(-std=c++20 -Wall -Wextra -Wpedantic -Werror)
    mkdir -p "$consumer/bin"
    pkg-config --cflags --libs keepwise keepwise-platform-ui >"$work/pkg-config-flags.txt"
    uses_only "$static_prefix" "$work/pkg-config-flags.txt"
    # shellcheck disable=SC2046
    g++ "${flags[@]}" $(pkg-config --cflags keepwise) "$consumer/src/run_counter.cc" \
      -o "$consumer/bin/run_counter" $(pkg-config --libs keepwise)
    # shellcheck disable=SC2046
    g++ "${flags[@]}" $(pkg-config --cflags keepwise keepwise-platform-ui) "$consumer/src/notes_window.cc" \
      -o "$consumer/bin/notes_window" $(pkg-config --libs keepwise keepwise-platform-ui)
    run_programs "$consumer/bin"
    ;;
  headers)
    include=$static_prefix/include
    mapfile -t headers < <(cd "$include" && find keepwise -name '*.h' | sort)
    [[ ${#headers[@]} -gt 0 ]] || fail "no headers installed"
    for internal in platform/stores/ini_document.h platform/stores/store_file.h platform/stores/reg_hive.h; do
      [[ ! -e $include/keepwise/$internal ]] || fail "internal header $internal is installed"
    done
    for internal in qt/object_model.h qt/property_text.h qt/window_geometry.h persistence/stored_props.h; do
      [[ ! -e $include/keepwise/$internal ]] || fail "internal header $internal is installed"
    done
    if [[ $with_qt == 1 ]]; then
      [[ -e $include/keepwise/qt/keepwise.h ]] || fail "the Qt layer's header is not installed"
      read -ra qt_flags <<<"$(pkg-config --cflags Qt6Widgets) -fPIC"
    else
      qt_flags=()
    fi
    mkdir -p "$work/tu"
    for header in "${headers[@]}"; do
      printf '#include <%s>\n' "$header" >"$work/tu/$(tr / _ <<<"$header").cc"
    done
    # Only the installed tree (and Qt, with Qt's keywords, for the Qt
    # layer's header) is on the include path: a public header that includes
    # an internal one fails here.
    if ! find "$work/tu" -name '*.cc' -print0 | xargs -0 -P"$jobs" -n1 \
      g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$include" "${qt_flags[@]}"; then
      fail "an installed header does not compile on its own"
    fi
    log "${#headers[@]} installed headers compile on their own"
    # One namespace and one macro prefix: nothing the package brings can
    # collide with a program's own names or another library's.
    macros=$(cd "$include" && grep -rhoE '^\s*#\s*define\s+[A-Za-z_][A-Za-z0-9_]*' keepwise | awk '{print $NF}' | sort -u)
    [[ -n $macros ]] || fail "found no macro in the installed headers"
    if grep -v '^KEEPWISE_' <<<"$macros"; then fail "the installed headers define macros without KEEPWISE_"; fi
    # Every name the libraries define for programs to link against (code
    # and data, not the inline and template copies that every user of a
    # header gets) lies in namespace keepwise.
    names=$(nm -C --defined-only --extern-only "$static_prefix"/lib/libkeepwise*.a 2>/dev/null |
      awk '$2 ~ /^[TDBR]$/ {$1 = ""; $2 = ""; sub(/^  /, ""); print}' | sort -u)
    [[ -n $names ]] || fail "found no name defined in the installed libraries"
    if grep -v '^keepwise::' <<<"$names"; then fail "the installed libraries define names outside namespace keepwise"; fi
    for link in $(cd "$static_prefix" && find . -type l); do
      fail "$link is installed as a link (into the build?), not as a file"
    done
    version_h=$include/keepwise/version.h
    for macro in KEEPWISE_VERSION_MAJOR KEEPWISE_VERSION_MINOR KEEPWISE_VERSION_PATCH KEEPWISE_VERSION_STRING; do
      grep -q "#define $macro " "$version_h" || fail "version.h lacks $macro"
    done
    grep -q "#define KEEPWISE_VERSION_STRING \"$version\"" "$version_h" || fail "version.h does not say $version"
    [[ -f $static_prefix/share/doc/keepwise/LICENSE ]] || fail "LICENSE is not in share/doc/keepwise"
    pcs=(keepwise keepwise-platform-core keepwise-platform-stores keepwise-platform-ui)
    [[ $with_qt == 1 ]] && pcs+=(keepwise-qt)
    for pc in "${pcs[@]}"; do
      [[ $(PKG_CONFIG_PATH=$static_prefix/lib/pkgconfig pkg-config --modversion $pc) == "$version" ]] ||
        fail "$pc.pc is missing or has another version"
    done
    ;;
  add-subdirectory)
    consumer_sources
    cmake -S "$consumer/src" -B "$consumer/build" -DKEEPWISE_SOURCE_DIR="$src" \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" || { cat "$work/configure.log"; fail "configure"; }
    cmake --build "$consumer/build" -j"$jobs" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; fail "build"; }
    for target in keepwise-demo remember_my_window; do
      [[ ! -e $consumer/build/keepwise/demo/$target && ! -e $consumer/build/keepwise/examples/$target ]] ||
        fail "$target was built for a project that only uses Keepwise"
    done
    run_programs "$consumer/build"
    ;;
  shared)
    build_keepwise "$work/build" "$work/prefix" -DBUILD_SHARED_LIBS=ON
    lib=$work/prefix/lib
    names=(keepwise keepwise_platform_core keepwise_platform_stores keepwise_platform_ui)
    [[ $with_qt == 1 ]] && names+=(keepwise_qt)
    for name in "${names[@]}"; do
      soname=$(readelf -d "$lib/lib$name.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
      [[ $soname == lib$name.so.${soversion} ]] || fail "lib$name.so has the SONAME '$soname'"
    done
    exported=$(nm -DC --defined-only "$lib"/libkeepwise*.so)
    grep -q 'keepwise::TKeepwise::LoadProps()' <<<"$exported" || fail "TKeepwise::LoadProps is not exported"
    if [[ $with_qt == 1 ]]; then
      grep -q 'keepwise::qt::Keepwise::loadProps()' <<<"$exported" || fail "keepwise::qt::Keepwise::loadProps is not exported"
    fi
    if grep -E 'keepwise::platform::(TIniDocument|TStoreFile|TRegHive|TRegKey)::' <<<"$exported"; then
      fail "internal classes are exported"
    fi
    consumer_sources
    build_consumer "$work/prefix"
    readelf -d "$consumer/build/notes_window" | grep -q "libkeepwise_platform_ui.so.${soversion}" ||
      fail "notes_window is not linked to the shared libkeepwise_platform_ui"
    run_programs "$consumer/build"
    if [[ $with_qt == 1 ]]; then
      build_qt_consumer "$work/prefix"
      readelf -d "$consumer/qt-build/qt_run_counter" | grep -q "libkeepwise_qt.so.${soversion}" ||
        fail "qt_run_counter is not linked to the shared libkeepwise_qt"
      run_qt_counter "$consumer/qt-build"
    fi
    ;;
  qt-find-package)
    consumer_sources
    build_qt_consumer "$static_prefix"
    run_qt_counter "$consumer/qt-build"
    ;;
  qt-pkg-config)
    consumer_sources
    export PKG_CONFIG_PATH=$static_prefix/lib/pkgconfig
    pkg-config --cflags --libs keepwise-qt >"$work/pkg-config-flags.txt"
    uses_only "$static_prefix" "$work/pkg-config-flags.txt"
    ! grep -q fltk "$work/pkg-config-flags.txt" || fail "keepwise-qt brings FLTK"
    mkdir -p "$consumer/bin"
    # Qt's headers want position-independent code; Qt's .pc files do not say so.
    # shellcheck disable=SC2046
    g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -fPIC $(pkg-config --cflags keepwise-qt) \
      "$consumer/qt-src/qt_run_counter.cc" -o "$consumer/bin/qt_run_counter" $(pkg-config --libs keepwise-qt)
    run_qt_counter "$consumer/bin"
    ;;
  qt-without-fltk)
    build_keepwise "$work/build" "$work/prefix" -DKEEPWISE_BUILD_UI=OFF -DCMAKE_DISABLE_FIND_PACKAGE_KeepwiseFLTK=ON
    [[ ! -e $work/prefix/include/keepwise/platform/ui ]] || fail "the ui layer was installed"
    consumer_sources
    build_qt_consumer "$work/prefix"
    run_qt_counter "$consumer/qt-build"
    ;;
  without-qt)
    cmake -S "$src" -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DKEEPWISE_BUILD_TESTS=OFF \
      -DKEEPWISE_BUILD_BENCH=OFF -DKEEPWISE_BUILD_DEMO=OFF -DKEEPWISE_BUILD_EXAMPLES=OFF \
      >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure without Qt"; }
    grep -q "Keepwise::qt is not built: Qt 6 Widgets was not found" "$work/configure.log" ||
      { cat "$work/configure.log"; fail "no message says that the Qt layer is left out"; }
    [[ ! -e $work/build/qt ]] || fail "the Qt layer was configured"
    ;;
  find-package-errors)
    mkdir -p "$work/probe"
    cat >"$work/probe/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(KeepwiseProbe LANGUAGES CXX)
find_package(Keepwise REQUIRED COMPONENTS ${KEEPWISE_COMPONENTS})
if(TARGET Keepwise::platform_ui)
  message(STATUS "platform_ui is loaded")
endif()
EOF
    # The same request succeeds as it stands, so each failure below is the
    # one its case brings about.
    cmake -S "$work/probe" -B "$work/complete" -DCMAKE_PREFIX_PATH="$static_prefix" \
      -DKEEPWISE_COMPONENTS="keepwise;platform_ui" >"$work/complete.log" 2>&1 ||
      { cat "$work/complete.log"; fail "find_package(Keepwise COMPONENTS keepwise platform_ui) failed"; }
    grep -q "platform_ui is loaded" "$work/complete.log" || fail "platform_ui was not loaded"
    # Without components a missing FLTK leaves platform_ui out and fails nothing.
    cmake -S "$work/probe" -B "$work/all" -DCMAKE_PREFIX_PATH="$static_prefix" \
      -DKEEPWISE_FLTK_INCLUDE_DIR= >"$work/all.log" 2>&1 ||
      { cat "$work/all.log"; fail "find_package(Keepwise) without components failed without FLTK"; }
    ! grep -q "platform_ui is loaded" "$work/all.log" || fail "platform_ui was loaded without FLTK"
    ui_needs="Keepwise's component platform_ui needs"
    find_package_fails unknown "$static_prefix" "keepwise;platfrom_ui" \
      'Keepwise has no component named "platfrom_ui" (its components: platform_core, platform_stores, keepwise, platform_ui' \
      "$ui_needs"
    # A dependency is hidden either as a whole or by an empty cache entry
    # for one of its files, which the search then takes as not found: the
    # FLTK headers, as on a machine with the library but not its -dev package.
    find_package_fails no-fltk "$static_prefix" "keepwise;platform_ui" \
      "$ui_needs FLTK 1.3, which was not found (Debian: apt-get install libfltk1.3-dev)" "X11" \
      -DKEEPWISE_FLTK_INCLUDE_DIR=
    find_package_fails no-x11 "$static_prefix" "platform_ui" \
      "$ui_needs X11, which was not found (Debian: apt-get install libx11-dev)" "FLTK" \
      -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON
    find_package_fails no-xrandr "$static_prefix" "platform_ui" \
      "$ui_needs the X11 extension Xrandr, which was not found (Debian: apt-get install libxrandr-dev)" \
      "Xinerama" -DX11_Xrandr_LIB=
    find_package_fails no-xinerama "$static_prefix" "platform_ui" \
      "$ui_needs the X11 extension Xinerama, which was not found (Debian: apt-get install libxinerama-dev)" \
      "Xrandr" -DX11_Xinerama_INCLUDE_PATH=
    # A package whose ui targets were never installed, as a build with
    # KEEPWISE_BUILD_UI=OFF installs it.
    cp -r "$static_prefix" "$work/without-ui"
    rm "$work/without-ui"/lib/cmake/Keepwise/KeepwiseUiTargets*.cmake
    find_package_fails not-installed "$work/without-ui" "keepwise;platform_ui" \
      "Keepwise's component platform_ui is not installed: this Keepwise was built with KEEPWISE_BUILD_UI=OFF" ""
    ;;
  *)
    fail "unknown step $step"
    ;;
esac
log "$step: passed"
