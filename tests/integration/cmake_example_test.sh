#!/usr/bin/env bash
# The CMake package at work: install into a temporary prefix, build the
# example project against it with Ninja, and check that a second build
# converts only the picture that changed (and a MIF picture again when one of
# its data files changed), with the same bytes as converting directly.
# Usage: SCRIPT CMAKE BUILD-DIR EXAMPLE-SOURCE-DIR
set -euo pipefail
cmake=$1
build=$2
example=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# Modification time to the nanosecond and inode of every output, one a line.
stamps() { (cd "$work/build" && stat -c '%n %y %i' pictures/*.img fonts/*.fnt); }

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log"
# The example is built from a copy: touching its pictures must not touch the sources.
cp -R "$example" "$work/src"
find "$work/src" -type f -exec touch -d 2020-01-01 {} +
"$cmake" -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log" ||
  { cat "$work/configure.log"; fail "configure"; }
"$cmake" --build "$work/build" >"$work/build1.log" || { cat "$work/build1.log"; fail "first build"; }

# The same bytes as the installed program writes when called directly.
program="$work/prefix/bin/TrelvaneImageTool"
mkdir "$work/direct"
"$program" -o "$work/direct" "$work/src/pictures/icon.png" "$work/src/pictures/backdrop.png" "$work/src/pictures/badge.mif"
"$program" -font -o "$work/direct" "$work/src/fonts/digits.png"
for output in pictures/icon.img pictures/backdrop.img pictures/badge.img fonts/digits.fnt; do
  cmp "$work/build/$output" "$work/direct/$(basename "$output")" || fail "$output differs from a direct conversion"
done

before=$(stamps)
"$cmake" --build "$work/build" >"$work/build2.log"
[[ $(stamps) == "$before" ]] || fail "a build with nothing changed converted again"

# Only what changed, and what it was read from.
expect_rewritten() {
  local touched=$1 rewritten=$2 after changed
  before=$(stamps)
  touch "$work/src/$touched"
  "$cmake" --build "$work/build" >"$work/build3.log" || { cat "$work/build3.log"; fail "build after touching $touched"; }
  after=$(stamps)
  # diff exits 1 when the lists differ, as they should.
  changed=$({ diff <(echo "$before") <(echo "$after") || true; } | sed -n 's/^> \([^ ]*\) .*/\1/p' | paste -sd ' ')
  [[ $changed == "$rewritten" ]] || fail "touching $touched rewrote '$changed', expected '$rewritten'"
  echo "touched $touched: rewrote $changed"
}
expect_rewritten pictures/icon.png pictures/icon.img
expect_rewritten pictures/planes/green.ras pictures/badge.img
expect_rewritten fonts/digits.png fonts/digits.fnt
echo "cmake example: ok"
