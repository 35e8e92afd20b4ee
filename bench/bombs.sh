#!/usr/bin/env bash
# Peak memory and wall time of converting hostile pictures: files of a few
# kilobytes that declare huge pictures, buffers or amounts of work, and files
# whose bytes are mostly never read. Every one must stay within 1.5 GiB and a
# few seconds; most are refused with one line. The files are made by
# bench/make_bombs.py and here; large ones are sparse (truncate), so they take
# no disk space.
#
#   bench/bombs.sh BUILD-FOLDER [--large]
#
# BUILD-FOLDER is a Release build holding app/TrelvaneImageTool and its modules.
# --large adds legitimate large pictures that must convert within the budget: a
# 16384 x 16384 progressive JPEG (made with cjpeg) and a 12000 x 12000 RGB
# JPEG-2000 code stream in one tile (made with opj_compress; minutes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD-FOLDER}" && pwd)
program=$build/app/TrelvaneImageTool
large=${2:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/bench/make_bombs.py" "$root/tests/fixtures"

# A small PNG followed by 4 GiB of zeros.
cp "$root/tests/fixtures/app/three-by-two.png" padded.png
truncate -s 4G padded.png
# A MIF of three 1 x 1 PGM data files, each padded to 2 GiB.
mkdir padded-planes
for plane in r g b; do
  printf 'P5 1 1 255\n\x80' >"padded-planes/$plane.pgm"
  truncate -s 2G "padded-planes/$plane.pgm"
done
printf 'MIF\ncomponent data=padded-planes/r.pgm\ncomponent data=padded-planes/g.pgm\ncomponent data=padded-planes/b.pgm\nend\n' >padded.mif
# Three 16384 x 16384 PGM data files cropped to 1 x 1.
mkdir large-planes
for plane in r g b; do
  printf 'P5 16384 16384 255\n' >"large-planes/$plane.pgm"
  truncate -s $((19 + 16384 * 16384)) "large-planes/$plane.pgm"
done
printf 'MIF\ncomponent width=1 height=1 data=large-planes/r.pgm\ncomponent width=1 height=1 data=large-planes/g.pgm\ncomponent width=1 height=1 data=large-planes/b.pgm\nend\n' >cropped.mif
# The same three files whole: a 16384 x 16384 picture of three components.
printf 'MIF\ncomponent data=large-planes/r.pgm\ncomponent data=large-planes/g.pgm\ncomponent data=large-planes/b.pgm\nend\n' >planes.mif

files=(empty-scans-7k.jpg empty-scans-150b.jpg empty-scans-8192.jpg eob-scans-16384.jpg eob-scans.mif cut-photo.jpg
       rgb-16384.j2k rgba-16384.jp2 tiny-blocks-8192.j2k tiny-blocks-16384.j2k one-tile-16384.tif rectangles.wmf
       clip-holes.wmf stacked-text.wmf rectangles.emf lines.emf surplus.png empty-chunks.png rgba16-16384.png padded.png
       padded.mif cropped.mif planes.mif)
if [[ $large == --large ]]; then
  # A PPM of side x side: rows of a colour ramp, shifted every few rows.
  ramp() {
    python3 - "$1" <<'EOF'
import sys
side = int(sys.argv[1])
out = sys.stdout.buffer
out.write(b'P6\n%d %d\n255\n' % (side, side))
base = bytes(((i // 3) * 5 + (i % 3) * 70) & 255 for i in range(side * 3 + 3 * 256))
for y in range(side):
    out.write(base[3 * ((y // 8) % 256):][:side * 3])
EOF
  }
  ramp 16384 | cjpeg -progressive -sample 2x2 -quality 85 >progressive-16384.jpg
  ramp 12000 >ramp-12000.ppm
  opj_compress -i ramp-12000.ppm -o rgb-12000.j2k -r 50 >/dev/null
  rm ramp-12000.ppm
  files+=(progressive-16384.jpg rgb-12000.j2k)
fi

# 100,000 one-pixel pictures (short names, to stay within the kernel's 2 MiB
# of arguments), converted on two threads with a dependency file.
mkdir m
python3 -c "
for i in range(100000):
    open('m/%x' % i, 'wb').write(b'P5 1 1 255\\n\\x80')"

# row LABEL SIZE ARGUMENTS...: runs the program once and prints its figures.
row() {
  local label=$1 size=$2 status=0 kb seconds
  shift 2
  /usr/bin/time -f '%M %e' -o time.txt "$program" "$@" 2>err.txt || status=$?
  read -r kb seconds < <(tail -n 1 time.txt) # after "Command exited with ..." on failures
  printf '%-22s %12s %7d MB %7ss %s\n' "$label" "$size" $((kb / 1024)) "$seconds" "$status"
  if [[ -s err.txt ]]; then head -n 5 err.txt | sed 's/^/    /'; fi
}

printf '%-22s %12s %10s %8s %s\n' file "file size" "peak RSS" "wall" "exit"
for file in "${files[@]}"; do
  row "$file" "$(stat -c %s "$file")" "$file"
  rm -f -- "${file%.*}.img"
done
row "100000 files, depfile" 1200000 -q -j 2 --depfile m.d m/*
