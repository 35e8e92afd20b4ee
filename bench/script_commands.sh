#!/usr/bin/env bash
# --info and --render beside the public tools' nearest equivalents, side by
# side in one run with hyperfine; prints the ratios of the medians (only
# ratios carry over from one run or machine to the next).
#
#   --info on 1,000 files     vs  identify -ping (ImageMagick) and vipsheader (libvips),
#                                 each given all the files in one process
#   --info on a 16384² PNG    vs  the same (Debian's ImageMagick policy refuses
#                                 pictures that large: identify fails, marked FAILED)
#   --render of one screen    vs  convert (ImageMagick) and vips, compositing
#                                 the same backdrop and sprite onto 720 x 576 and
#                                 writing PNG; and --render of the backdrop alone
#
#   bench/script_commands.sh [PROGRAM] [work-folder]
#   (defaults: build/release/app/TrelvaneImageTool, /tmp/trelvane-bench-script)
#
# Installs hyperfine, imagemagick and libvips-tools when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$root/build/release/app/TrelvaneImageTool}")
work=${2:-/tmp/trelvane-bench-script}

need=()
for package in hyperfine imagemagick libvips-tools; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || need+=("$package")
done
if [[ ${#need[@]} -gt 0 ]]; then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${need[@]}"
fi

mkdir -p "$work/many"
cd "$work"
# 1,000 files: 50 PNG, JPEG, GIF, BMP and TIFF pictures of 64 x 48 to
# 1024 x 768, made once from ImageMagick's built-in picture, each copied 20
# times (the files are read anew every time; their content need not differ).
if [[ $(find many -type f | wc -l) -ne 1000 ]]; then
  formats=(png jpg gif bmp tif)
  for i in $(seq 1 50); do
    format=${formats[$((i % 5))]}
    size=$((64 + (i % 16) * 64))x$((48 + (i % 16) * 48))
    convert rose: -resize "$size!" "one.$format"
    for copy in $(seq 0 19); do
      cp "one.$format" "many/p$((i + copy * 50)).$format"
    done
  done
fi
# A 16384 x 16384 PNG (about 0.8 MB: one colour compresses well).
[[ -f huge.png ]] || python3 - <<'PY'
import struct, zlib
width = height = 16384
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
compressor = zlib.compressobj(9)
row = b'\0' + b'\x20\x40\x60' * width
data = b''.join(compressor.compress(row) for _ in range(height)) + compressor.flush()
with open('huge.png', 'wb') as out:
    out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
              + chunk(b'IDAT', data) + chunk(b'IEND', b''))
PY
# The screen: a 720 x 576 backdrop and a keyed 120 x 90 sprite, as PNG for
# the peers and as raw images for the program (decoding costs the same to all).
[[ -f backdrop.png ]] || convert rose: -resize '720x576!' backdrop.png
[[ -f sprite.png ]] || convert rose: -resize '120x90!' -fill magenta -draw 'rectangle 0,0 30,20' sprite.png
[[ -f backdrop.img ]] || "$tool" -q backdrop.png sprite.png

files=(many/*)
hyperfine --warmup 2 --min-runs 10 --export-json info.json -N \
  -n "TrelvaneImageTool --info (1,000 files)" "$tool --info ${files[*]}" \
  -n "identify -ping (1,000 files)" "identify -ping -format %wx%h\\n ${files[*]}" \
  -n "vipsheader (1,000 files)" "vipsheader ${files[*]}" >/dev/null
hyperfine --warmup 2 --min-runs 20 --export-json huge.json -N -i \
  -n "TrelvaneImageTool --info (16384² PNG)" "$tool --info huge.png" \
  -n "identify -ping (16384² PNG)" "identify -ping huge.png" \
  -n "vipsheader (16384² PNG)" "vipsheader huge.png" >/dev/null
hyperfine --warmup 3 --min-runs 30 --export-json render.json -N -i \
  -n "TrelvaneImageTool --render (backdrop + keyed sprite)" "$tool --render out-trelvane.png backdrop.img --at 300,200 --key sprite.img" \
  -n "TrelvaneImageTool --render (backdrop alone)" "$tool --render out-plain.png backdrop.img" \
  -n "convert -composite" "convert -size 720x576 xc:black backdrop.png -composite ( sprite.png -transparent magenta ) -geometry +300+200 -composite out-convert.png" \
  -n "vips composite2" "sh -c 'vips composite2 backdrop.png sprite.png out-vips.png over --x 300 --y 200'" >/dev/null

python3 - info.json huge.json render.json <<'PY'
import json, sys
for path in sys.argv[1:]:
    results = json.load(open(path))['results']
    base = results[0]['median']
    print()
    for r in results:
        failed = '   FAILED' if any(code != 0 for code in r['exit_codes']) else ''
        print(f"{r['command']:<55} median {r['median'] * 1000:9.2f} ms (user {r['user'] * 1000:7.2f} ms)"
              f"   x{r['median'] / base:6.2f}{failed}")
PY
