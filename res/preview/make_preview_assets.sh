#!/bin/sh
# Remakes the preview's sample sources with the project's own helper programs:
# the glyph strip from DejaVu Sans (Debian's fonts-dejavu-core; its licence
# lets rendered glyphs be shipped), and the backdrop and moving picture, which
# are drawn pixel by pixel. Pass the build folder that holds tools/ (default:
# build). run-samples.sh turns these sources into font.fnt, dunmerrow.img and
# tavro.img.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
"$build/tools/trelvane-glyphstrip" --font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
  --size 24 --output "$here/font.png"
"$build/tools/trelvane-sample-pictures" "$here"
