#!/usr/bin/env bash
# Installs the Debian 12 packages that building (and, with --tests, testing)
# needs, skipping those already installed.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libjpeg-dev libpng-dev zlib1g-dev libgif-dev libfreetype-dev libtiff-dev)
# The window: Qt 6 Widgets, X11 for the lock-key panes, a font to draw text with.
packages+=(qt6-base-dev libxkbcommon-dev libx11-dev fonts-dejavu-core)
# Metafiles: Qt's SVG renderer and libemf2svg.
packages+=(qt6-svg-dev libemf2svg-dev libuemf-dev)
packages+=(libopenjp2-7-dev) # JPEG-2000, in its module
# The Debian package (cpack -G DEB): dpkg-shlibdeps finds its dependencies, and
# file tells it which files are programs and libraries.
packages+=(dpkg-dev file)
packages+=(libdeflate-dev) # inflates PNG data
if [[ "${1:-}" == "--tests" ]]; then
  # clang and its sanitizer runtimes build the sanitizer and fuzzer variant.
  packages+=(libgtest-dev clang libclang-rt-14-dev)
  # The window tests: pdfinfo and pdftoppm check printed pages; the program
  # is started once on a virtual X server and driven with xdotool.
  packages+=(poppler-utils xvfb xdotool)
  # Dependency files read by Make (Ninja is already there); the package checked by lintian.
  packages+=(make lintian)
  # bench/bombs.sh --large makes its large legitimate pictures with these encoders.
  packages+=(libjpeg-turbo-progs libopenjp2-tools)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
