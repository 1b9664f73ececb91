"""Usage: mirror_fs.py [--name NAME] [--inode N] [--keep-only-stored] [--fail OPERATION:NAME[:ERROR]]...
                    [--fail-after OPERATION:NAME[:ERROR]]... [--unreadable-from NAME:OFFSET]...
                    [--die-at OPERATION:NAME] [--count-requests FILE] BACKING MOUNT_POINT
       mirror_fs.py --unmount MOUNT_POINT
       mirror_fs.py --check

Shows the folder BACKING at MOUNT_POINT through FUSE: a second view of the same files, in which
they have identities (device and inode numbers) of their own. The file system is called Mirror, or
NAME. Every inode number needs more than 32 bits, as on XFS, many NFS servers and overlayfs: each
file's is its number beneath plus 2**32. Nothing the view answers is cached by the kernel: every
question reaches it. With --inode N every file reports inode N, as network drives and some virtual
machines' shared folders report one file index for every file. With --keep-only-stored, written
data reaches BACKING only when it is stored (fsync); what was written since the last store is lost
when the file is closed, as a cache loses it that is never told to store. Each --fail makes
OPERATION on the file NAME fail with ERROR (an errno name, EIO if none is given), as storage does
that refuses data or cannot answer: write (each write of data, as a disk that fails refuses it at
once), fsync (the store of written data), flush (each close), truncate, getattr (a question by
name, not one about an open file), getattr_while_open (any question while the file is open, by
name or about the open file itself, so that the name is found and opened but then cannot be asked
about), or getattr_once_truncated (any question once the file was asked to be truncated). Each
--fail-after carries OPERATION out and only then reports that it failed, as smbnetfs empties a
file and then answers EIO. Each --unreadable-from makes every read of NAME that reaches byte OFFSET
fail with EIO, as a failing disk or a copy cut short behind a right size does. --die-at ends the
view's process at OPERATION on NAME (read or write), as the system ends a process it has no memory
for. --count-requests appends a line to FILE for each read and write request that reaches the
view, "read NAME OFFSET SIZE" or "write NAME OFFSET SIZE", each request as the program made it.

It mounts only in a test's world of its own (tests/own_world.sh): there the view ends with the
test, however the test ends, and nothing of it reaches the rest of the machine. Returns once the
view is mounted and serves it in the background until it is unmounted, with
`mirror_fs.py --unmount MOUNT_POINT`, or until the world ends.

With --check, it mounts a view of an empty folder and unmounts it again, as a test does, and where
that cannot be done says every reason at once, each with what to do: fusepy missing, or a
/dev/fuse that is missing, is no FUSE device, or is not open to this user, each asked about on its
own. It prints no traceback.
"""
import argparse
import ctypes
import errno
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

# Unmounting and checking need no fusepy; mounting says that it is missing, or why it cannot be
# loaded: it finds libfuse through ldconfig, which needs /dev/null.
FUSE, FuseOSError, Operations = None, OSError, object
FUSEPY_UNLOADABLE = None
for module in ("fusepy", "fuse"):  # Debian's python3-fusepy; fusepy as other systems name it
    try:
        FUSE, FuseOSError, Operations = (getattr(__import__(module), name)
                                         for name in ("FUSE", "FuseOSError", "Operations"))
        break
    except ImportError:
        continue
    except OSError as error:
        FUSEPY_UNLOADABLE = f"fusepy is installed but cannot be loaded ({error})"
        break

WIDE_INODE_OFFSET = 1 << 32


