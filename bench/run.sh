#!/usr/bin/env bash
# Times TrelvaneImageTool against the tools a user would pick instead, side by
# side in one run with hyperfine, and prints the ratios of the medians (only
# ratios carry over from one run or machine to the next).
#
#   bench/run.sh [work-folder]     (default /tmp/trelvane-bench)
#
# Installs the public tools it compares with when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/trelvane-bench}
pybin=/usr/bin/python3 # Debian's Python, which python3-pil belongs to

need=()
for package in hyperfine libjpeg-turbo-progs netpbm libvips-tools python3-pil imagemagick giflib-tools linux-perf; do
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
cd "$work"
# Inputs from ImageMagick's built-in pictures, made once.
[[ -f big.jpg ]] || convert rose: -resize '4000x3000!' -quality 90 big.jpg
[[ -f big.png ]] || convert rose: -resize '4000x3000!' big.png
[[ -f frame.jpg ]] || convert rose: -resize '720x576!' -quality 90 frame.jpg
[[ -f frame.png ]] || convert rose: -resize '720x576!' frame.png
[[ -f big-lzw.tif ]] || convert rose: -resize '4000x3000!' -compress lzw big-lzw.tif
[[ -f big.bmp ]] || convert rose: -resize '4000x3000!' -type truecolor BMP3:big.bmp
[[ -f frame.gif ]] || convert rose: -resize '720x576!' frame.gif
if [[ ! -d small ]]; then
  mkdir -p small
  for i in $(seq -w 1 200); do
    convert rose: -resize '256x256!' -modulate 100,100,$((10#$i % 100 + 50)) "small/p$i.png"
    convert "small/p$i.png" -quality 90 "small/p$i.jpg"
  done
fi

results=()
# compare NAME TARGET_RATIO OUR_COMMAND PEER_COMMAND [MORE_PEERS...]
compare() {
  local name=$1 target=$2; shift 2
  local json="$work/$name.json"
  hyperfine -N --warmup 3 --min-runs 10 ${HYPERFINE_OUTPUT:+--output="$HYPERFINE_OUTPUT"} --export-json "$json" "$@" >/dev/null
  results+=("$("$pybin" - "$json" "$name" "$target" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))["results"]
ours, peers = data[0], data[1:]
name, target = sys.argv[2], float(sys.argv[3])
first = peers[0]
ratio = ours["median"] / first["median"]
lines = [f"{name}: ours {ours['median']*1000:.1f} ms"]
for peer in peers:
    lines.append(f"  {peer['command'].split()[0].split('/')[-1]} {peer['median']*1000:.1f} ms (ours/it {ours['median']/peer['median']:.2f})")
verdict = "meets" if ratio <= target else "MISSES"
lines.append(f"  ratio to {first['command'].split()[0].split('/')[-1]}: {ratio:.2f}, target <= {target} -> {verdict}")
print("\n".join(lines))
PY
)")
}

compare jpeg-4000x3000 1.0 "$tool big.jpg" "djpeg -ppm -outfile big.ppm big.jpg" "vips rawsave big.jpg big.vips.raw" "convert big.jpg rgb:big.magick.rgb"
compare png-4000x3000 0.8 "$tool big.png" "vips rawsave big.png big.vips.raw" "convert big.png rgb:big.magick.rgb"
compare png-200-small 0.7 "$tool $(echo small/*.png)" "$pybin $root/bench/pillow_convert.py $(echo small/*.png)"
compare jpeg-200-small 0.4 "$tool $(echo small/*.jpg)" "$pybin $root/bench/pillow_convert.py $(echo small/*.jpg)"
compare jpeg-720x576-process 1.5 "$tool frame.jpg" "djpeg -ppm -outfile frame.ppm frame.jpg"
# pngtopnm writes to standard output: hyperfine sends it to a file (ours prints nothing).
HYPERFINE_OUTPUT=./frame.ppm compare png-720x576-process 1.0 "$tool frame.png" "pngtopnm frame.png"

compare tiff-lzw-4000x3000 0.8 "$tool big-lzw.tif" "vips rawsave big-lzw.tif big-lzw.vips.raw" "convert big-lzw.tif rgb:big-lzw.magick.rgb"
HYPERFINE_OUTPUT=./big.ppm compare bmp24-4000x3000 0.5 "$tool big.bmp" "bmptopnm big.bmp"
compare gif-720x576-process 1.5 "$tool frame.gif" "gif2rgb -1 -o frame.rgb frame.gif"
# JPEG-2000: a 720 x 576 picture (opj_compress's defaults: lossless, five
# decompositions), one process, against OpenJPEG's own tool.
dpkg-query -W -f='${Status}' libopenjp2-tools 2>/dev/null | grep -q "install ok installed" ||
  DEBIAN_FRONTEND=noninteractive $([[ $(id -u) -ne 0 ]] && echo sudo) apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 libopenjp2-tools
[[ -f frame.jp2 ]] || { convert rose: -resize '720x576!' frame.jp2.ppm && opj_compress -i frame.jp2.ppm -o frame.jp2 >/dev/null; }
compare jp2-720x576-process 1.1 "$tool frame.jp2" "opj_decompress -i frame.jp2 -o frame.opj.ppm"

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
  cpu_compare tiff-lzw-4000x3000 0.8 "$tool big-lzw.tif" "vips rawsave big-lzw.tif big-lzw.vips.raw"
  cpu_compare bmp24-4000x3000 0.5 "$tool big.bmp" "bmptopnm big.bmp"
  cpu_compare gif-720x576-process 1.5 "$tool frame.gif" "gif2rgb -1 -o frame.rgb frame.gif"
fi
