#!/usr/bin/env bash
# Times TrelvaneImageTool against the tools a user would pick instead, side by
# side in one run with hyperfine, and prints the ratios of the medians (only
# ratios carry over from one run or machine to the next). Beside each case
# stands its floor: the library decoding the same files and nothing else
# (bench/decode_floor.c, or the library's own tool), and dd writing as many
# bytes as the converter writes; the converter cannot do better than their sum.
#
#   bench/run.sh [work-folder]     (default /tmp/trelvane-bench)
#
# Installs the public tools it compares with when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/trelvane-bench}
pybin=/usr/bin/python3 # Debian's Python, which python3-pil belongs to

need=()
for package in hyperfine libjpeg-turbo-progs netpbm libvips-tools python3-pil imagemagick giflib-tools libtiff-tools linux-perf time; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || need+=("$package")
done
if [[ ${#need[@]} -gt 0 ]]; then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${need[@]}"
fi
"$root/tools/install-deps.sh"

cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVANE_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" --target TrelvaneImageTool >/dev/null
tool="$root/build/bench/app/TrelvaneImageTool"
mkdir -p "$work"
floor="$work/decode_floor"
cc -O2 -o "$floor" "$root/bench/decode_floor.c" -ljpeg -lpng -lgif -ltiff

mkdir -p "$work"
cd "$work"
# Inputs from ImageMagick's built-in pictures, made once.
source "$root/bench/inputs.sh"
make_bench_inputs
# Twenty big pictures of each kind for one process; their outputs are written
# beside them, so each kind has a folder.
mkdir -p big20/jpeg big20/png
for i in $(seq -w 1 20); do
  [[ -f big20/jpeg/b$i.jpg ]] || cp big.jpg "big20/jpeg/b$i.jpg"
  [[ -f big20/png/b$i.png ]] || cp big.png "big20/png/b$i.png"
done

# Bytes the converter writes for the files: each raw image is a 4-byte header
# and 3 bytes a pixel (run once to learn the sizes).
written_bytes() {
  "$tool" "$@" >/dev/null
  local total=0 name
  for name in "$@"; do
    total=$((total + $(stat -c %s "${name%.*}.img")))
  done
  echo "$total"
}

results=()
# compare NAME TARGET_RATIO OUR_COMMAND PEER_COMMAND [MORE_PEERS...]
# TARGET_RATIO "-" prints no verdict. With DECODE_FLOOR (a command) and
# WRITE_BYTES set, the floor is timed in the same run.
compare() {
  local name=$1 target=$2; shift 2
  local json="$work/$name.json"
  local floors=()
  [[ -n "${DECODE_FLOOR:-}" ]] && floors+=("$DECODE_FLOOR")
  [[ -n "${WRITE_BYTES:-}" ]] && floors+=("dd if=/dev/zero of=$work/floor.bin bs=64K count=$(((WRITE_BYTES + 65535) / 65536)) status=none")
  hyperfine -N --warmup "${WARMUP:-3}" --min-runs "${MIN_RUNS:-10}" ${HYPERFINE_OUTPUT:+--output="$HYPERFINE_OUTPUT"} \
    --export-json "$json" "$@" "${floors[@]}" >/dev/null
  results+=("$("$pybin" - "$json" "$name" "$target" "${DECODE_FLOOR:+decode}" "${WRITE_BYTES:+write}" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))["results"]
name, target = sys.argv[2], sys.argv[3]
floor_names = [word for word in sys.argv[4:] if word]
floors = data[len(data) - len(floor_names):]
ours, peers = data[0], data[1:len(data) - len(floor_names)]
def tool(result):
    command = result["command"]
    if command.startswith("sh -c"): # a loop: name what it runs
        command = command.split(" do ", 1)[1]
    return command.split()[0].split("/")[-1] + (" -j 1" if " -j 1 " in command else "")
lines = [f"{name}: ours {ours['median']*1000:.1f} ms"]
for peer in peers:
    lines.append(f"  {tool(peer)} {peer['median']*1000:.1f} ms (ours/it {ours['median']/peer['median']:.2f})")
ratio = ours["median"] / peers[0]["median"]
if target == "-":
    lines.append(f"  ratio to {tool(peers[0])}: {ratio:.2f}")
else:
    verdict = "meets" if ratio <= float(target) else "MISSES"
    lines.append(f"  ratio to {tool(peers[0])}: {ratio:.2f}, target <= {target} -> {verdict}")
if floors:
    parts = [f"{word} {result['median']*1000:.1f} ms" for word, result in zip(floor_names, floors)]
    total = sum(result["median"] for result in floors)
    lines.append(f"  floor: {' + '.join(parts)} = {total*1000:.1f} ms (ours/floor {ours['median']/total:.2f})")
print("\n".join(lines))
PY
)")
}

DECODE_FLOOR="djpeg -outfile /dev/null big.jpg" WRITE_BYTES=$(written_bytes big.jpg) \
  compare jpeg-4000x3000 0.75 "$tool big.jpg" "djpeg -ppm -outfile big.ppm big.jpg" "vips rawsave big.jpg big.vips.raw" "convert big.jpg rgb:big.magick.rgb"
DECODE_FLOOR="$floor big.png" WRITE_BYTES=$(written_bytes big.png) \
  compare png-4000x3000 0.35 "$tool big.png" "vips rawsave big.png big.vips.raw" "convert big.png rgb:big.magick.rgb" "$tool -j 1 big.png"
DECODE_FLOOR="$floor $(echo small/*.png)" WRITE_BYTES=$(written_bytes small/*.png) \
  compare png-200-small 0.2 "$tool $(echo small/*.png)" "$pybin $root/bench/pillow_convert.py $(echo small/*.png)"
DECODE_FLOOR="$floor $(echo small/*.jpg)" WRITE_BYTES=$(written_bytes small/*.jpg) \
  compare jpeg-200-small 0.25 "$tool $(echo small/*.jpg)" "$pybin $root/bench/pillow_convert.py $(echo small/*.jpg)"
# Twenty big files in one process (720 MB of output a run: fewer runs). The
# peers: the same program one file at a time (-j 1; the target is against
# it), Pillow in one process, the library's tool once per file.
WARMUP=1 MIN_RUNS=5 DECODE_FLOOR="$floor $(echo big20/jpeg/*.jpg)" WRITE_BYTES=$(written_bytes big20/jpeg/*.jpg) \
  compare jpeg-20-big 0.6 "$tool $(echo big20/jpeg/*.jpg)" "$tool -j 1 $(echo big20/jpeg/*.jpg)" \
  "$pybin $root/bench/pillow_convert.py $(echo big20/jpeg/*.jpg)" \
  "sh -c 'for f in big20/jpeg/*.jpg; do djpeg -ppm -outfile \"\${f%.jpg}.ppm\" \"\$f\"; done'"
WARMUP=1 MIN_RUNS=5 DECODE_FLOOR="$floor $(echo big20/png/*.png)" WRITE_BYTES=$(written_bytes big20/png/*.png) \
  compare png-20-big 0.6 "$tool $(echo big20/png/*.png)" "$tool -j 1 $(echo big20/png/*.png)" \
  "$pybin $root/bench/pillow_convert.py $(echo big20/png/*.png)" \
  "sh -c 'for f in big20/png/*.png; do vips rawsave \"\$f\" \"\${f%.png}.vips.raw\"; done'"
DECODE_FLOOR="djpeg -outfile /dev/null frame.jpg" WRITE_BYTES=$(written_bytes frame.jpg) \
  compare jpeg-720x576-process 1.0 "$tool frame.jpg" "djpeg -ppm -outfile frame.ppm frame.jpg"
# pngtopnm writes to standard output: hyperfine sends it to a file (ours prints nothing).
HYPERFINE_OUTPUT=./frame.ppm DECODE_FLOOR="$floor frame.png" WRITE_BYTES=$(written_bytes frame.png) \
  compare png-720x576-process 0.6 "$tool frame.png" "pngtopnm frame.png"

# One small picture (256 x 256) per process, as a build calls the converter
# once per file: hyperfine -N, 200 runs a round and three rounds, each
# program writing its file over the one of the run before (pngtopnm's
# standard output goes to a file). Each round's medians and interquartile
# ranges, and the median of the rounds' ratios against the target.
per_file() { # NAME TARGET PEER_OUTPUT OUR_COMMAND PEER_COMMAND
  local name=$1 target=$2 output=$3 round jsons=()
  for round in 1 2 3; do
    hyperfine -N --warmup 20 --runs "${PER_FILE_RUNS:-200}" ${output:+--output="$output"} \
      --export-json "$work/$name-$round.json" "$4" "$5" >/dev/null
    jsons+=("$work/$name-$round.json")
  done
  results+=("$("$pybin" - "$name" "$target" "${jsons[@]}" <<'PY'
import json, statistics, sys
name, target, files = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
def spread(result):
    q = statistics.quantiles(result["times"], n=4)
    return f"{result['median']*1000:.2f} ms (IQR {q[0]*1000:.2f}-{q[2]*1000:.2f})"
lines, ratios = [f"{name} (one process per file, {len(files)} rounds):"], []
for i, path in enumerate(files, 1):
    ours, peer = json.load(open(path))["results"]
    ratio = ours["median"] / peer["median"]
    ratios.append(ratio)
    tool = peer["command"].split()[0].split("/")[-1]
    lines.append(f"  round {i}: ours {spread(ours)}, {tool} {spread(peer)}, ratio {ratio:.2f}")
ratio = statistics.median(ratios)
lines.append(f"  median ratio {ratio:.2f}, target <= {target:g} -> {'meets' if ratio <= target else 'MISSES'}")
print("\n".join(lines))
PY
)")
}
per_file jpeg-256x256-per-file 1.0 "" "$tool small/p001.jpg" "djpeg -ppm -outfile small/p001.ppm small/p001.jpg"
per_file png-256x256-per-file 0.6 small/p001.ppm "$tool small/p001.png" "pngtopnm small/p001.png"

# Putting a new file in place of an old one (what each run above does), the
# ways a converter can: bench/replace_bench.c, on this folder's file system.
cc -O2 -o "$work/replace_bench" "$root/bench/replace_bench.c"
mkdir -p "$work/replace"
results+=("$("$work/replace_bench" "$work/replace" 200 196612 7)")

# One small picture per process, 200 processes, as a build calls the converter
# once per file; the loop's shell costs every command the same.
WARMUP=1 MIN_RUNS=5 compare jpeg-200-processes 1.0 \
  "sh -c 'for f in small/*.jpg; do $tool \"\$f\"; done'" \
  "sh -c 'for f in small/*.jpg; do djpeg -ppm -outfile \"\${f%.jpg}.ppm\" \"\$f\"; done'"
WARMUP=1 MIN_RUNS=5 compare png-200-processes 0.6 \
  "sh -c 'for f in small/*.png; do $tool \"\$f\"; done'" \
  "sh -c 'for f in small/*.png; do pngtopnm \"\$f\" >\"\${f%.png}.ppm\"; done'"

DECODE_FLOOR="$floor big-lzw.tif" WRITE_BYTES=$(written_bytes big-lzw.tif) \
  compare tiff-lzw-4000x3000 0.8 "$tool big-lzw.tif" "vips rawsave big-lzw.tif big-lzw.vips.raw" "convert big-lzw.tif rgb:big-lzw.magick.rgb"
# One big deflate TIFF converted alone: with two jobs its bands of strips are
# read on two threads; the peer is the same program with -j 1.
[[ -f big-deflate.tif ]] || tiffcp -c zip -r 16 big-lzw.tif big-deflate.tif
DECODE_FLOOR="$floor big-deflate.tif" WRITE_BYTES=$(written_bytes big-deflate.tif) \
  compare tiff-deflate-4000x3000-alone - "$tool -j 2 big-deflate.tif" "$tool -j 1 big-deflate.tif"
HYPERFINE_OUTPUT=./big.ppm DECODE_FLOOR="dd if=big.bmp of=/dev/null bs=1M status=none" WRITE_BYTES=$(written_bytes big.bmp) \
  compare bmp24-4000x3000 0.5 "$tool big.bmp" "bmptopnm big.bmp"
DECODE_FLOOR="$floor frame.gif" WRITE_BYTES=$(written_bytes frame.gif) \
  compare gif-720x576-process 1.5 "$tool frame.gif" "gif2rgb -1 -o frame.rgb frame.gif"
# A larger GIF: how far giflib's decoding of the LZW codes (the floor) leaves
# the converter from 0.6 x gif2rgb, the mark a decoder of our own would need.
[[ -f big.gif ]] || convert rose: -resize '2000x1500!' big.gif
DECODE_FLOOR="$floor big.gif" WRITE_BYTES=$(written_bytes big.gif) \
  compare gif-2000x1500 0.6 "$tool big.gif" "gif2rgb -1 -o big.rgb big.gif"
# JPEG-2000: a 720 x 576 picture (opj_compress's defaults: lossless, five
# decompositions), one process, against OpenJPEG's own tool.
dpkg-query -W -f='${Status}' libopenjp2-tools 2>/dev/null | grep -q "install ok installed" ||
  DEBIAN_FRONTEND=noninteractive $([[ $(id -u) -ne 0 ]] && echo sudo) apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 libopenjp2-tools
[[ -f frame.jp2 ]] || { convert rose: -resize '720x576!' frame.jp2.ppm && opj_compress -i frame.jp2.ppm -o frame.jp2 >/dev/null; }
WRITE_BYTES=$(written_bytes frame.jp2) compare jp2-720x576-process 1.1 "$tool frame.jp2" "opj_decompress -i frame.jp2 -o frame.opj.ppm"
# A 4000 x 3000 lossy picture of one tile (rate 20), converted alone: the
# converter gives OpenJPEG both cores; opj_decompress uses one by default.
# Grok's tool is a peer to measure against only.
dpkg-query -W -f='${Status}' grokj2k-tools 2>/dev/null | grep -q "install ok installed" ||
  DEBIAN_FRONTEND=noninteractive $([[ $(id -u) -ne 0 ]] && echo sudo) apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 grokj2k-tools
# (big.ppm is a peer's output above: the encoder reads a file of its own.)
[[ -f big-source.ppm ]] || djpeg -ppm -outfile big-source.ppm big.jpg
[[ -f big-lossy.jp2 ]] || opj_compress -i big-source.ppm -o big-lossy.jp2 -r 20 >/dev/null
WRITE_BYTES=$(written_bytes big-lossy.jp2) MIN_RUNS=5 compare jp2-4000x3000 0.6 "$tool big-lossy.jp2" \
  "opj_decompress -i big-lossy.jp2 -o big.opj.ppm" "grk_decompress -i big-lossy.jp2 -o big.grk.ppm" "$tool -j 1 big-lossy.jp2"

# Peak memory of one big conversion (the resident set's high-water mark).
peak_mb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}'; }
ours_jpeg=$(peak_mb "$tool" big.jpg)
results+=("$(awk -v o="$ours_jpeg" -v d="$(peak_mb djpeg -ppm -outfile big.ppm big.jpg)" -v p="$(peak_mb "$tool" big.png)" \
  'BEGIN { printf "peak memory, one 4000 x 3000 JPEG: ours %s MB, djpeg %s MB, target <= 16 MB -> %s\n  one 4000 x 3000 PNG: ours %s MB", o, d, (o <= 16 ? "meets" : "MISSES"), p }')")
results+=("$(awk -v a="$(peak_mb "$tool" -j 1 big-deflate.tif)" -v b="$(peak_mb "$tool" -j 2 big-deflate.tif)" \
  'BEGIN { printf "  one 4000 x 3000 deflate TIFF: ours -j 1 %s MB, -j 2 %s MB", a, b }')")

echo
printf '%s\n' "${results[@]}"

# On a shared machine wall-clock medians wobble: the processor time of the
# same commands (perf stat, 20 runs each) gives a second, steadier ratio.
if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
  cpu_ms() { # mean task-clock of a command, in ms
    perf stat -r 20 -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ {print $1}'
  }
  cpu_compare() { # NAME TARGET OUR_COMMAND PEER_COMMAND
    local ours peer
    ours=$(cpu_ms $3)
    peer=$(cpu_ms $4)
    awk -v n="$1" -v t="$2" -v a="$ours" -v b="$peer" -v p="${4%% *}" \
      'BEGIN { r = a / b; printf "%s (processor time): ours %.1f ms, %s %.1f ms, ratio %.2f, target <= %s -> %s\n", n, a, p, b, r, t, (r <= t ? "meets" : "MISSES") }'
  }
  echo
  cpu_compare jpeg-720x576-process 1.0 "$tool frame.jpg" "djpeg -ppm -outfile frame.ppm frame.jpg"
  cpu_compare png-720x576-process 0.6 "$tool frame.png" "pngtopnm frame.png"
  cpu_compare tiff-lzw-4000x3000 0.8 "$tool big-lzw.tif" "vips rawsave big-lzw.tif big-lzw.vips.raw"
  cpu_compare bmp24-4000x3000 0.5 "$tool big.bmp" "bmptopnm big.bmp"
  cpu_compare gif-720x576-process 1.5 "$tool frame.gif" "gif2rgb -1 -o frame.rgb frame.gif"
fi
