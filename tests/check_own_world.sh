#!/bin/sh
# Usage: check_own_world.sh OWN_WORLD SCRATCH
# Run in a world of its own, whose /tmp, /var/tmp and /dev/shm stand here for the machine's: fails
# unless a world that OWN_WORLD makes sees none of their files but the folder it keeps beneath
# /tmp, leaves none of its own files there nor its mounts anywhere, passes its command's exit
# status on, and ends every process started in it when its command ends, when its own process is
# killed (as a test's timeout does), when its process group is, and when the process that started
# it is (as when ctest is killed). The world's processes are known by a lock each holds. Exits 77 (skipped) where no
# world can be made.
set -eu
own_world=$1
work=$(mktemp -d "$2/own_world.XXXXXX")
if [ -z "${KESTAL_CONVERT_TESTS_OWN_WORLD:-}" ]; then
    echo "${KESTAL_CONVERT_TESTS_NO_WORLD:-not run in a world of its own}" >&2
    exit 77
fi

fail() {
    echo "$1" >&2
    exit 1
}

# Fails unless every process that held the lock $1 has ended.
expect_ended() {
    flock --nonblock "$1" true || fail "$2: a process started in the world outlived it"
}

# The machine's files, as this check's own world has them, and a build folder beneath its /tmp.
for shared in /tmp /var/tmp /dev/shm; do
    echo machine >"$shared/machine_file"
done
build=/tmp/build/of/the/tests
mkdir -p "$build"
echo kept >"$build/kept_file"
mkdir "$work/mount_point"

# In the world: none of the machine's files, the build folder's, files, a mount and a process of
# its own that holds the lock for as long as it lives, and then the status 3.
# shellcheck disable=SC2016
inside='
    for shared in /tmp /var/tmp /dev/shm; do
        [ ! -e "$shared/machine_file" ] || { echo "the world sees $shared/machine_file" >&2; exit 1; }
        echo world >"$shared/world_file"
    done
    [ "$(cat "$build/kept_file")" = kept ] || { echo "the world lost the build folder beneath /tmp" >&2; exit 1; }
    mount -t tmpfs check "$work/mount_point"
    echo world >"$work/mount_point/world_file"
    flock "$work/lock" sleep 1000 &
    # Until the lock is held.
    while flock --nonblock "$work/lock" true; do sleep 0.01; done
    : >"$work/ready"
    exit 3
'
status=0
sh "$own_world" "$build" "$work" -- env build="$build" work="$work" sh -eu -c "$inside" || status=$?
[ $status = 3 ] || fail "the world gave exit status $status, not its command's 3"
for shared in /tmp /var/tmp /dev/shm; do
    [ "$(cat "$shared/machine_file")" = machine ] || fail "the world changed $shared/machine_file"
    [ ! -e "$shared/world_file" ] || fail "the world left $shared/world_file"
done
[ -z "$(ls -A "$work/mount_point")" ] || fail "the world's mount outlived it"
expect_ended "$work/lock" "its command ended"
echo "the world saw none of the machine's files, kept its build folder, left nothing, gave its status and ended its processes"

# Killed, however: its own process, its process group, and the process that started it alone.
for killed in process group starter; do
    rm -f "$work/ready"
    # shellcheck disable=SC2016
    setsid sh -c 'sh "$@" & wait' sh "$own_world" "$build" "$work" -- env work="$work" sh -eu -c '
        flock "$work/lock" sleep 1000 &
        while flock --nonblock "$work/lock" true; do sleep 0.01; done
        : >"$work/ready"
        sleep 1000' &
    world=$!
    while [ ! -e "$work/ready" ]; do sleep 0.01; done
    case $killed in
    # The world's own process, the starter's child.
    process) pkill -KILL -P "$world" ;;
    group) kill -s KILL -- "-$world" ;;
    starter) kill -s KILL "$world" ;;
    esac
    wait $world || true
    flock --wait 10 "$work/lock" true || fail "its $killed killed: a process started in the world outlived it"
    echo "its $killed killed, the world ended every process started in it"
done
rm -rf "$work"
