#!/bin/sh
# Usage: check_win32_launcher.sh BUILD_DIR
# Installs the Windows build as its ZIP unpacks, into a folder whose name holds a space and an
# ampersand, puts tape images beside it, and starts the double-click script under wine as Windows
# starts a batch file, from a folder on another drive (C:, the script being on Z:), with a key on
# standard input. Fails unless the payload images are built beside the script, exactly, nothing is
# written where it started, and the messages come before the key prompt; the same when the script
# starts with an error level of 1. Then starts the script alone in a folder, as from a ZIP that was
# not extracted: it must say so, write nothing and still wait for a key. Last, starts the script
# in folders whose names hold a %, which wine's cmd reads in the script's path as a variable: it
# must build in its own folder or convert nothing anywhere, and say which.
set -eu
build=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
. "$here/releases.sh"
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
        echo "(the releases' names and messages it must show come from tests/releases.tsv)" >&2
        exit 1
    fi
}

unpacked="$work/un packed & more"
cmake --install "$build" --prefix "$unpacked" >/dev/null
make_tape_images "$unpacked"
start_script "$unpacked/Convert tape images.cmd" "$work/shown"

check_payload_images "$unpacked"
if [ -n "$(ls -A "$elsewhere")" ]; then
    echo "the script wrote into the folder it was started from:" >&2
    ls -A "$elsewhere" >&2
    exit 1
fi
shown_built=$(standard_error built | with_windows_line_ends; printf 'Press any key')
expect_shown "$work/shown" "$shown_built" "every message and then the key prompt"
echo "the script built every payload image beside itself and showed their messages, then waited for a key"

# Started with an error level of 1, which the script clears before pushd sets it only on failure.
remove_payload_images "$unpacked"
# It names the script from its own folder: cmd reads a batch file in a code page of its own, in
# which a host path's letters beyond ASCII may be others.
printf '@cmd /c exit 1\r\n@call "%%~dp0%s\\Convert tape images.cmd"\r\n' "$(basename "$unpacked")" >"$work/level_1.cmd"
start_script "$work/level_1.cmd" "$work/shown_level_1"
check_payload_images "$unpacked"
expect_shown "$work/shown_level_1" "$shown_built" "every message and then the key prompt, after an error level of 1"
echo "the script started with an error level of 1 built every payload image"

alone="$work/alone"
mkdir "$alone"
cp "$unpacked/Convert tape images.cmd" "$alone/"
make_tape_images "$alone"
before=$(ls -A "$alone")
start_script "$alone/Convert tape images.cmd" "$work/shown_alone"
if [ "$(ls -A "$alone")" != "$before" ] || [ -n "$(ls -A "$elsewhere")" ]; then
    echo "the script without its program wrote a file:" >&2
    ls -A "$alone" "$elsewhere" >&2
    exit 1
fi
expect_shown "$work/shown_alone" "$(printf '%s\r\n' \
    'kestal_convert.exe is not in this folder, so nothing was converted.' \
    'If you opened the ZIP file, extract it first: right-click it and choose Extract All.' \
    "Then put your tape images $(tape_image_names) in the extracted folder, beside" \
    'kestal_convert.exe, and double-click "Convert tape images" there.'
    printf 'Press any key')" "that the ZIP must be extracted, and then the key prompt"
echo "the script alone said to extract the ZIP, wrote nothing, and waited for a key"

