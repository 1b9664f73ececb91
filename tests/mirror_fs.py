"""Usage: mirror_fs.py [--inode N] [--keep-only-stored] [--fail OPERATION:NAME[:ERROR]]...
                    BACKING MOUNT_POINT

Shows the folder BACKING at MOUNT_POINT through FUSE: a second view of the same files, in which
they have identities (device and inode numbers) of their own. Nothing the view answers is cached
by the kernel: every question reaches it. With --inode N every file reports inode N, as network
drives and some virtual machines' shared folders report one file index for every file. With
--keep-only-stored, written data reaches BACKING only when it is stored (fsync); what was written
since the last store is lost when the file is closed, as a cache loses it that is never told to
store. Each --fail makes OPERATION on the file NAME fail with ERROR (an errno name, EIO if none is
given), as storage does that refuses data late or cannot answer: fsync (the store of written
data), flush (each close), truncate, getattr (a question by name, not one about an open file), or
getattr_while_open (any question while the file is open, by name or about the open file itself,
so that the name is found and opened but then cannot be asked about). Returns once the view is
mounted and serves it in the background until `fusermount -u MOUNT_POINT`.
"""

import argparse
import errno
import os
import sys

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy
except ImportError:
    try:
        from fuse import FUSE, FuseOSError, Operations  # fusepy as other systems name it
    except ImportError:
        sys.exit("fusepy is not installed (on Debian: apt-get install python3-fusepy)")


class Mirror(Operations):
    use_ns = True

    def __init__(self, backing, inode, keep_only_stored, failures):
        self.backing = backing
        self.inode = inode
        self.keep_only_stored = keep_only_stored
        self.failures = failures
        self.open_handles = {}  # name: how many handles are open on it
        self.unstored = {}  # handle: the writes since its last store, as (offset, data)

    def __call__(self, operation, path, *arguments):
        name = path.lstrip("/")
        failure = self.failures.get((operation, name))
        # A question about an open file comes with its handle.
        by_name = operation != "getattr" or arguments[0] is None
        if failure is not None and by_name:
            raise FuseOSError(failure)
        failure = self.failures.get(("getattr_while_open", name))
        if failure is not None and operation == "getattr" and self.open_handles.get(name, 0) > 0:
            raise FuseOSError(failure)
        # Every operation acts on the same name in the backing folder.
        try:
            return getattr(self, operation)(self.backing + path, *arguments)
        except OSError as error:
            raise FuseOSError(error.errno) from error

    def getattr(self, path, fh=None):
        status = os.lstat(path)
        facts = {key: getattr(status, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_ino",
            "st_atime_ns", "st_mtime_ns", "st_ctime_ns")}
        for time in ("st_atime", "st_mtime", "st_ctime"):
            facts[time] = facts.pop(time + "_ns")
        if self.inode is not None:
            facts["st_ino"] = self.inode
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


def failure(text):
    """OPERATION:NAME[:ERROR] as ((OPERATION, NAME), errno number)."""
    operation, name, *error = text.split(":")
    if operation not in ("fsync", "flush", "truncate", "getattr", "getattr_while_open") or len(error) > 1:
        raise argparse.ArgumentTypeError(f"not OPERATION:NAME[:ERROR]: {text}")
    number = getattr(errno, error[0] if error else "EIO", None)
    if not isinstance(number, int):
        raise argparse.ArgumentTypeError(f"no such errno name: {error[0]}")
    return (operation, name), number


def main():
    parser = argparse.ArgumentParser(description="Shows a folder at a mount point through FUSE.")
    parser.add_argument("--inode", type=int, help="the inode number every file reports")
    parser.add_argument("--keep-only-stored", action="store_true",
                        help="written data reaches BACKING only when it is stored")
    parser.add_argument("--fail", type=failure, action="append", default=[],
                        help="OPERATION:NAME[:ERROR], an operation that fails on a file")
    parser.add_argument("backing")
    parser.add_argument("mount_point")
    options = parser.parse_args()
    try:
        FUSE(Mirror(os.path.realpath(options.backing), options.inode, options.keep_only_stored,
                    dict(options.fail)),
             options.mount_point, foreground=False, use_ino=options.inode is not None,
             attr_timeout=0, entry_timeout=0, negative_timeout=0)
    except RuntimeError as error:
        sys.exit(f"cannot mount {options.mount_point}: {error} (FUSE needs /dev/fuse and fusermount; "
                 "on Debian: apt-get install fuse3)")


main()
