#!/usr/bin/env bash
# Peak memory and wall time of converting files whose bytes are mostly never
# read: a small picture padded with zeros, and MIF pictures whose data files
# are far larger than the picture. The padding is made sparse (truncate), so
# the files take no disk space.
#
#   bench/input_bytes.sh BUILD-FOLDER [padding-GiB]      (default 4)
#
# BUILD-FOLDER is a Release build holding app/TrelvaneImageTool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD-FOLDER [padding-GiB]}" && pwd)
gib=${2:-4}
program=$build/app/TrelvaneImageTool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A small PNG followed by zeros up to the padding.
cp "$root/tests/fixtures/app/three-by-two.png" padded.png
truncate -s "${gib}G" padded.png

# Three 1 x 1 PGM data files, each padded to half the padding.
mkdir padded-planes
for plane in r g b; do
  printf 'P5 1 1 255\n\x80' >"padded-planes/$plane.pgm"
  truncate -s "$((gib * 512))M" "padded-planes/$plane.pgm"
done
printf 'MIF\ncomponent data=padded-planes/r.pgm\ncomponent data=padded-planes/g.pgm\ncomponent data=padded-planes/b.pgm\nend\n' >padded.mif

# Three 16384 x 16384 PGM data files (zeros after the header), cropped to 1 x 1.
mkdir large-planes
for plane in r g b; do
  printf 'P5 16384 16384 255\n' >"large-planes/$plane.pgm"
  truncate -s $((19 + 16384 * 16384)) "large-planes/$plane.pgm"
done
printf 'MIF\ncomponent width=1 height=1 data=large-planes/r.pgm\ncomponent width=1 height=1 data=large-planes/g.pgm\ncomponent width=1 height=1 data=large-planes/b.pgm\nend\n' >cropped.mif

# The same data files used whole: a legitimate picture of 1 GiB of pixels,
# for comparison (its output takes 768 MiB of disk).
printf 'MIF\ncomponent data=large-planes/r.pgm\ncomponent data=large-planes/g.pgm\ncomponent data=large-planes/b.pgm\nend\n' >whole.mif

printf '%-14s %10s %8s %s\n' file "peak RSS" "wall" "exit"
for file in padded.png padded.mif cropped.mif whole.mif; do
  status=0
  /usr/bin/time -f '%M %e' -o time.txt "$program" "$file" 2>err.txt || status=$?
  read -r kb seconds <time.txt
  printf '%-14s %7d MB %7ss %s\n' "$file" $((kb / 1024)) "$seconds" "$status"
  if [[ -s err.txt ]]; then sed 's/^/    /' err.txt; fi
done
