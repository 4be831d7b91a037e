#!/bin/bash
# Start-up time of the demo program against the bare FLTK window, on a private
# Xvfb so that no desktop and no window manager takes part.
#
#   bench/startup_bench.sh BUILD_DIR [RUNS]
#
# Each program runs from a copy in a scratch folder, with HOME and
# XDG_CONFIG_HOME pointed there: the demo finds the Settings.ini written
# beside it (the eight entries of its window, so that a start has something to
# load) and never touches the build folder's or the user's files.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-20}
demo=$build/demo/keepwise-demo
bare=$build/bench/bare_window
timer=$build/bench/startup_bench
for program in "$demo" "$bare" "$timer"; do
  [[ -x $program ]] || { echo "missing $program (build with KEEPWISE_BUILD_DEMO=ON)" >&2; exit 1; }
done

scratch=$(mktemp -d)
xvfb=
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/demo" "$scratch/bare"
cp "$demo" "$scratch/demo/"
cp "$bare" "$scratch/bare/"
printf '[Form1]\r\nCaption=Keepwise Demo\r\nLeft=311\r\nTop=117\r\nWidth=410\r\nHeight=395\r\nEdit1.Text=Edit1\r\nMemo1.Color=-16777211\r\nCheckBox1.Checked=False\r\n' \
  >"$scratch/demo/Settings.ini"
export HOME=$scratch XDG_CONFIG_HOME=$scratch/.config

# -displayfd makes Xvfb pick a free display and tell its number when ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [[ -s $scratch/display ]] && break
  sleep 0.05
done
[[ -s $scratch/display ]] || { echo "Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
DISPLAY=:$(cat "$scratch/display")
export DISPLAY

"$timer" "$runs" "$scratch/demo/$(basename "$demo")" "$scratch/bare/$(basename "$bare")"
