"""Usage: clear_scratch.py FOLDER

Empties FOLDER, in which each test makes a folder of its own, of whatever a killed run left there:
first the FUSE views mounted in it whose processes died with the run, then the folders. It never
deletes across a mount point: any other mount at or below FOLDER (a bind mount, a tmpfs, a network
drive, a FUSE file system that is not a view of mirror_fs.py or that another user mounted) stops
it with the mount named, and nothing in FOLDER is removed. Every path is taken as the bytes it is.
"""
import os
import shutil
import subprocess
import sys

from mount_table import below, mounted_by, mounts

NAME = os.path.basename(__file__)


def is_own_view(mount):
    """A view of mirror_fs.py, which calls its file system Mirror, that this user mounted."""
    return mount.source == b"Mirror" and mounted_by(mount) == os.geteuid()


def described(mount):
    """The mount's path, exactly, and what it is."""
    owner = mounted_by(mount)
    whose = b"" if owner is None else b", mounted by user %d" % owner
    return b"  %s (%s %s%s)\n" % (mount.point, mount.type, mount.source, whose)


def unmount(point):
    program = shutil.which("fusermount") or shutil.which("fusermount3")
    command = [program, "-u", "-z", point] if program else ["umount", "-l", point]
    return subprocess.run(command, stdin=subprocess.DEVNULL, check=False).returncode == 0


def clear(folder):
    os.makedirs(folder, exist_ok=True)
    # The kernel names each mount point by its real path: a build folder reached through a symlink
    # is compared as what it really is.
    real = os.path.realpath(folder)
    said = sys.stdout.buffer
    # Deepest first: a view inside another view is unmounted before the one it lies in.
    for mount in sorted(below(real, mounts()), key=lambda mount: len(mount.point), reverse=True):
        if is_own_view(mount):
            done = b"unmounted" if unmount(mount.point) else b"could not unmount"
            said.write(b"%s: %s the view %s that an earlier test run left\n" % (NAME.encode(), done, mount.point))
    left = below(real, mounts())
    if left:
        said.flush()
        sys.stderr.buffer.write(b"%s: %s holds mounts that are no view of this user's tests, or views that could "
                                b"not be unmounted, so nothing in it was removed; unmount them, then run the tests "
                                b"again:\n" % (NAME.encode(), folder))
        sys.stderr.buffer.writelines(described(mount) for mount in left)
        return 1
    shutil.rmtree(real)
    os.mkdir(real)
    return 0


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.splitlines()[0])
    try:
        sys.exit(clear(os.fsencode(sys.argv[1])))
    except KeyboardInterrupt:
        sys.exit(f"{NAME}: interrupted")
    except OSError as error:
        sys.exit(f"{NAME}: {error}")


main()
