#!/bin/sh
# Usage: check_fuse_check.sh PYTHON MIRROR_FS WORK
# Fails unless `mirror_fs.py --check`, which configuring runs, names every missing piece at once:
# run with no fusepy (Python without its site packages), no fusermount on PATH and a /dev/fuse
# that cannot be opened (bound over itself on a mount without devices, in a mount namespace of its
# own), it must name all three. And unless, where fusermount cannot unmount (one on PATH that
# always fails), it says so in one line, with no traceback, and leaves no mount, process or folder:
# as root, whose views fusermount's watcher unmounts once their process has died. As another user
# the watcher may be refused the view's mount point: the line must then say that it stays.
# Exits 77 (skipped) where no view can be mounted or no mount namespace made, unless
# KESTAL_CONVERT_TESTS_NEED_FUSE is set.
set -eu
python=$1
mirror_fs=$2
work=$3
rm -rf "$work"
mkdir -p "$work/nothing" "$work/failing_unmount" "$work/tmp"

. "$(dirname "$0")/fuse_fixture_checks.sh"

# Fails unless the file $1 holds exactly the lines that follow.
expect_lines() {
    said=$1
    shift
    if [ "$(cat "$said")" != "$(printf '%s\n' "$@")" ]; then
        printf 'mirror_fs.py --check said:\n' >&2
        cat "$said" >&2
        printf 'not:\n' >&2
        printf '%s\n' "$@" >&2
        exit 1
    fi
}

if ! "$python" "$mirror_fs" --check 2>"$work/said"; then
    skip "no view can be mounted here: $(cat "$work/said")"
fi

cat >"$work/failing_unmount/fusermount" <<'SCRIPT'
#!/bin/sh
echo "fusermount: failed to unmount $3: Invalid argument" >&2
exit 1
SCRIPT
chmod +x "$work/failing_unmount/fusermount"
if PATH="$work/failing_unmount:$PATH" TMPDIR="$work/tmp" "$python" "$mirror_fs" --check 2>"$work/said"; then
    echo "mirror_fs.py --check passed where fusermount cannot unmount" >&2
    exit 1
fi
left=$(realpath "$work/tmp")
cannot_unmount="fusermount cannot unmount a view (fusermount: failed to unmount a view: Invalid argument):\
 ended its process instead"
if [ "$(id -u)" = 0 ]; then
    expect_lines "$work/said" "$cannot_unmount, and the view went with it"
else
    # fusermount's watcher, which unmounts the view of a process that died, may be refused the
    # mount point of a view that is not root's, and nothing else may unmount it: the check must
    # say so in one line. The view is then unmounted here, as the line says to.
    view=$(grep -F " $left/" /proc/self/mountinfo | cut -d ' ' -f 5)
    if [ -n "$view" ]; then
        expect_lines "$work/said" "$cannot_unmount, but $view stays mounted (as root: umount -l $view)"
        fusermount -u -z "$view"
        rm -rf "${view%/view}"
        echo "as a user other than root, the view of the check stayed mounted, as its one line said"
    else
        expect_lines "$work/said" "$cannot_unmount, and the view went with it"
    fi
fi
if grep -F " $left" /proc/self/mountinfo || grep -lF "$left" /proc/[0-9]*/cmdline 2>/dev/null ||
    [ -n "$(ls -A "$work/tmp")" ]; then
    echo "mirror_fs.py --check left a mount, a process or a folder in $left" >&2
    exit 1
fi
echo "where fusermount cannot unmount, the check said so in one line and left nothing else"

need_namespace "/dev/fuse cannot be closed"
# shellcheck disable=SC2016
if $in_namespace sh -eu -c '
    mount --bind /dev/fuse /dev/fuse
    mount -o remount,bind,nodev /dev/fuse
    PATH=$1 "$2" -S "$3" --check
' sh "$work/nothing" "$python" "$mirror_fs" 2>"$work/said"; then
    echo "mirror_fs.py --check passed with nothing it needs" >&2
    exit 1
fi
expect_lines "$work/said" \
    "fusepy is not installed (on Debian: apt-get install python3-fusepy)" \
    "fusermount is missing, and nothing could unmount a view (on Debian: apt-get install fuse3)" \
    "/dev/fuse is not open to this user (Permission denied) (as root: chmod 666 /dev/fuse, or allow a container the device)"
echo "with fusepy and fusermount missing and /dev/fuse closed, the check named all three"
rm -rf "$work"
