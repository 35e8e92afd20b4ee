#!/usr/bin/env bash
# The bash completion offers the options, folders after -o, files elsewhere;
# that of the glyph strip tool its options and font files after --font.
# Usage: SCRIPT COMPLETION-FILE GLYPHSTRIP-COMPLETION-FILE
# Not -e: compgen fails when nothing matches, as completion functions expect.
set -uo pipefail
source "$1"
source "$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "out dir" outputs
touch photo.png pic.jpg "two words.png" notes.txt Sans.ttf

failures=0
# expect "WORDS (the last one is completed)" "EXPECTED, sorted, joined with |"
# The first word names the program whose completion runs.
expect() {
    local IFS=' '
    read -r -a COMP_WORDS <<<"$1"
    [[ $1 == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    if [[ ${COMP_WORDS[0]} == trelvane-glyphstrip ]]; then
        _trelvane_glyphstrip
    else
        _TrelvaneImageTool
    fi
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
    if [[ $got != "$2" ]]; then
        echo "FAIL: '$1': got '$got', expected '$2'"
        failures=$((failures + 1))
    fi
}

expect "TrelvaneImageTool --" "--|--at|--charset|--depfile|--files-from|--fixed-pitch|--font|--help|--info|--jobs|--json|--key|--max-width|--measure|--null|--output-dir|--quiet|--render|--text|--to-png|--version|--view"
expect "TrelvaneImageTool --files-from n" "notes.txt"
expect "TrelvaneImageTool --files-from notes.txt --n" "--null"
expect "TrelvaneImageTool --render screen.png --at " ""
expect "TrelvaneImageTool --render screen.png --font p" "photo.png|pic.jpg"
expect "TrelvaneImageTool --measure font.fnt --text " ""
expect "TrelvaneImageTool --to-png -o o" "out dir|outputs"
expect "TrelvaneImageTool --view --charset " ""
expect "TrelvaneImageTool --view --charset -- p" "photo.png|pic.jpg"
expect "TrelvaneImageTool -f" "-font"
expect "TrelvaneImageTool -q p" "photo.png|pic.jpg"
expect "TrelvaneImageTool -o " "out dir|outputs"
expect "TrelvaneImageTool a.png --output-dir o" "out dir|outputs"
expect "TrelvaneImageTool --output-dir = o" "out dir|outputs"
expect "TrelvaneImageTool --output-dir=o" "out dir|outputs"
expect "TrelvaneImageTool --depfile n" "notes.txt"
expect "TrelvaneImageTool -- -" ""
expect "TrelvaneImageTool -- t" "two words.png"
# "--" as the value of -o does not end the options.
expect "TrelvaneImageTool -o -- --ve" "--version"
expect "TrelvaneImageTool -font photo.png t" "two words.png"
expect "trelvane-glyphstrip --v" "--version"
expect "trelvane-glyphstrip --font S" "Sans.ttf"
expect "trelvane-glyphstrip -o t" "two words.png"
expect "trelvane-glyphstrip --font Sans.ttf --size " ""
expect "trelvane-glyphstrip --charset=" ""

if ((failures > 0)); then
    exit 1
fi
echo "bash completion: ok"