# Folders whose names hold a %, which wine's cmd reads in the script's path as the start of a
# variable: each beside the folder that wine's cmd would name instead, where there is one, holding
# another unpacked ZIP and tape images, and started from a folder that holds the program and tape
# images too. Each row: the name, wine's reading of it (- for none), and what the script must do:
# build in its own folder alone (built), or convert nothing anywhere and say that its path changed
# (changed) or that it cannot enter its folder (unenterable), or, where wine's cmd fails before the
# script runs, convert nothing anywhere (nothing); with_script last where the folder it starts from
# holds a copy of the script too. a&b, whose short name keeps its &, holds no %: the script must
# quote its folder. Where wine's cmd names the other folder so that the script cannot tell it from
# its own (a %% beside the folder with one %), it converts there (elsewhere), as doc/maintaining.md
# says under wine's notes.
shown_changed=$(printf '%s\r\n' \
    'This script cannot enter its own folder, so nothing was converted.' \
    "Its folder's name, or the name of a folder above it, holds a %, which wine drops" \
    "from the script's path. Rename that folder, then try again."
    printf 'Press any key')
shown_unenterable=$(printf '%s\r\n' \
    'This script cannot enter its own folder, so nothing was converted.' \
    'If the folder is on a network drive, check that the drive can be reached, then try again.' \
    'Under wine, a % in the name of its folder or of a folder above it also keeps it out:' \
    'rename that folder.'
    printf 'Press any key')
cp "$unpacked/kestal_convert.exe" "$elsewhere/"
make_tape_images "$elsewhere"
# Every file of the rows' folders and of the folder the script starts from, with its size and
# checksum.
contents() {
    (cd "$work/rows" && find . -type f -exec cksum {} + | sort)
    (cd "$elsewhere" && find . -type f -exec cksum {} + | sort)
}
row=0
while IFS='|' read -r name reading outcome start; do
    row=$((row + 1))
    # Started from a folder that also holds the script: only the check of pushd's error level
    # keeps the script from converting there.
    if [ "$start" = with_script ]; then
        cp "$unpacked/Convert tape images.cmd" "$elsewhere/"
    else
        rm -f "$elsewhere/Convert tape images.cmd"
    fi
    own="$work/rows/$row/$name"
    for folder in "$own" "$work/rows/$row/$reading"; do
        [ "$reading" = - ] && [ "$folder" != "$own" ] && continue
        cmake --install "$build" --prefix "$folder" >/dev/null
        make_tape_images "$folder"
    done
    before=$(contents)
    start_script "$own/Convert tape images.cmd" "$work/shown_row"
    if [ "$outcome" = built ]; then
        check_payload_images "$own"
        remove_payload_images "$own"
    elif [ "$outcome" = elsewhere ]; then
        check_payload_images "$work/rows/$row/$reading"
        remove_payload_images "$work/rows/$row/$reading"
    fi
    if [ "$(contents)" != "$before" ]; then
        echo "the script in $own wrote a file it must not:" >&2
        contents >&2
        exit 1
    fi
    case $outcome in
    built) expect_shown "$work/shown_row" "$shown_built" "every message, for its own folder" ;;
    elsewhere)
        # Wine's cmd first says "Syntax error" of the path it misread, twice.
        sed '/^Syntax error\r$/d' "$work/shown_row" >"$work/shown_row_read"
        expect_shown "$work/shown_row_read" "$shown_built" "every message, for the other folder"
        ;;
    changed) expect_shown "$work/shown_row" "$shown_changed" "that its path changed" ;;
    unenterable) expect_shown "$work/shown_row" "$shown_unenterable" "that it cannot enter its folder" after_cmd ;;
    esac
    echo "the script in $name, beside ${reading#-}${start:+, started from a folder holding the script}, did as it must: $outcome"
done <<'ROWS'
100% tapes|100 tapes|changed
t%1|t|changed
t%1|-|unenterable
t%1|-|unenterable|with_script
a&b|-|built
tapes 50% and 20%|tapes 50|built
%a b%|-|unenterable
(50%) & 20%|(50|built
é%ü%|é|unenterable
a%b%c|-|unenterable
a%%b|-|unenterable
%%|-|unenterable
v1%%|-|unenterable
a%%b|a%b|elsewhere
%%ab|%ab|elsewhere
ab%%|ab%|elsewhere
x%0y|x|nothing
x%*y|x|nothing
ROWS
