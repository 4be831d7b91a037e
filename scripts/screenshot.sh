#!/usr/bin/env bash
# Makes docs/screenshot.png: the demo window on its first start (no
# Settings.ini), framed by openbox, on a private X server. Needs the program
# built (BUILD_DIR, default build) and Xvfb, openbox, xdotool, x11-utils and
# ImageMagick (scripts/install-deps installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
program="$build/demo/keepwise-demo"
output="${1:-docs/screenshot.png}"
[ -x "$program" ] || { echo "build the program first: $program is missing" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of its own, so that the picture shows the designed window and no
# Settings.ini is left beside the real program.
cp "$program" "$work/keepwise-demo"
mkdir -p "$work/home/config"

Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 -noreset >"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
# openbox drops the windows mapped while it starts; give it a moment more.
sleep 1

"$work/keepwise-demo" >"$work/program.log" 2>&1 &
pids+=($!)
window="$(timeout 15 xdotool search --sync --classname keepwise-demo | head -n1)"
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
for _ in $(seq 100); do xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q "=" && break; sleep 0.1; done
sleep 0.5  # the first drawing

read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
x="$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print $4}')"
y="$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ {print $4}')"
w="$(xwininfo -id "$window" | awk '/Width:/ {print $2}')"
h="$(xwininfo -id "$window" | awk '/Height:/ {print $2}')"
geometry="$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))"
mkdir -p "$(dirname "$output")"
import -silent -window root -crop "$geometry" +repage "$output"
echo "wrote $output ($geometry)"
