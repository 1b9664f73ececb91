#!/bin/sh
# Usage: check_win32_launcher.sh BUILD_DIR
# Installs the Windows build as its ZIP unpacks, into a folder whose name holds a space and an
# ampersand, puts tape images beside it, and starts the double-click script under wine as Windows
# starts a batch file, from a folder on another drive (C:, the script being on Z:), with a key on
# standard input. Fails unless the payload images are built beside the script, exactly, nothing is
# written where it started, and the messages come before the key prompt; the same when the script
# starts with an error level of 1. Then starts the script alone in a folder, as from a ZIP that was
# not extracted: it must say so, write nothing and still wait for a key. Last, starts the script
# in a folder whose name holds a %, which wine's cmd drops from the script's path: alone, so that
# the folder named without the % cannot be entered, from a folder that holds the program and tape
# images; and beside a folder of that name, holding another unpacked ZIP and tape images. Each
# time it must say that it cannot enter its own folder, write nothing anywhere, and wait for a key.
set -eu
build=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
elsewhere=$(mktemp -d "$(winepath -u 'C:\')/kestal_convert_elsewhere.XXXXXX")
trap 'rm -rf "$work" "$elsewhere"' EXIT
# dash runs no EXIT trap for a signal that ends it: an interrupted run cleans up too.
trap 'exit 130' INT TERM HUP

# Starts the script SCRIPT with a key on its input, its window's text going to SHOWN. wine's exit
# status is that of the last command, here pause's: the window's text tells.
start_script() {
    windows_name=$(winepath -w "$1")
    (cd "$elsewhere" && printf '\r\n' | wine "$windows_name" >"$2" 2>&1) || true
}

# Fails unless the window's text SHOWN begins with TEXT, whose lines end in CR LF; with a fourth
# word, unless it holds TEXT after whatever cmd itself said first.
expect_shown() {
    shown=$(cat "$1")
    if [ $# -ge 4 ]; then
        shown=${shown#*"$(printf '%s\n' "$2" | head -n 1)"}
        shown=$(printf '%s\n' "$2" | head -n 1)$shown
    fi
    if [ "$(printf '%s' "$shown" | head -c ${#2})" != "$2" ]; then
        printf 'the window showed, not %s:\n' "$3" >&2
        od -c "$1" >&2
        exit 1
    fi
}

unpacked="$work/un packed & more"
cmake --install "$build" --prefix "$unpacked" >/dev/null
head -c 45066 /dev/urandom >"$unpacked/KESTAL.TAP"
head -c 47178 /dev/urandom >"$unpacked/KESTAL12.TAP"
start_script "$unpacked/Convert tape images.cmd" "$work/shown"

sh "$here/check_payload_images.sh" "$unpacked"
if [ -n "$(ls -A "$elsewhere")" ]; then
    echo "the script wrote into the folder it was started from:" >&2
    ls -A "$elsewhere" >&2
    exit 1
fi
expect_shown "$work/shown" "$(printf '\r\nKES_V10.bin successfully built.\r\n\r\nKES_V12.bin successfully built.\r\nPress any key')" \
    "both messages and then the key prompt"
echo "the script built both payload images beside itself and showed their messages, then waited for a key"

# Started with an error level of 1, which the script clears before pushd sets it only on failure.
rm "$unpacked"/KES_V1[02].bin
printf '@cmd /c exit 1\r\n@call "%s"\r\n' "$(winepath -w "$unpacked/Convert tape images.cmd")" >"$work/level_1.cmd"
start_script "$work/level_1.cmd" "$work/shown_level_1"
sh "$here/check_payload_images.sh" "$unpacked"
expect_shown "$work/shown_level_1" "$(printf '\r\nKES_V10.bin successfully built.\r\n\r\nKES_V12.bin successfully built.\r\nPress any key')" \
    "both messages and then the key prompt, after an error level of 1"
echo "the script started with an error level of 1 built both payload images"

alone="$work/alone"
mkdir "$alone"
cp "$unpacked/Convert tape images.cmd" "$alone/"
head -c 45066 /dev/urandom >"$alone/KESTAL.TAP"
start_script "$alone/Convert tape images.cmd" "$work/shown_alone"
if [ "$(ls -A "$alone")" != "$(printf '%s\n' "Convert tape images.cmd" KESTAL.TAP)" ] || [ -n "$(ls -A "$elsewhere")" ]; then
    echo "the script without its program wrote a file:" >&2
    ls -A "$alone" "$elsewhere" >&2
    exit 1
fi
expect_shown "$work/shown_alone" "$(printf '%s\r\n' \
    'kestal_convert.exe is not in this folder, so nothing was converted.' \
    'If you opened the ZIP file, extract it first: right-click it and choose Extract All.' \
    'Then put your tape images KESTAL.TAP and KESTAL12.TAP in the extracted folder, beside' \
    'kestal_convert.exe, and double-click "Convert tape images" there.'
    printf 'Press any key')" "that the ZIP must be extracted, and then the key prompt"
echo "the script alone said to extract the ZIP, wrote nothing, and waited for a key"

mkdir "$work/unenterable"
unenterable="$work/unenterable/100% tapes"
mkdir "$unenterable"
cp "$unpacked/Convert tape images.cmd" "$unenterable/"
cp "$unpacked/kestal_convert.exe" "$unpacked/KESTAL.TAP" "$unpacked/KESTAL12.TAP" "$elsewhere/"
start_script "$unenterable/Convert tape images.cmd" "$work/shown_unenterable"
if [ "$(ls -A "$elsewhere")" != "$(printf '%s\n' KESTAL.TAP KESTAL12.TAP kestal_convert.exe)" ] ||
    [ "$(ls -A "$unenterable")" != "Convert tape images.cmd" ]; then
    echo "the script that cannot enter its own folder wrote a file:" >&2
    ls -A "$elsewhere" "$unenterable" >&2
    exit 1
fi
expect_shown "$work/shown_unenterable" "$(printf '%s\r\n' \
    'This script cannot enter its own folder, so nothing was converted.' \
    'If the folder is on a network drive, check that the drive can be reached, then try again.'
    printf 'Press any key')" "that it cannot enter its own folder, and then the key prompt" after_cmd
