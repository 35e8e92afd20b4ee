#!/usr/bin/env bash
# Compares the size --info names with ImageMagick's identify (package
# imagemagick), for every file of the given folders that both read. Prints
# each disagreement and a count; exits 1 when there was one.
# Usage: tools/check-info-against-identify.sh PROGRAM FOLDER...
set -uo pipefail
program=$1
shift
agreed=0 differed=0 unread=0
while IFS= read -r -d '' file; do
    info=$("$program" --info "$file" 2>/dev/null) || { unread=$((unread + 1)); continue; }
    ours=$(sed -E 's/^.*: [^ ]+ ([0-9]+x[0-9]+).*$/\1/' <<<"$info")
    theirs=$(identify -format '%wx%h\n' "$file[0]" 2>/dev/null | head -n 1)
    if [[ -z $theirs ]]; then
        echo "identify cannot read $file ($info)"
        continue
    fi
    if [[ $ours == "$theirs" ]]; then
        agreed=$((agreed + 1))
    else
        echo "DIFFERENT $file: --info $ours, identify $theirs"
        differed=$((differed + 1))
    fi
done < <(find "$@" -type f ! -name '*.sh' ! -name '*.py' ! -name '*.txt' ! -name '*.po' -print0 | sort -z)
echo "agree: $agreed, differ: $differed, not read by --info: $unread"
((differed == 0))
