#!/usr/bin/env bash
# Installs what is missing, builds the program and converts the bundled sample
# pictures into build/samples/ (each .img beside its source copy).
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVANE_TESTS=OFF
cmake --build build --target TrelvaneImageTool

rm -rf build/samples
mkdir -p build/samples
cp res/samples/* build/samples/
rm -f build/samples/*.sh
cd build/samples
../app/TrelvaneImageTool *.png *.jpg *.bmp
ls -l *.img
