#!/usr/bin/env bash
# Usage: check_win32_package.sh ZIP PROGRAM README
# Fails unless ZIP passes its own checksum file and holds exactly PROGRAM and README as README.txt,
# with CR LF line ends, in one top folder named after the ZIP.
set -euo pipefail
zip=$(realpath "$1")
program=$(realpath "$2")
readme=$(realpath "$3")
top=$(basename "$zip" .zip)

(cd "$(dirname "$zip")" && sha256sum --check --strict "$top.zip.sha256")

listing=$(unzip -Z1 "$zip" | sort)
expected=$(printf '%s\n' "$top/README.txt" "$top/kestal_convert.exe" | sort)
if [ "$listing" != "$expected" ]; then
    printf '%s holds\n%s\nnot\n%s\n' "$zip" "$listing" "$expected" >&2
    exit 1
fi

unzip -p "$zip" "$top/kestal_convert.exe" | cmp - "$program"
text=$(mktemp)
trap 'rm -f "$text"' EXIT
unzip -p "$zip" "$top/README.txt" >"$text"
if grep -q -v $'\r$' "$text"; then
    echo "$top/README.txt has lines that do not end in CR LF" >&2
    exit 1
fi
tr -d '\r' <"$text" | cmp - "$readme"
echo "$zip: checksum, contents and README.txt line ends as they should be"
