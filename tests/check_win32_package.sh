#!/usr/bin/env bash
# Usage: check_win32_package.sh ZIP PROGRAM LAUNCHER LICENSE PROGRAM_SOURCE
# Fails unless ZIP passes its own checksum file and holds exactly PROGRAM, LAUNCHER as
# "Convert tape images.cmd", LICENSE as LICENSE.txt and a README.txt, in one top folder named
# after the ZIP, all text with CR LF line ends. README.txt is for a Windows user: lines of at most
# 80 columns, each title's underline as long as the title, no build or install command,
# extracting the ZIP as its first step, and every message of PROGRAM_SOURCE and the launcher's own.
set -euo pipefail
zip=$(realpath "$1")
program=$(realpath "$2")
launcher=$(realpath "$3")
licence=$(realpath "$4")
program_source=$(realpath "$5")
top=$(basename "$zip" .zip)

(cd "$(dirname "$zip")" && sha256sum --check --strict "$top.zip.sha256")

listing=$(unzip -Z1 "$zip" | sort)
expected=$(printf '%s\n' "$top/README.txt" "$top/LICENSE.txt" "$top/kestal_convert.exe" \
    "$top/Convert tape images.cmd" | sort)
if [ "$listing" != "$expected" ]; then
    printf '%s holds\n%s\nnot\n%s\n' "$zip" "$listing" "$expected" >&2
    exit 1
fi

unzip -p "$zip" "$top/kestal_convert.exe" | cmp - "$program"
text=$(mktemp -d)
trap 'rm -rf "$text"' EXIT
# dash runs no EXIT trap for a signal that ends it: an interrupted run cleans up too.
trap 'exit 130' INT TERM HUP
for entry in README.txt LICENSE.txt "Convert tape images.cmd"; do
    unzip -p "$zip" "$top/$entry" >"$text/$entry"
    if grep -q -v $'\r$' "$text/$entry"; then
        echo "$top/$entry has lines that do not end in CR LF" >&2
        exit 1
    fi
done
# The launcher as the build made it, with its line ends or without.
cmp <(tr -d '\r' <"$text/Convert tape images.cmd") <(tr -d '\r' <"$launcher")
tr -d '\r' <"$text/LICENSE.txt" | cmp - "$licence"

tr -d '\r' <"$text/README.txt" >"$text/readme"
if grep -n '.\{81\}' "$text/readme" >&2; then
    echo "$top/README.txt has lines wider than 80 columns" >&2
    exit 1
fi
if grep -n -i -E '\b(cmake|apt-get|ctest|cpack|sudo|git)\b|~/|/usr/' "$text/readme" >&2; then
    echo "$top/README.txt gives commands for building or installing, not for using" >&2
    exit 1
fi
if ! awk '/^(=+|-+)$/ && length($0) != length(title) { print NR - 1 ": " title; wrong = 1 }
          { title = $0 } END { exit wrong }' "$text/readme" >&2; then
    echo "$top/README.txt underlines a title with a line of another length" >&2
    exit 1
fi
if [ "$(grep -m 1 -E '^[0-9]+\. ' "$text/readme")" != "1. Extract the ZIP first" ]; then
    echo "$top/README.txt does not begin its steps with extracting the ZIP" >&2
    exit 1
fi
# Each message of the program is a string ending in \n; each of the launcher's begins with an echo
# that follows no other.
messages=$(grep -o -E '"[^"]*\\n"' "$program_source" | sed -e 's/^"//' -e 's/\\n"$//' -e 's/^\\n//'
    tr -d '\r' <"$launcher" | awk '/^echo / && !after_echo { print substr($0, 6) } { after_echo = /^echo / }')
[ -n "$messages" ] || { echo "no messages found in $program_source" >&2; exit 1; }
while IFS= read -r message; do
    if ! grep -q -F -- "$message" "$text/readme"; then
        echo "$top/README.txt does not explain the message: $message" >&2
        exit 1
    fi
done <<<"$messages"
echo "$zip: checksum, contents, text line ends and README.txt as they should be"
