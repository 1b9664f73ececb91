#!/bin/sh
# Usage: check_fuse_check.sh PYTHON MIRROR_FS WORK
# Fails unless `mirror_fs.py --check`, which configuring runs, says every reason a view cannot be
# mounted here, each true for the case, and leaves nothing behind: where fusermount cannot unmount
# (one on PATH that always fails, one that is no program), it says so in one line with what became
# of the view, and where the check is interrupted once the view is mounted, that it was; none of
# them leaves a mount, process or folder. Then, one row each in a mount namespace of its own: no fusepy
# (Python without its site packages), no fusermount on PATH and a /dev/fuse on a file system
# mounted nodev, all three named at once; an empty /dev, where fusepy cannot load libfuse; no
# /dev/fuse; a /dev/fuse that is another device; and, as root, a /dev/fuse closed to another user.
# Exits 77 (skipped) where no view can be mounted or no mount namespace made, unless
# KESTAL_CONVERT_TESTS_NEED_FUSE is set.
set -eu
python=$1
mirror_fs=$2
work=$3
rm -rf "$work"
mkdir -p "$work/nothing" "$work/failing_unmount" "$work/no_program" "$work/interrupting" "$work/tmp" \
    "$work/refused/backing" "$work/refused/view"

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

# Fails if the check left a mount, a process or a folder of its own in $work/tmp.
expect_nothing_left() {
    left=$(realpath "$work/tmp")
    if grep -F " $left" /proc/self/mountinfo || grep -lF "$left" /proc/[0-9]*/cmdline 2>/dev/null ||
        [ -n "$(ls -A "$work/tmp")" ]; then
        echo "mirror_fs.py --check left a mount, a process or a folder in $left" >&2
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
# Fails unless the file $1 holds one line: $2, and then each sound end of the check's view.
# fusermount's watcher unmounts the view once its process has died; where the watcher cannot (a
# plain chroot, whose / is no mount point; as a user other than root, on some versions), another
# fusermount, the one libfuse finds first, or as root umount detaches it.
expect_view_ended() {
    said=$1 cannot_unmount="$2: ended its process instead"
    case $(cat "$said") in
    "$cannot_unmount, and the view went with it" | "$cannot_unmount, and unmounted the view otherwise") ;;
    *) expect_lines "$said" "$cannot_unmount, and the view went with it" ;;
    esac
}
expect_view_ended "$work/said" "fusermount cannot unmount a view (fusermount: failed to unmount a view: Invalid argument)"
expect_nothing_left
echo "where fusermount cannot unmount, the check said so in one line and left nothing else"

# A fusermount on PATH that is no program, and one that interrupts the check: the view is
# mounted (libfuse runs its own), and then cannot be unmounted through it.
printf 'not a program\n' >"$work/no_program/fusermount"
printf '#!/bin/sh\nkill -INT $PPID\nexit 1\n' >"$work/interrupting/fusermount"
chmod +x "$work/no_program/fusermount" "$work/interrupting/fusermount"
for row in no_program interrupting; do
    if PATH="$work/$row:$PATH" TMPDIR="$work/tmp" "$python" "$mirror_fs" --check 2>"$work/said"; then
        echo "mirror_fs.py --check passed with $work/$row/fusermount" >&2
        exit 1
    fi
    if [ $row = no_program ]; then
        expect_view_ended "$work/said" "fusermount cannot unmount a view ($work/$row/fusermount cannot be run: Exec format error)"
    else
        expect_lines "$work/said" "mirror_fs.py: interrupted by SIGINT"
    fi
    expect_nothing_left
done
echo "where fusermount is no program, or interrupts the check, it said so in one line and left nothing else"

# Where configuring's check failed, the tests are told why, and no view is mounted.
if MIRROR_FS_CHECK_FAILED="a reason" "$python" "$mirror_fs" "$work/refused/backing" "$work/refused/view" \
    2>"$work/said"; then
    echo "mirror_fs.py mounted a view where configuring's check failed" >&2
    exit 1
fi
expect_lines "$work/said" "configuring found that no view can be mounted and unmounted here, so none is: a reason"
if grep -F " $(realpath "$work/refused/view") " /proc/self/mountinfo; then
    echo "mirror_fs.py mounted a view where configuring's check failed" >&2
    exit 1
fi
echo "where configuring's check failed, no view was mounted, and the reason was said"

need_namespace "the check's refusals are not tried"
fusepy_missing="fusepy is not installed (on Debian: apt-get install python3-fusepy)"
fusermount_missing="fusermount is missing, and nothing could unmount a view (on Debian: apt-get install fuse3)"
no_device="/dev/fuse cannot be found (No such file or directory): this system gives no FUSE here\
 (as root: modprobe fuse, or give a container or chroot the host's /dev/fuse)"
# Each row: what it stands for, how its namespace is made and the check run there, and every line
# the check must say.
check_row() {
    row=$1 setup=$2
    shift 2
    # shellcheck disable=SC2016
    if $in_namespace env python="$python" mirror_fs="$mirror_fs" work="$work" reach="${reach:-}" sh -eu -c "$setup" \
        2>"$work/said"; then
        echo "mirror_fs.py --check passed with $row" >&2
        exit 1
    fi
    expect_lines "$work/said" "$@"
    echo "with $row, the check said so"
}
# shellcheck disable=SC2016
check_row "no fusepy, no fusermount and /dev/fuse on a nodev mount" '
    mount --bind /dev/fuse /dev/fuse
    mount -o remount,bind,nodev /dev/fuse
    PATH=$work/nothing "$python" -S "$mirror_fs" --check' \
    "$fusepy_missing" "$fusermount_missing" \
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
if [ "$(id -u)" = 0 ]; then
    mkdir "$work/devices"
    # The other user runs the fixture from a tmpfs over a folder of the system that holds neither
    # the checkout nor the build folder, in this namespace alone, where it reaches it however
    # closed the folders above them are.
    for reach in /mnt /tmp /media /srv /var/tmp; do
        case "$(realpath "$mirror_fs")/ $(realpath "$work")/" in
        "$reach"/* | *" $reach"/*) ;;
        *) [ -d "$reach" ] && break ;;
        esac
    done
    # shellcheck disable=SC2016
    check_row "a /dev/fuse closed to another user" '
        mount -t tmpfs devices "$work/devices"
        mknod -m 600 "$work/devices/fuse" c 10 229
        mount --bind "$work/devices/fuse" /dev/fuse
        mount -t tmpfs reach "$reach"
        mkdir "$reach/fixture"
        mount --bind "$(dirname "$mirror_fs")" "$reach/fixture"
        setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR="$reach" \
            "$python" "$reach/fixture/$(basename "$mirror_fs")" --check' \
        "/dev/fuse cannot be opened (Permission denied): it is not open to this user\
 (as root: chmod 666 /dev/fuse, or allow a container the device)"
fi
rm -rf "$work"
