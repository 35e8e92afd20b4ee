#!/usr/bin/env bash
# Installs what is missing, builds the program (everything that cmake --install
# and cpack then put in place) and converts the bundled sample pictures into
# build/samples/ (each .img beside its source copy), then the preview's sample
# sources into its working folder build/preview-assets/ (font.fnt,
# dunmerrow.img, tavro.img), and starts the preview window there when a display
# is available. Both folders are the script's own: CMake's folders in build/
# (build/preview holds the preview library's build) are left alone.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVANE_TESTS=OFF
cmake --build build

rm -rf build/samples
mkdir -p build/samples
cp res/samples/* build/samples/
rm -f build/samples/*.sh
(
  cd build/samples
  ../app/TrelvaneImageTool *.png *.jpg *.bmp
  ls -l *.img
)

# The preview reads its assets from the folder it starts in. The glyph strip
# is converted with the font flag; its characters are the preview's set.
rm -rf build/preview-assets
mkdir -p build/preview-assets
cp res/preview/font.png res/preview/dunmerrow.png res/preview/tavro.png build/preview-assets/
(
  cd build/preview-assets
  ../app/TrelvaneImageTool -font font.png
  ../app/TrelvaneImageTool dunmerrow.png tavro.png
  rm font.png dunmerrow.png tavro.png
  ls -l font.fnt dunmerrow.img tavro.img
)

# PREVIEW WINDOW: the program started without file names in
# build/preview-assets shows the preview of the assets just made; without a
# display, say so.
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "Starting the preview window in build/preview-assets/ (close it to finish)"
  cd build/preview-assets
  exec ../app/TrelvaneImageTool
fi
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the preview's assets are ready in build/preview-assets/;"
echo "start the window there with: (cd build/preview-assets && ../app/TrelvaneImageTool)"