class Mirror(Operations):
    use_ns = True

    def __init__(self, backing, options):
        self.backing = backing
        self.inode = options.inode
        self.keep_only_stored = options.keep_only_stored
        self.failures = dict(options.fail)
        self.late_failures = dict(options.fail_after)
        self.unreadable = dict(options.unreadable_from)  # name: the first byte that cannot be read
        self.death = options.die_at  # (operation, name) that ends the view's process
        self.requests = options.count_requests  # the file each read and write request is told to
        self.open_handles = {}  # name: how many handles are open on it
        self.unstored = {}  # handle: the writes since its last store, as (offset, data)
        self.truncated = set()  # names asked to be truncated

    def __call__(self, operation, path, *arguments):
        name = path.lstrip("/")
        if operation == "truncate":
            self.truncated.add(name)
        if (operation, name) == self.death:
            os.kill(os.getpid(), signal.SIGKILL)
        if self.requests is not None and operation in ("read", "write"):
            size, offset = (arguments[0], arguments[1]) if operation == "read" else (len(arguments[0]), arguments[1])
            with open(self.requests, "ab") as told:
                told.write(f"{operation} ".encode() + os.fsencode(name) + f" {offset} {size}\n".encode())
        failure = self.failures.get((operation, name))
        # A question about an open file comes with its handle.
        by_name = operation != "getattr" or arguments[0] is None
        if failure is not None and by_name:
            raise FuseOSError(failure)
        if operation == "getattr":
            for condition, holds in (("getattr_while_open", self.open_handles.get(name, 0) > 0),
                                     ("getattr_once_truncated", name in self.truncated)):
                failure = self.failures.get((condition, name))
                if failure is not None and holds:
                    raise FuseOSError(failure)
        # Every operation acts on the same name in the backing folder.
        try:
            result = getattr(self, operation)(self.backing + path, *arguments)
        except OSError as error:
            raise FuseOSError(error.errno) from error
        failure = self.late_failures.get((operation, name))
        if failure is not None:
            raise FuseOSError(failure)
        return result

    def getattr(self, path, fh=None):
        status = os.lstat(path)
        facts = {key: getattr(status, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_ino",
            "st_atime_ns", "st_mtime_ns", "st_ctime_ns")}
        for time in ("st_atime", "st_mtime", "st_ctime"):
            facts[time] = facts.pop(time + "_ns")
        if self.inode is not None:
            facts["st_ino"] = self.inode
        else:
            facts["st_ino"] = (facts["st_ino"] + WIDE_INODE_OFFSET) % (1 << 64)
        return facts

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(path)

    def readlink(self, path):
        return os.readlink(path)

    def symlink(self, path, target):
        os.symlink(target, path)

    def link(self, path, existing):
        os.link(self.backing + existing, path)

    def rename(self, path, new):
        os.rename(path, self.backing + new)

    def mknod(self, path, mode, dev):
        os.mknod(path, mode, dev)

    def mkdir(self, path, mode):
        os.mkdir(path, mode)

    def rmdir(self, path):
        os.rmdir(path)

    def unlink(self, path):
        os.unlink(path)

    def chmod(self, path, mode):
        os.chmod(path, mode)

    def utimens(self, path, times=None):
        os.utime(path, ns=times)

    def truncate(self, path, length, fh=None):
        os.truncate(path, length)

    def name_of(self, path):
        return os.path.relpath(path, self.backing)

    def opened(self, path, handle):
        name = self.name_of(path)
        self.open_handles[name] = self.open_handles.get(name, 0) + 1
        self.unstored[handle] = []
        return handle

    def open(self, path, flags):
        return self.opened(path, os.open(path, flags))

    def create(self, path, mode, fi=None):
        return self.opened(path, os.open(path, os.O_RDWR | os.O_CREAT, mode))

    def read(self, path, size, offset, fh):
        first_unreadable = self.unreadable.get(self.name_of(path))
        if first_unreadable is not None and offset + size > first_unreadable:
            raise FuseOSError(errno.EIO)
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        if self.keep_only_stored:
            self.unstored[fh].append((offset, bytes(data)))
            return len(data)
        return os.pwrite(fh, data, offset)

    def fsync(self, path, datasync, fh):
        for offset, data in self.unstored[fh]:
            os.pwrite(fh, data, offset)
        self.unstored[fh] = []
        os.fsync(fh)

    def release(self, path, fh):
        del self.unstored[fh]
        self.open_handles[self.name_of(path)] -= 1
        os.close(fh)


OPERATIONS = ("write", "fsync", "flush", "truncate", "getattr", "getattr_while_open", "getattr_once_truncated")


