#!/bin/sh
# Usage: check_tool_on_wide_inodes.sh PROGRAM
# Runs PROGRAM, a build of the tool, in a FUSE view (tests/mirror_fs.py) where every file's inode
# number needs more than 32 bits, as on XFS, many NFS servers and overlayfs, with every release's
# tape image beneath. Fails unless every payload image is built, byte for byte, with its message.
# For a 32-bit build, which answers such a file only with 64-bit inode numbers. It runs in a world
# of its own (tests/own_world.sh), with which the view ends.
set -eu
program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
if [ -z "${KESTAL_CONVERT_TESTS_OWN_WORLD:-}" ]; then
    exec sh "$here/own_world.sh" "$here" "$(dirname "$program")" -- sh "$0" "$@"
fi
. "$here/releases.sh"
work=$(mktemp -d)
mkdir "$work/backing" "$work/view"
make_tape_images "$work/backing"
/usr/bin/python3 "$here/mirror_fs.py" --inode $(((1 << 32) + 7)) "$work/backing" "$work/view"
(cd "$work/view" && "$program" >"$work/stdout" 2>"$work/stderr")
expect_standard_error "$work/stderr" built
cmp /dev/null "$work/stdout"
check_payload_images "$work/backing"
echo "$1 built every payload image in a folder whose inode numbers need 64 bits"
