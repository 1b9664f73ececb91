#!/bin/sh
# Usage: own_world.sh KEEP... -- COMMAND [ARGUMENT]...
# Runs COMMAND in a world of its own, and ends with COMMAND's exit status: a mount namespace whose
# /tmp, /var/tmp and /dev/shm are empty and private to it (a folder KEEP, such as the build or
# source folder, stays where it is should it lie beneath one of them), and a PID namespace whose
# every process (a FUSE view's, a browser's, Xvfb's, wine's server) ends when COMMAND ends, or when
# this script or the process that started it is killed, however (a test's timeout, Ctrl-C, a
# SIGKILL of ctest or of its process group). What is mounted there ends with it, unseen by the rest of the machine. As root it takes
# unshare alone; as another user, a user namespace of its own too, in which the user is root.
# TMPDIR and XDG_RUNTIME_DIR lie in the private /tmp, and KESTAL_CONVERT_TESTS_OWN_WORLD is set,
# by which the FUSE fixture knows that it may mount.
set -eu
if [ "${1:-}" != --inside ]; then
    user_namespace=
    [ "$(id -u)" = 0 ] || user_namespace="--user --map-root-user"
    # --kill-child: the end of this script's process ends the world's first process, and with it
    # every other; and this script's process ends with the one that started it (ctest), killed too.
    # shellcheck disable=SC2086
    exec setpriv --pdeathsig KILL unshare $user_namespace --mount --propagation private --pid --fork --kill-child \
        --mount-proc sh "$0" --inside "$@"
fi
shift
keeps=0
while [ "$1" != -- ]; do
    keeps=$((keeps + 1))
    eval "keep_$keeps=\$(realpath \"\$1\")"
    shift
done
shift
done_folders=
for shared in /tmp /var/tmp /dev/shm; do
    [ -d "$shared" ] || continue
    real=$(realpath "$shared")
    case " $done_folders " in *" $real "*) continue ;; esac
    done_folders="$done_folders $real"
    # Each kept folder beneath it is held open (descriptors 3 on) across the mount, then bound
    # back at its own path from its descriptor.
    held=
    i=0
    while [ $i -lt $keeps ]; do
        i=$((i + 1))
        eval "keep=\$keep_$i"
        case "$keep/" in
        "$real"/*)
            descriptor=$((i + 2))
            eval "exec $descriptor<\"\$keep\""
            held="$held $i"
            ;;
        esac
    done
    mount -t tmpfs -o mode=1777 own_world "$real"
    for i in $held; do
        eval "keep=\$keep_$i"
        descriptor=$((i + 2))
        mkdir -p "$keep"
        mount --no-canonicalize --bind "/proc/self/fd/$descriptor" "$keep"
        eval "exec $descriptor<&-"
    done
done
# The current folder, entered before, is entered again where it now is seen.
cd "$(pwd -P)"
mkdir -m 700 /tmp/run
export TMPDIR=/tmp XDG_RUNTIME_DIR=/tmp/run KESTAL_CONVERT_TESTS_OWN_WORLD=1
# Not exec'd: as the namespace's first process, COMMAND would ignore every signal it does not catch.
status=0
"$@" || status=$?
exit $status
