#!/bin/bash
# Runs the Qt benchmark with repetitions and prints the medians of
# keepwise::qt::Keepwise's loadProps and saveProps with their ratios to the
# hand-written QSettings code (below 1: Keepwise is faster).
#
#   bench/qt_report.sh BUILD_DIR [BENCHMARK FLAGS...]
#
# The raw JSON stays in BUILD_DIR/bench/qt_bench.json.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [BENCHMARK FLAGS...]}
shift
program=$build/bench/qt_bench
[[ -x $program ]] || { echo "missing $program: build it first (it needs Qt 6)" >&2; exit 1; }
echo "running qt_bench ..." >&2
"$program" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out_format=json --benchmark_out="$build/bench/qt_bench.json" "$@" >/dev/null

python3 - "$build/bench/qt_bench.json" <<'PY'
import json, re, sys

runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median" or b.get("error_occurred"):
        continue
    name, size = re.match(r"BM_(\w+)/(\d+)", b["run_name"]).groups()
    runs[(name, int(size))] = b["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]

print("Qt window: Keepwise against hand-written QSettings code (medians, us per call)")
print(f"{'step':10} {'values':>7} {'Keepwise':>10} {'QSettings':>10} {'ratio':>7}  against")
rows = (("LoadProps", "QSettingsFirstRead", "QSettings reading the file, as at a program's start"),
        ("LoadProps", "QSettings", "QSettings answering from its cache of the file"),
        ("SaveProps", "QSettings", "QSettings writing and syncing"))
for step, other, what in rows:
    for size in (8, 1000):
        ours, theirs = runs.get((f"{step}_Keepwise", size)), runs.get((f"{step}_{other}", size))
        if ours and theirs:
            print(f"{step:10} {size:>7} {ours:>10.1f} {theirs:>10.1f} {ours / theirs:>6.2f}x  {what}")
PY
