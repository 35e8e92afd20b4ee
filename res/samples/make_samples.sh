#!/bin/sh
# Draws the bundled sample pictures. Needs ImageMagick (convert).
set -eu
cd "$(dirname "$0")"
convert -size 320x200 gradient:'#1b2a6b-#f28c38' \
  -fill '#ffd35c' -draw 'circle 240,120 240,95' \
  -fill '#203018' -draw 'polygon 0,200 0,150 80,120 160,160 240,130 320,170 320,200' \
  dusk.png
convert -size 96x64 xc:'#3060a0' -fill '#e0e040' -draw 'rectangle 8,8 40,40' \
  -fill '#c03030' -draw 'circle 70,32 70,12' BMP3:tiles.bmp
convert -seed 7 -size 256x192 plasma:tomato-steelblue -quality 90 -strip plasma.jpg