def failure(text):
    """OPERATION:NAME[:ERROR] as ((OPERATION, NAME), errno number)."""
    operation, name, *error = text.split(":")
    if operation not in OPERATIONS or len(error) > 1:
        raise argparse.ArgumentTypeError(f"not OPERATION:NAME[:ERROR]: {text}")
    number = getattr(errno, error[0] if error else "EIO", None)
    if not isinstance(number, int):
        raise argparse.ArgumentTypeError(f"no such errno name: {error[0]}")
    return (operation, name), number


def unreadable_part(text):
    """NAME:OFFSET as (NAME, OFFSET)."""
    name, _, offset = text.rpartition(":")
    if not name or not offset.isdigit():
        raise argparse.ArgumentTypeError(f"not NAME:OFFSET: {text}")
    return name, int(offset)


def missing_pieces():
    """What mounting a view here lacks, each piece asked about on its own, each with what to do."""
    pieces = []
    if FUSEPY_UNLOADABLE:
        pieces.append(FUSEPY_UNLOADABLE)
    elif FUSE is None:
        pieces.append("fusepy is not installed (on Debian: apt-get install python3-fusepy)")
    try:
        device = os.stat("/dev/fuse")
    except OSError as error:
        pieces.append(f"/dev/fuse cannot be found ({error.strerror}): this system gives no FUSE here "
                      "(as root: modprobe fuse, or give a container or chroot the host's /dev/fuse)")
        return pieces
    if not stat.S_ISCHR(device.st_mode) or (os.major(device.st_rdev), os.minor(device.st_rdev)) != (10, 229):
        pieces.append("/dev/fuse is not the FUSE device, character device 10, 229 "
                      "(as root: rm /dev/fuse && mknod -m 666 /dev/fuse c 10 229)")
        return pieces
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as error:
        if os.statvfs("/dev/fuse").f_flag & os.ST_NODEV:
            advice = ("it lies on a file system mounted nodev, where no device opens (as root: mount /dev without "
                      "nodev, or give a container or chroot the host's /dev)")
        elif os.geteuid() == 0 and not os.environ.get("KESTAL_CONVERT_TESTS_OWN_WORLD"):
            advice = "not even by root, so the system refuses the device (allow a container or chroot the device)"
        else:
            advice = "it is not open to this user (as root: chmod 666 /dev/fuse, or allow a container the device)"
        pieces.append(f"/dev/fuse cannot be opened ({error.strerror}): {advice}")
    return pieces


MNT_DETACH = 2


