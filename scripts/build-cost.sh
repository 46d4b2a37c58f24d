#!/usr/bin/env bash
# Measures what a cold build costs without waiting for a two-core machine: builds the default
# configuration from nothing in a folder of its own, without ccache, every compile and link
# through scripts/cpu-time.sh, then lists the costliest objects and targets in CPU seconds and the
# compiles that needed the most memory.
#   scripts/build-cost.sh [build folder] [jobs]     (default build/cost, 3 jobs)
#   scripts/build-cost.sh --windows [build folder] [jobs]
#                                                   the Windows build of scripts/test-windows.sh
#                                                   (default build/cost-windows), built only
#   scripts/build-cost.sh --report [build folder]   the lists again, from the last run's log
# Two cores finish a build in about (total CPU seconds) / 2 of wall time when the last targets
# are not left to one core.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

report_only=0
windows=0
if [ "${1:-}" = --report ]; then
  report_only=1
  shift
elif [ "${1:-}" = --windows ]; then
  windows=1
  shift
fi
if ((windows)); then
  build=${1:-build/cost-windows}
else
  build=${1:-build/cost}
fi
jobs=${2:-3}
log=$root/$build/cpu-cost.log

report() {
  python3 - "$log" "$build/.ninja_log" <<'PY'
import collections, re, sys
rows = []
peaks = []
for line in open(sys.argv[1]):
    # user sys [peak KiB] output (logs written before the peak column have three fields)
    parts = line.split()
    if len(parts) == 4:
        peaks.append((int(parts[2]), parts[3]))
        parts = [parts[0], parts[1], parts[3]]
    if len(parts) == 3:
        rows.append((float(parts[0]) + float(parts[1]), parts[2].strip()))
def target(path):
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", path)
    return m.group(1) if m else "link " + path.rsplit("/", 1)[-1]
total = sum(c for c, _ in rows)
links = sum(c for c, p in rows if not p.endswith((".o", ".obj", ".gch")))
print(f"total {total:.0f} CPU s ({total / 120:.1f} min on 2 cores), links {links:.0f} s, {len(rows)} steps")
print("costliest objects:")
for c, p in sorted(rows, reverse=True)[:20]:
    print(f"  {c:7.1f}  {p}")
per = collections.Counter()
for c, p in rows:
    per[target(p)] += c
print("costliest targets (objects and link):")
for t, c in per.most_common(20):
    print(f"  {c:7.1f}  {t}")
compiles = [(k, p) for k, p in peaks if p.endswith((".o", ".obj", ".gch"))]
if compiles:
    print("most memory per compile (peak resident):")
    for k, p in sorted(compiles, reverse=True)[:8]:
        print(f"  {k / 1048576:7.2f} GiB  {p}")
# The wall-clock tail: how long the build ran with fewer jobs than cores busy.
try:
    spans = []
    for line in open(sys.argv[2]):
        if line.startswith("#"):
            continue
        s, e, _, out, _ = line.split("\t")
        spans.append((int(s), int(e), out))
    end = max(e for _, e, _ in spans)
    last = sorted(spans, key=lambda x: x[1])[-5:]
    print(f"wall {end / 1000:.0f} s; the last steps to finish:")
    for s, e, out in last:
        print(f"  {s / 1000:7.1f} .. {e / 1000:7.1f}  {out}")
except (OSError, ValueError):
    pass
PY
}

if ((report_only)); then
  report
  exit 0
fi

rm -rf "$build"
mkdir -p "$build"
: >"$log"
if ((windows)); then
  # The same configuration and targets as the test command's Windows step, without ccache.
  launchers="-DCMAKE_C_COMPILER_LAUNCHER=$root/scripts/cpu-time.sh"
  launchers+=" -DCMAKE_CXX_COMPILER_LAUNCHER=$root/scripts/cpu-time.sh"
  launchers+=" -DCMAKE_C_LINKER_LAUNCHER=$root/scripts/cpu-time.sh"
  launchers+=" -DCMAKE_CXX_LINKER_LAUNCHER=$root/scripts/cpu-time.sh"
  start=$SECONDS
  CCACHE_DISABLE=1 PELKO_COST_LOG=$log PELKO_JOBS=$jobs PELKO_WINDOWS_BUILD=$root/$build \
    PELKO_WINDOWS_CMAKE_ARGS=$launchers bash scripts/test-windows.sh --build-only
  echo "build-cost: built in $((SECONDS - start)) s with $jobs jobs"
  report
  exit 0
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g1" -DCMAKE_C_FLAGS_RELEASE="-O2 -g1" -DPELKO_BENCH=OFF \
  -DCMAKE_C_COMPILER_LAUNCHER="$root/scripts/cpu-time.sh" \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$root/scripts/cpu-time.sh" \
  -DCMAKE_C_LINKER_LAUNCHER="$root/scripts/cpu-time.sh" \
  -DCMAKE_CXX_LINKER_LAUNCHER="$root/scripts/cpu-time.sh" >/dev/null
start=$SECONDS
CCACHE_DISABLE=1 PELKO_COST_LOG=$log cmake --build "$build" -j "$jobs"
echo "build-cost: built in $((SECONDS - start)) s with $jobs jobs"
report
