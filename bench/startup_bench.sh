#!/bin/bash
# Start-up time of the demo program against the bare FLTK window.
#
#   bench/startup_bench.sh BUILD_DIR [RUNS]
#
# startup_bench itself runs both from copies in a private folder, on a private
# Xvfb with no window manager (see its own comment); this only finds them in
# the build.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-20}
demo=$build/demo/keepwise-demo
bare=$build/bench/bare_window
timer=$build/bench/startup_bench
for program in "$demo" "$bare" "$timer"; do
  [[ -x $program ]] || { echo "missing $program (build with KEEPWISE_BUILD_DEMO=ON)" >&2; exit 1; }
done

exec "$timer" "$runs" "$demo" "$bare"
