#!/bin/sh
# Usage: check_win32_launcher.sh BUILD_DIR
# Installs the Windows build as its ZIP unpacks, puts tape images beside it, and starts the
# double-click script under wine from another folder with a key on standard input. Fails unless
# the payload images are built beside the script, exactly, and the messages come before the key
# prompt.
set -eu
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A space in the folder's name, as in most Windows users' folders.
unpacked="$work/un packed"
cmake --install "$build" --prefix "$unpacked" >/dev/null
head -c 45066 /dev/urandom >"$unpacked/KESTAL.TAP"
head -c 47178 /dev/urandom >"$unpacked/KESTAL12.TAP"
mkdir "$work/elsewhere"
script=$(winepath -w "$unpacked/Convert tape images.cmd")
(cd "$work/elsewhere" && printf '\r\n' | wine cmd /c "$script" >"$work/shown" 2>&1)

for release in 10:KESTAL.TAP:37888 12:KESTAL12.TAP:40000; do
    IFS=: read -r version tape length <<END
$release
END
    dd if="$unpacked/$tape" bs=1 skip=7177 count="$length" status=none | cmp - "$unpacked/KES_V$version.bin"
done
if [ -n "$(ls -A "$work/elsewhere")" ]; then
    echo "the script wrote into the folder it was started from:" >&2
    ls -A "$work/elsewhere" >&2
    exit 1
fi
messages=$(printf '\r\nKES_V10.bin successfully built.\r\n\r\nKES_V12.bin successfully built.\r\nPress any key')
if [ "$(head -c ${#messages} "$work/shown")" != "$messages" ]; then
    echo "the window showed, not both messages and then the key prompt:" >&2
    od -c "$work/shown" >&2
    exit 1
fi
echo "the script built both payload images beside itself and showed their messages, then waited for a key"
