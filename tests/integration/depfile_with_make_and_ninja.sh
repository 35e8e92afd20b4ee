#!/usr/bin/env bash
# Make and Ninja read the converter's dependency files: a MIF picture is
# converted again when one of its data files changes, and nothing else is;
# paths with spaces, '#' and '$' come through. Usage: SCRIPT PROGRAM FIXTURES
set -euo pipefail
program=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# An output's modification time, to the nanosecond.
stamp() { stat -c %y "$1"; }

setup() {
  local dir=$1
  mkdir -p "$dir/pics #1 \$x/planes" "$dir/out"
  cp "$fixtures/mif/files-rgb.mif" "$fixtures/mif/blue.pgx" "$dir/pics #1 \$x/"
  cp "$fixtures/mif/planes/red.pgm" "$fixtures/mif/planes/green.ras" "$dir/pics #1 \$x/planes/"
  cp "$fixtures/app/three-by-two.png" "$dir/plain.png"
  # Inputs older than anything built from them.
  find "$dir" -type f -exec touch -d 2020-01-01 {} +
}

# Runs the build tool given in $@ in $dir twice and after touching a data file.
check_tool() {
  local dir=$1; shift
  (cd "$dir" && "$@" >"$dir/first.log" 2>&1) || { cat "$dir/first.log"; fail "$1: first build"; }
  [[ -f "$dir/out/files-rgb.img" && -f "$dir/out/plain.img" ]] || fail "$1: outputs missing"
  cmp -s "$dir/out/plain.img" "$dir/expected-plain.img" || fail "$1: plain.img differs from a direct conversion"
  local mif plain
  mif=$(stamp "$dir/out/files-rgb.img")
  plain=$(stamp "$dir/out/plain.img")

  (cd "$dir" && "$@" >"$dir/second.log" 2>&1) || fail "$1: second build"
  [[ $(stamp "$dir/out/files-rgb.img") == "$mif" && $(stamp "$dir/out/plain.img") == "$plain" ]] ||
    { cat "$dir/second.log"; fail "$1: an unchanged build converted again"; }

  touch "$dir/pics #1 \$x/planes/green.ras"
  (cd "$dir" && "$@" >"$dir/third.log" 2>&1) || fail "$1: third build"
  [[ $(stamp "$dir/out/files-rgb.img") != "$mif" ]] || { cat "$dir/third.log"; fail "$1: a changed data file did not convert its MIF picture again"; }
  [[ $(stamp "$dir/out/plain.img") == "$plain" ]] || fail "$1: an unrelated picture was converted again"
  echo "$1: ok"
}

# Ninja: one edge per picture, its dependency file read as gcc's.
setup "$work/ninja"
"$program" -o "$work/ninja" "$work/ninja/plain.png" && mv "$work/ninja/plain.img" "$work/ninja/expected-plain.img"
cat >"$work/ninja/build.ninja" <<EOF
rule convert
  command = '$program' -o out --depfile \$out.d \$in
  depfile = \$out.d
  deps = gcc
build out/files-rgb.img: convert pics\$ #1\$ \$\$x/files-rgb.mif
build out/plain.img: convert plain.png
EOF
check_tool "$work/ninja" ninja

# Make: each rule's dependency file included when it exists.
setup "$work/make"
"$program" -o "$work/make" "$work/make/plain.png" && mv "$work/make/plain.img" "$work/make/expected-plain.img"
printf '%s\n' \
  "all: out/files-rgb.img out/plain.img" \
  "out/files-rgb.img: pics\\ \\#1\\ \$\$x/files-rgb.mif" \
  "	'$program' -o out --depfile \$@.d 'pics #1 \$\$x/files-rgb.mif'" \
  "out/plain.img: plain.png" \
  "	'$program' -o out --depfile \$@.d plain.png" \
  "-include out/files-rgb.img.d out/plain.img.d" >"$work/make/Makefile"
check_tool "$work/make" make
