#!/bin/bash
# Runs the store benchmarks with repetitions and prints their medians with the
# ratios that the targets are stated in.
#
#   bench/report.sh BUILD_DIR [BENCHMARK FLAGS...]
#
# Extra flags go to every benchmark program, e.g. --benchmark_filter=... or,
# for quick runs, --benchmark_repetitions=3. The raw JSON stays in
# BUILD_DIR/bench/.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [BENCHMARK FLAGS...]}
shift
dir=$build/bench
for program in keepwise_bench ini_vs_gkeyfile_bench hive_depth_bench store_probe; do
  [[ -x $dir/$program ]] || { echo "missing $dir/$program: build it first" >&2; exit 1; }
  echo "running $program ..." >&2
  # Interleaving the repetitions spreads a busy moment of the machine over all
  # benchmarks instead of letting it fall on one.
  "$dir/$program" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out_format=json --benchmark_out="$dir/$program.json" "$@" >/dev/null
done

echo "running store_probe ..." >&2
# First calls in fresh processes, and the peak memory of each call.
"$dir/store_probe" 100000 5 > "$dir/store_probe.txt"

python3 - "$dir/keepwise_bench.json" "$dir/ini_vs_gkeyfile_bench.json" "$dir/store_probe.txt" \
  "$dir/hive_depth_bench.json" <<'PY'
import json, re, sys

def medians(path):
    """{(benchmark, size): run} for the median aggregates of one run."""
    runs = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") != "median" or b.get("error_occurred"):
            continue
        name, size = re.match(r"(BM_\w+)/(\d+)", b["run_name"]).groups()
        runs[(name, int(size))] = b
    return runs

SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def seconds(run):
    return run["real_time"] * SCALE[run["time_unit"]]

def verdict(ok):
    return "met" if ok else "MISSED"

kw = medians(sys.argv[1])
print("LoadProps / SaveProps (medians of the repetitions)")
print(f"{'benchmark':26} {'entries':>8} {'per call ms':>12} {'per entry us':>13}")
for (name, size), run in sorted(kw.items()):
    print(f"{name:26} {size:>8} {seconds(run) * 1e3:>12.3f} {run['per_entry'] * 1e6:>13.3f}")
print()
print(f"{'cost per entry, 100,000 vs 1,000':40} {'ratio':>8}  target <= 2x")
for name in sorted({n for n, _ in kw}):
    small, large = kw.get((name, 1000)), kw.get((name, 100000))
    if small and large:
        ratio = large["per_entry"] / small["per_entry"]
        print(f"{name:40} {ratio:>7.2f}x  {verdict(ratio <= 2)}")

ini = medians(sys.argv[2])
print()
print("INI service against GKeyFile and the floor (medians, ms)")
print(f"{'step':6} {'keys':>8} {'ours':>10} {'GKeyFile':>10} {'floor':>9} {'ours/GKeyFile':>14} {'ours/floor':>11} {'GKeyFile/floor':>15}  target")
# The stores keep plain records, which GKeyFile's time bounds; packed
# records bought more speed than a settings file of any real size needs.
for step, target in (("Load", 1.0), ("Save", 1.0)):
    for size in (1000, 100000):
        ours, glib, floor = (ini.get((f"BM_{step}_{who}", size)) for who in ("Keepwise", "GKeyFile", "Floor"))
        if not (ours and glib and floor):
            continue
        o, g, f = seconds(ours), seconds(glib), seconds(floor)
        goal = f"<= {target}x: {verdict(o / g <= target)}" if size == 100000 else ""
        print(f"{step:6} {size:>8} {o * 1e3:>10.3f} {g * 1e3:>10.3f} {f * 1e3:>9.3f} {o / g:>13.2f}x {o / f:>10.1f}x {g / f:>14.1f}x  {goal}")

print()
print("Registry service against the INI service, same entries (medians, ms)")
print(f"{'step':6} {'keys':>8} {'registry':>10} {'INI':>10} {'ratio':>8}  target <= 2x")
for step in ("Load", "Save"):
    for size in (1000, 100000):
        reg, ours = ini.get((f"BM_{step}_Registry", size)), ini.get((f"BM_{step}_Keepwise", size))
        if reg and ours:
            r, o = seconds(reg), seconds(ours)
            print(f"{step:6} {size:>8} {r * 1e3:>10.3f} {o * 1e3:>10.3f} {r / o:>7.2f}x  {verdict(r / o <= 2)}")

hive = medians(sys.argv[4])
print()
print("A 10 MB hive of keys 500 levels deep against one of shallow keys (medians)")
print(f"{'step':12} {'MB':>6} {'deep ms':>9} {'shallow ms':>11} {'deep/shallow per byte':>22}  target <= 2x")
for step in ("SaveHive", "RewriteHive"):
    for (name, size) in sorted(k for k in hive if k[0] == f"BM_{step}_Deep"):
        deep, shallow = hive.get((name, size)), hive.get((f"BM_{step}_Shallow", size))
        if not shallow:
            continue
        ratio = shallow["bytes_per_second"] / deep["bytes_per_second"]
        print(f"{step:12} {size / 2**20:>6.1f} {seconds(deep) * 1e3:>9.1f} {seconds(shallow) * 1e3:>11.1f} "
              f"{ratio:>21.2f}x  {verdict(ratio <= 2)}")

import statistics
runs = {}
for line in open(sys.argv[3]):
    name, entries, file_bytes, ms, peak = line.split()
    runs.setdefault(name, []).append((int(file_bytes), float(ms), int(peak)))
def median(name, i):
    return statistics.median(r[i] for r in runs[name])
print()
print("One call in a fresh process, 100,000 entries (medians of the runs)")
# Plain records cost a few times the file; the bound is that no file, of
# any size, costs more than ten times itself.
print(f"{'case':22} {'file MB':>8} {'ms':>9} {'peak MB':>8} {'peak/file':>10}  target <= 10x")
for name in runs:
    f, ms, peak = median(name, 0), median(name, 1), median(name, 2)
    goal = "" if name.startswith("gkeyfile") else verdict(peak <= 10 * f)
    print(f"{name:22} {f / 1e6:>8.2f} {ms:>9.2f} {peak / 1e6:>8.2f} {peak / f:>9.2f}x  {goal}")
for step, target in (("load", 1.0), ("save", 1.0)):
    o, g = median(f"ini_{step}", 1), median(f"gkeyfile_{step}", 1)
    print(f"first {step}: INI service / GKeyFile {o / g:.2f}x  <= {target}x: {verdict(o / g <= target)}")
PY
