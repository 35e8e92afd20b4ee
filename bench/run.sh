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
for package in hyperfine libjpeg-turbo-progs netpbm libvips-tools python3-pil imagemagick; do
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

# JPEG-2000: a 720 x 576 picture (opj_compress's defaults: lossless, five
# decompositions), one process, against OpenJPEG's own tool.
dpkg-query -W -f='${Status}' libopenjp2-tools 2>/dev/null | grep -q "install ok installed" ||
  DEBIAN_FRONTEND=noninteractive $([[ $(id -u) -ne 0 ]] && echo sudo) apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 libopenjp2-tools
cmake --build "$root/build/bench" --target jpeg2000 >/dev/null # the module the program loads for it
[[ -f frame.jp2 ]] || { convert rose: -resize '720x576!' frame.jp2.ppm && opj_compress -i frame.jp2.ppm -o frame.jp2 >/dev/null; }
compare jp2-720x576-process 1.1 "$tool frame.jp2" "opj_decompress -i frame.jp2 -o frame.opj.ppm"

echo
printf '%s\n' "${results[@]}"