def unmount(mount_point):
    """Unmounts the view at mount_point at once, also while a file in it is still in use; returns
    why it could not, or None."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.umount2(os.fsencode(mount_point), MNT_DETACH) != 0:
        return os.strerror(ctypes.get_errno())
    return None


def check():
    """Mounts a view of an empty folder and unmounts it; returns every reason it cannot be done."""
    pieces = missing_pieces()
    if pieces:
        return pieces
    try:
        folder = tempfile.mkdtemp(prefix="mirror_fs_check_")
        backing, view = os.path.join(folder, "backing"), os.path.join(folder, "view")
        os.mkdir(backing)
        os.mkdir(view)
    except OSError as error:
        return [f"no view can be made in the temporary folder ({error.strerror}): set TMPDIR to a shallower one"]
    # Into a file: a pipe would not end while the view's process, which holds it, serves.
    # A path, and so what is said of it, may hold any byte.
    with tempfile.TemporaryFile(mode="w+", errors="surrogateescape") as errors:
        mounted = subprocess.run([sys.executable, os.path.abspath(__file__), backing, view],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors, check=False)
        errors.seek(0)
        reason = errors.read().strip()
    if mounted.returncode != 0:
        # The folder is this check's own: it tells the reader nothing.
        return [" ".join(reason.replace(view, "a view").split()) or "mounting a view failed without saying why"]
    problem = unmount(view)
    if problem is not None:
        return [f"a view cannot be unmounted: {problem}"]
    shutil.rmtree(folder)
    return []


def exit_saying(text):
    """Ends with status 1, saying text with every byte of the paths in it as it is."""
    sys.stderr.flush()
    sys.stderr.buffer.write(os.fsencode(text) + b"\n")
    sys.exit(1)


def request(text):
    """OPERATION:NAME as (OPERATION, NAME), OPERATION read or write."""
    operation, _, name = text.partition(":")
    if operation not in ("read", "write") or not name:
        raise argparse.ArgumentTypeError(f"not read:NAME or write:NAME: {text}")
    return operation, name


def main():
    parser = argparse.ArgumentParser(description="Shows a folder at a mount point through FUSE.")
    parser.add_argument("--unmount", action="store_true", help="unmount the view at MOUNT_POINT")
    parser.add_argument("--check", action="store_true",
                        help="mount and unmount a view, or say every reason it cannot be done")
    parser.add_argument("--name", default="Mirror", help="the file system's name, Mirror by default")
    parser.add_argument("--inode", type=int, help="the inode number every file reports")
    parser.add_argument("--keep-only-stored", action="store_true",
                        help="written data reaches BACKING only when it is stored")
    parser.add_argument("--fail", type=failure, action="append", default=[],
                        help="OPERATION:NAME[:ERROR], an operation that fails on a file")
    parser.add_argument("--fail-after", type=failure, action="append", default=[],
                        help="OPERATION:NAME[:ERROR], an operation carried out and then reported failed")
    parser.add_argument("--unreadable-from", type=unreadable_part, action="append", default=[],
                        help="NAME:OFFSET, reads of a file that reach OFFSET fail")
    parser.add_argument("--die-at", type=request, help="OPERATION:NAME, where the view's process ends")
    parser.add_argument("--count-requests", metavar="FILE", help="tell each read and write request to FILE")
    parser.add_argument("folders", nargs="*", metavar="BACKING MOUNT_POINT")
    options = parser.parse_args()
    if options.check:
        if options.folders:
            parser.error("--check takes no folders")
        try:
            problems = check()
        except Exception as error:  # pylint: disable=broad-except
            # A reason, never a traceback: configuring prints what this says.
            problems = [f"mirror_fs.py --check failed: {error}"]
        if problems:
            exit_saying("\n".join(problems))
        return
    if options.unmount:
        if len(options.folders) != 1:
            parser.error("--unmount takes MOUNT_POINT alone")
        problem = unmount(options.folders[0])
        if problem:
            exit_saying(f"cannot unmount {options.folders[0]}: {problem}")
        return
    if len(options.folders) != 2:
        parser.error("BACKING and MOUNT_POINT are needed")
    backing, mount_point = options.folders
    # Configuring ran the check: where it failed, no test mounts a view.
    refusal = os.environ.get("MIRROR_FS_CHECK_FAILED")
    if refusal:
        sys.exit(f"configuring found that no view can be mounted and unmounted here, so none is: {refusal}")
    if not os.environ.get("KESTAL_CONVERT_TESTS_OWN_WORLD"):
        sys.exit("a view is mounted only in a world of its own, which nothing outlives: "
                 "run this through tests/own_world.sh")
    pieces = missing_pieces()
    if pieces:
        sys.exit("\n".join(pieces))
    # The view's process ends at any of these signals, as libfuse has it, with no word.
    for stop in STOPS:
        signal.signal(stop, signal.SIG_DFL)
    try:
        real_backing, real_mount_point = os.path.realpath(backing), os.path.realpath(mount_point)
        # fusepy hands libfuse each word as UTF-8, which a path need not be: the mount point goes
        # by its last name alone, from the folder that holds it.
        os.chdir(os.path.dirname(real_mount_point))
    except OSError as error:
        exit_saying(f"cannot mount {mount_point}: {error.strerror}")
    # Counted, each request is the program's own: the kernel neither reads ahead nor gathers writes.
    counted = {"direct_io": True, "big_writes": True} if options.count_requests else {}
    try:
        FUSE(Mirror(real_backing, options), os.path.basename(real_mount_point), foreground=False, use_ino=True,
             fsname=options.name, attr_timeout=0, entry_timeout=0, negative_timeout=0, **counted)
    except RuntimeError:
        # fusepy's error is libfuse's bare status; libfuse has printed its reason already.
        exit_saying(f"cannot mount {mount_point} (the reason stands above)")


def interrupted(number, _frame):
    """Ends the process as an interrupted one: one line, no traceback."""
    sys.exit(f"mirror_fs.py: interrupted by {signal.Signals(number).name}")


STOPS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
for stop in STOPS:
    signal.signal(stop, interrupted)
main()
