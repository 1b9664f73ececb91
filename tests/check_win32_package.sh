#!/usr/bin/env bash
# Usage: check_win32_package.sh ZIP PROGRAM README LAUNCHER
# Fails unless ZIP passes its own checksum file and holds exactly PROGRAM, LAUNCHER as
# "Convert tape images.cmd" and README.txt, in one top folder named after the ZIP: the script and
# README.txt with CR LF line ends, README.txt opening with a word on the script and then holding
# README whole.
set -euo pipefail
zip=$(realpath "$1")
program=$(realpath "$2")
readme=$(realpath "$3")
launcher=$(realpath "$4")
top=$(basename "$zip" .zip)

(cd "$(dirname "$zip")" && sha256sum --check --strict "$top.zip.sha256")

listing=$(unzip -Z1 "$zip" | sort)
expected=$(printf '%s\n' "$top/README.txt" "$top/kestal_convert.exe" "$top/Convert tape images.cmd" | sort)
if [ "$listing" != "$expected" ]; then
    printf '%s holds\n%s\nnot\n%s\n' "$zip" "$listing" "$expected" >&2
    exit 1
fi

unzip -p "$zip" "$top/kestal_convert.exe" | cmp - "$program"
text=$(mktemp -d)
trap 'rm -rf "$text"' EXIT
for entry in README.txt "Convert tape images.cmd"; do
    unzip -p "$zip" "$top/$entry" >"$text/$entry"
    if grep -q -v $'\r$' "$text/$entry"; then
        echo "$top/$entry has lines that do not end in CR LF" >&2
        exit 1
    fi
done
tr -d '\r' <"$text/Convert tape images.cmd" | cmp - "$launcher"
if ! head -n 3 "$text/README.txt" | grep -q '"Convert tape images.cmd"'; then
    echo "$top/README.txt does not open with a word on the double-click script" >&2
    exit 1
fi
tr -d '\r' <"$text/README.txt" | tail -c "$(wc -c <"$readme")" | cmp - "$readme"
echo "$zip: checksum, contents and text line ends as they should be"
