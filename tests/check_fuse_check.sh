#!/bin/sh
# Usage: check_fuse_check.sh PYTHON MIRROR_FS SCRATCH
# Run in a world of its own: fails unless `mirror_fs.py --check`, which configuring runs, says every
# reason a view cannot be mounted here, each true for the case, in lines of its own and no
# traceback, and unless mirror_fs.py mounts nothing where configuring's check failed or outside a
# world of its own. The rows, each in a mount namespace of its own within the world: no fusepy
# (Python without its site packages) and a /dev/fuse on a file system mounted nodev, both named at
# once; an empty /dev, where fusepy cannot load libfuse; no /dev/fuse; a /dev/fuse that is another
# device; and a temporary folder so deep that a view in it cannot be reached. Exits 77 (skipped) where no view can be mounted,
# unless KESTAL_CONVERT_TESTS_NEED_FUSE is set.
set -eu
python=$1
mirror_fs=$(realpath "$2")
work=$(mktemp -d "$3/fuse_check.XXXXXX")
mkdir "$work/nothing" "$work/backing" "$work/view"

skip() {
    echo "$1" >&2
    [ -n "${KESTAL_CONVERT_TESTS_NEED_FUSE:-}" ] && exit 1
    exit 77
}

# Fails unless the file $1 holds exactly the lines that follow.
expect_lines() {
    said=$1
    shift
    if [ "$(cat "$said")" != "$(printf '%s\n' "$@")" ]; then
        printf 'mirror_fs.py said:\n' >&2
        cat "$said" >&2
        printf 'not:\n' >&2
        printf '%s\n' "$@" >&2
        exit 1
    fi
}

if ! "$python" "$mirror_fs" --check 2>"$work/said"; then
    skip "no view can be mounted here: $(cat "$work/said")"
fi

# Where configuring's check failed, or outside a world of its own, no view is mounted, and the
# reason is said.
refusal_row() {
    row=$1 said=$2
    shift 2
    if env "$@" "$python" "$mirror_fs" "$work/backing" "$work/view" 2>"$work/said"; then
        echo "mirror_fs.py mounted a view $row" >&2
        exit 1
    fi
    expect_lines "$work/said" "$said"
    if [ -n "$(ls -A "$work/view")" ] || ! rmdir "$work/view" 2>/dev/null; then
        echo "mirror_fs.py mounted a view $row" >&2
        exit 1
    fi
    mkdir "$work/view"
    echo "$row, no view was mounted, and the reason was said"
}
: >"$work/backing/file"
refusal_row "where configuring's check failed" \
    "configuring found that no view can be mounted and unmounted here, so none is: a reason" \
    MIRROR_FS_CHECK_FAILED="a reason"
refusal_row "outside a world of its own" \
    "a view is mounted only in a world of its own, which nothing outlives: run this through tests/own_world.sh" \
    -u KESTAL_CONVERT_TESTS_OWN_WORLD

fusepy_missing="fusepy is not installed (on Debian: apt-get install python3-fusepy)"
no_device="/dev/fuse cannot be found (No such file or directory): this system gives no FUSE here\
 (as root: modprobe fuse, or give a container or chroot the host's /dev/fuse)"
# Each row: what it stands for, how its namespace is made and the check run there, and every line
# the check must say.
check_row() {
    row=$1 setup=$2
    shift 2
    if unshare --mount env python="$python" mirror_fs="$mirror_fs" work="$work" sh -eu -c "$setup" \
        2>"$work/said"; then
        echo "mirror_fs.py --check passed with $row" >&2
        exit 1
    fi
    expect_lines "$work/said" "$@"
    echo "with $row, the check said so"
}
# shellcheck disable=SC2016
check_row "no fusepy and /dev/fuse on a nodev mount" '
    mount --bind /dev/fuse /dev/fuse
    mount -o remount,bind,nodev /dev/fuse
    PATH=$work/nothing "$python" -S "$mirror_fs" --check' \
    "$fusepy_missing" \
    "/dev/fuse cannot be opened (Permission denied): it lies on a file system mounted nodev, where no device opens\
 (as root: mount /dev without nodev, or give a container or chroot the host's /dev)"
# shellcheck disable=SC2016
check_row "an empty /dev" '
    mount -t tmpfs empty /dev
    "$python" "$mirror_fs" --check' \
    "fusepy is installed but cannot be loaded (Unable to find libfuse)" "$no_device"
# shellcheck disable=SC2016
check_row "no /dev/fuse" '
    touch "$work/null"
    mount --bind /dev/null "$work/null"
    mount -t tmpfs without_fuse /dev
    touch /dev/null
    mount --bind "$work/null" /dev/null
    "$python" "$mirror_fs" --check' \
    "$no_device"
# shellcheck disable=SC2016
check_row "another device at /dev/fuse" '
    mount --bind /dev/null /dev/fuse
    "$python" "$mirror_fs" --check' \
    "/dev/fuse is not the FUSE device, character device 10, 229 (as root: rm /dev/fuse && mknod -m 666 /dev/fuse c 10 229)"
# A temporary folder so deep that a view's folder can be made in it, but not the view's own
# folders, whose paths would be longer than a path may be (4095 bytes): made a folder at a time.
# shellcheck disable=SC2016
check_row "a temporary folder too deep for a view" '
    cd "$work"
    while :; do
        here=$(pwd)
        left=$((4068 - ${#here} - 1))
        [ $left -gt 0 ] || break
        [ $left -le 200 ] || left=200
        name=$(printf "%${left}s" "" | tr " " d)
        mkdir "$name"
        cd "$name"
    done
    TMPDIR=$(pwd) "$python" "$mirror_fs" --check' \
    "no view can be made in the temporary folder (File name too long): set TMPDIR to a shallower one"
rm -rf "$work"
