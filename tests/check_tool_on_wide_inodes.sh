#!/bin/sh
# Usage: check_tool_on_wide_inodes.sh PROGRAM
# Runs PROGRAM, a build of the tool, in a FUSE view (tests/mirror_fs.py) where every file's inode
# number needs more than 32 bits, as on XFS, many NFS servers and overlayfs, with every release's
# tape image beneath. Fails unless every payload image is built, byte for byte, with its message.
# For a 32-bit build, which answers such a file only with 64-bit inode numbers.
set -eu
program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
. "$here/releases.sh"
work=$(mktemp -d)
trap '/usr/bin/python3 "$here/mirror_fs.py" --unmount "$work/view" 2>/dev/null || true; rm -rf "$work"' EXIT
# dash runs no EXIT trap for a signal that ends it: an interrupted run cleans up too.
trap 'exit 130' INT TERM HUP
mkdir "$work/backing" "$work/view"
make_tape_images "$work/backing"
# Its errors into a file: fusermount's helper, which stays beside the view, may still speak when
# the view is gone.
if ! /usr/bin/python3 "$here/mirror_fs.py" --inode $(((1 << 32) + 7)) "$work/backing" "$work/view" \
    2>"$work/mount_errors"; then
    cat "$work/mount_errors" >&2
    exit 1
fi
(cd "$work/view" && "$program" >"$work/stdout" 2>"$work/stderr")
expect_standard_error "$work/stderr" built
cmp /dev/null "$work/stdout"
check_payload_images "$work/backing"
echo "$1 built every payload image in a folder whose inode numbers need 64 bits"
