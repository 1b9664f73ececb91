"""Usage: clear_scratch.py FOLDER

Empties FOLDER, in which each test makes a folder of its own, of whatever a killed run left there:
first the FUSE views mounted in it whose processes died with the run, then the folders. It never
deletes across a mount point: any other mount at or below FOLDER (a bind mount, a tmpfs, a network
drive, a FUSE file system that is not a view of mirror_fs.py or that another user mounted, one in
or on a view, one made on a folder of FOLDER by another path to it) stops it with the mount named
before any view is unmounted, and nothing in FOLDER is removed. A FOLDER that is a symbolic link
is removed, never what it points to. Every path is taken as the bytes it is.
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
    # A scratch folder that is a link is a link a user made: it goes, never what it points to.
    if os.path.islink(folder):
        os.unlink(folder)
    os.makedirs(folder, exist_ok=True)
    # The kernel names each mount point by its real path: a build folder reached through a symlink
    # is compared as what it really is.
    real = os.path.realpath(folder)
    found = below(real, mounts())
    others = [mount for mount in found if not is_own_view(mount)]
    if others:
        # Unmounting a view would take with it what is mounted in it, or leave what is stacked on
        # it: nothing is unmounted, nor removed.
        sys.stderr.buffer.write(b"%s: %s holds mounts that are no view of this user's tests, so nothing in it was "
                                b"unmounted or removed; unmount them, then run the tests again:\n"
                                % (NAME.encode(), folder))
        sys.stderr.buffer.writelines(described(mount) for mount in others)
        return 1
    said = sys.stdout.buffer
    # Deepest first, and of views stacked on one point the last mounted first: a view inside
    # another view is unmounted before the one it lies in.
    for _, _, mount in sorted(((len(mount.point), order, mount) for order, mount in enumerate(found)), reverse=True):
        done = b"unmounted" if unmount(mount.point) else b"could not unmount"
        said.write(b"%s: %s the view %s that an earlier test run left\n" % (NAME.encode(), done, mount.point))
    left = below(real, mounts())
    if left:
        said.flush()
        sys.stderr.buffer.write(b"%s: %s holds views that could not be unmounted, so nothing in it was removed; "
                                b"unmount them, then run the tests again:\n" % (NAME.encode(), folder))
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
