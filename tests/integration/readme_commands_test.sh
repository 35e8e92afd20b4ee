#!/usr/bin/env bash
# The README's commands work in the order it gives them on a fresh clone: its
# set-up line, then its install and package lines, run as written in a scratch
# copy of the tracked files. ./run-tests.sh is left out: it is what runs this.
# Installing goes to a staging folder (DESTDIR), and no window is opened.
# Usage: SCRIPT SOURCE-DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing to clone"
  exit 77
fi
# A fresh clone holds the tracked files, as they are now, and nothing else.
clone="$work/clone"
mkdir "$clone"
(cd "$source_dir" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$clone"

# The indented command lines of a README section, in order.
section_commands() {
  awk -v title="$1" '
    /^#/ { inside = (index($0, title) > 0); next }
    inside && /^    [^ ]/ { sub(/^    /, ""); print }
  ' "$clone/README.md"
}
mapfile -t setup < <(section_commands "Set-up on a fresh Debian 12 machine")
mapfile -t install < <(section_commands "Installing and the Debian package")
[[ ${#setup[@]} -ge 1 && ${#install[@]} -ge 2 ]] || fail "README: set-up or install commands not found"

# The set-up builds from scratch: compiler caches of earlier builds serve it.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$clone" CCACHE_NOHASHDIR=1
fi
staging="$work/staging"
unset DISPLAY WAYLAND_DISPLAY DESTDIR
for command in "${setup[@]}" "${install[@]}"; do
  [[ $command == ./run-tests.sh* ]] && continue
  echo "+ $command"
  # Only installing is staged; cpack stages its own files.
  destdir=()
  [[ $command == "cmake --install "* ]] && destdir=(DESTDIR="$staging")
  (cd "$clone" && env "${destdir[@]}" bash -euo pipefail -c "${command%%#*}") >"$work/step.log" 2>&1 ||
    { tail -n 40 "$work/step.log"; fail "README command: $command"; }
done

for file in build/preview-assets/font.fnt build/preview-assets/dunmerrow.img \
            build/preview-assets/tavro.img; do
  [[ -f "$clone/$file" ]] || fail "the set-up made no $file"
done
ls "$clone"/build/samples/*.img >/dev/null 2>&1 || fail "the set-up converted no sample"
[[ -x "$staging/usr/local/bin/TrelvaneImageTool" ]] || fail "cmake --install put no program in place"
[[ -f "$staging/usr/local/lib/cmake/TrelvaneImageTool/TrelvaneImageToolConfig.cmake" ]] ||
  fail "cmake --install put no CMake package in place"
ls "$clone"/build/trelvaneimagetool_*.deb >/dev/null 2>&1 || fail "cpack made no package"
echo "README commands: ok"
