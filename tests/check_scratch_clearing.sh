#!/bin/sh
# Usage: check_scratch_clearing.sh CLEAR_SCRATCH PYTHON MIRROR_FS WORK
# Leaves in a scratch folder what a killed run or a user may leave there and clears it with
# CLEAR_SCRATCH, as a test run does first, in a build folder in WORK reached through a symlink.
# Fails unless a dead view (its processes killed) is unmounted and a live view's files are kept;
# and unless a bind mount of a folder outside and a tmpfs stop the clearing, each named, with
# every file kept. The mounts are made in a mount namespace of their own, which nothing outlives.
# Exits 77 (skipped) where no view can be mounted or no mount namespace made, unless
# KESTAL_CONVERT_TESTS_NEED_FUSE is set.
set -eu
clear_scratch=$1
python=$2
mirror_fs=$3
work=$4
rm -rf "$work"
mkdir -p "$work/real/build/tests" "$work/outside" "$work/live_backing" "$work/dead_backing"
ln -s real "$work/link"
scratch="$work/link/build/tests/scratch"

. "$(dirname "$0")/fuse_fixture_checks.sh"

# Kills every process that serves the view at $1, whose last argument names it (fusermount's by its
# real path): stopped first, so that fusermount's watcher cannot unmount the view once the view's
# own process has died.
kill_view() {
    real=$(realpath "$1")
    for signal in STOP KILL; do
        for cmdline in /proc/[0-9]*/cmdline; do
            last=$(tr '\0' '\n' <"$cmdline" 2>/dev/null | tail -n 1) || continue
            if [ "$last" = "$1" ] || [ "$last" = "$real" ]; then
                pid=${cmdline#/proc/}
                kill "-$signal" "${pid%/cmdline}" 2>/dev/null || true
            fi
        done
    done
}

# The mounts at or below the folder $1, which exists.
mounted_in() {
    grep -F " $(realpath "$1")" /proc/self/mountinfo || true
}

mkdir -p "$scratch/live" "$scratch/dead"
echo kept >"$work/live_backing/file"
# What the views say as they end is no part of the check.
if ! "$python" "$mirror_fs" "$work/live_backing" "$scratch/live" 2>>"$work/views.log" ||
    ! "$python" "$mirror_fs" "$work/dead_backing" "$scratch/dead" 2>>"$work/views.log"; then
    skip "no view can be mounted here: $python $mirror_fs --check says why"
fi
kill_view "$scratch/dead"
if [ -z "$(mounted_in "$scratch" | grep -F "/dead ")" ]; then
    echo "the killed view was unmounted before the clearing: the check proves nothing" >&2
    exit 1
fi
cmake -D FOLDER="$scratch" -P "$clear_scratch"
if [ -n "$(mounted_in "$scratch")" ]; then
    echo "the clearing left views mounted:" >&2
    mounted_in "$scratch" >&2
    exit 1
fi
if [ "$(cat "$work/live_backing/file")" != kept ] || [ -n "$(ls -A "$scratch")" ]; then
    echo "the clearing removed a live view's files, or left the scratch folder unemptied" >&2
    exit 1
fi
echo "through a symlinked build folder, a dead view was unmounted and a live view's files kept"

need_namespace "no bind mount or tmpfs"
echo kept >"$work/outside/file"
# shellcheck disable=SC2016
$in_namespace sh -eu -c '
    scratch=$1 outside=$2 clear_scratch=$3 said=$4
    mkdir -p "$scratch/bound" "$scratch/tmpfs" "$scratch/plain"
    mount --bind "$outside" "$scratch/bound"
    mount -t tmpfs scratch_check "$scratch/tmpfs"
    echo kept >"$scratch/tmpfs/file"
    echo kept >"$scratch/plain/file"
    if cmake -D FOLDER="$scratch" -P "$clear_scratch" >"$said" 2>&1; then
        echo "the clearing went on past a bind mount and a tmpfs" >&2
        exit 1
    fi
    for kept in "$outside/file" "$scratch/tmpfs/file" "$scratch/plain/file"; do
        if [ "$(cat "$kept")" != kept ]; then
            echo "the clearing removed $kept" >&2
            exit 1
        fi
    done
    real=$(realpath "$scratch")
    for named in "$real/bound (" "$real/tmpfs (tmpfs scratch_check)"; do
        if ! grep -qF "$named" "$said"; then
            echo "the clearing did not name the mount $named:" >&2
            cat "$said" >&2
            exit 1
        fi
    done
' sh "$scratch" "$work/outside" "$clear_scratch" "$work/said"
echo "a bind mount and a tmpfs stopped the clearing, each named, and every file was kept"
rm -rf "$work"
