#!/bin/sh
# Usage: check_tool_on_wide_inodes.sh PROGRAM
# Runs PROGRAM, a build of the tool, in a FUSE view (tests/mirror_fs.py) where every file's inode
# number needs more than 32 bits, as on XFS, many NFS servers and overlayfs, with both tape images
# beneath. Fails unless both payload images are built, byte for byte, with both messages. For a
# 32-bit build, which answers such a file only with 64-bit inode numbers.
set -eu
program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap '/usr/bin/python3 "$here/mirror_fs.py" --unmount "$work/view" 2>/dev/null || true; rm -rf "$work"' EXIT
# dash runs no EXIT trap for a signal that ends it: an interrupted run cleans up too.
trap 'exit 130' INT TERM HUP
mkdir "$work/backing" "$work/view"
head -c 45066 /dev/urandom >"$work/backing/KESTAL.TAP"
head -c 47178 /dev/urandom >"$work/backing/KESTAL12.TAP"
# Its errors into a file: fusermount's helper, which stays beside the view, may still speak when
# the view is gone.
if ! /usr/bin/python3 "$here/mirror_fs.py" --inode $(((1 << 32) + 7)) "$work/backing" "$work/view" \
    2>"$work/mount_errors"; then
    cat "$work/mount_errors" >&2
    exit 1
fi
(cd "$work/view" && "$program" >"$work/stdout" 2>"$work/stderr")
printf '\nKES_V10.bin successfully built.\n\nKES_V12.bin successfully built.\n' | cmp - "$work/stderr"
cmp /dev/null "$work/stdout"
sh "$here/check_payload_images.sh" "$work/backing"
echo "$1 built both payload images in a folder whose inode numbers need 64 bits"
