# Sourced by the checks of the FUSE fixture itself.

# Says why the check cannot run here and skips it (77), or fails it where CI requires FUSE.
skip() {
    echo "$1" >&2
    if [ -n "${KESTAL_CONVERT_TESTS_NEED_FUSE:-}" ]; then
        exit 1
    fi
    exit 77
}

# How to run a command in a mount namespace of its own, whose mounts nothing outlives: as root
# directly, as another user in a user namespace of its own; skipped where neither can be made.
if [ "$(id -u)" = 0 ]; then
    in_namespace="unshare --mount"
else
    in_namespace="unshare --mount --map-root-user"
fi
need_namespace() {
    if ! $in_namespace true 2>/dev/null; then
        skip "no mount namespace can be made here ($in_namespace), so $1"
    fi
}
