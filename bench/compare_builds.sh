#!/usr/bin/env bash
# Times two builds of the converter side by side in one run (alternating
# runs), on the pictures bench/run.sh uses, and prints the ratio of
# the medians for each case: new / old. For a change that must not make the
# converter slower; only the ratios carry over between runs and machines.
#
#   bench/compare_builds.sh OLD-PROGRAM NEW-PROGRAM [work-folder]
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
work=${3:-/tmp/trelvane-compare}
bench=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
source "$bench/inputs.sh"
make_bench_inputs
[[ -f big.jp2 ]] || convert rose: -resize '4000x3000!' -quality 40 big.jp2

# The two programs run alternately, one run each in turn, so that whatever
# else loads the machine weighs on both alike; medians of the runs.
printf '%-28s %10s %10s %8s\n' case "old ms" "new ms" new/old
run_case() {
  local name=$1; shift
  python3 - "$name" "${RUNS:-15}" "$old" "$new" "$@" <<'PY'
import statistics, subprocess, sys, time
name, runs, old, new, args = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]
times = {old: [], new: []}
for i in range(runs + 2):
    for program in (old, new) if i % 2 == 0 else (new, old):
        start = time.perf_counter()
        subprocess.run([program, *args], check=True, stdout=subprocess.DEVNULL)
        if i >= 2:  # the first runs warm the caches
            times[program].append(time.perf_counter() - start)
o, n = (statistics.median(times[p]) * 1000 for p in (old, new))
print(f"{name:<28} {o:10.1f} {n:10.1f} {n / o:8.2f}")
PY
}
run_case jpeg-4000x3000 -q big.jpg
run_case png-4000x3000 -q big.png
run_case tiff-lzw-4000x3000 -q big-lzw.tif
run_case bmp-4000x3000 -q big.bmp
run_case jp2-4000x3000 -q big.jp2
run_case gif-720x576 -q frame.gif
run_case png-200-small -q small/*.png
run_case jpeg-200-small -q small/*.jpg
