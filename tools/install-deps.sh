#!/usr/bin/env bash
# Installs the Debian 12 packages that building (and, with --tests, testing)
# needs, skipping those already installed.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libjpeg-dev libpng-dev zlib1g-dev libgif-dev)
# Metafiles: Qt's 2D and SVG renderers, libemf2svg, and fonts for their text.
packages+=(qt6-base-dev qt6-svg-dev libemf2svg-dev fonts-dejavu-core)
if [[ "${1:-}" == "--tests" ]]; then
  # clang and its sanitizer runtimes build the sanitizer and fuzzer variant.
  packages+=(libgtest-dev clang libclang-rt-14-dev)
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