echo "the script in a folder it cannot enter said so, converted nothing where it started, and waited for a key"

# Beside the folder that wine's cmd names instead, which holds another unpacked ZIP and tape images:
# for 100% tapes, 100 tapes (the % dropped); for t%1, t (the % and the script's first argument).
rm "$elsewhere"/*
# Every file of the folders, with its size and checksum.
contents() {
    (cd "$work/$1" && find . -type f -exec cksum {} + | sort)
}
for pair in "100% tapes:100 tapes" "t%1:t"; do
    beside="beside_${pair#*:}"
    own="$work/$beside/${pair%%:*}"
    for folder in "$own" "$work/$beside/${pair#*:}"; do
        cmake --install "$build" --prefix "$folder" >/dev/null
        head -c 45066 /dev/urandom >"$folder/KESTAL.TAP"
        head -c 47178 /dev/urandom >"$folder/KESTAL12.TAP"
    done
    before=$(contents "$beside")
    start_script "$own/Convert tape images.cmd" "$work/shown_beside"
    if [ "$(contents "$beside")" != "$before" ] || [ -n "$(ls -A "$elsewhere")" ]; then
        echo "the script in $own wrote a file:" >&2
        contents "$beside" >&2
        ls -A "$elsewhere" >&2
        exit 1
    fi
    expect_shown "$work/shown_beside" "$(printf '%s\r\n' \
        'This script cannot enter its own folder, so nothing was converted.' \
        "Its folder's name, or the name of a folder above it, holds a %, which wine drops" \
        "from the script's path. Rename that folder, then try again."
        printf 'Press any key')" "that it cannot enter its own folder, and then the key prompt"
    echo "the script in ${pair%%:*} beside ${pair#*:} said it cannot enter its folder and converted nowhere"
done
