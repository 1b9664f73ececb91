"""The mount table of this process, as the kernel gives it, with every path as bytes.

Shared by the FUSE fixture (mirror_fs.py) and the scratch clearing (clear_scratch.py): a path may
hold any byte but a NUL, and the kernel writes a space, tab, line end and backslash in it as an
octal escape (\\040, \\011, \\012, \\134); nothing here decodes it as text.
"""
import re
from typing import NamedTuple

ESCAPE = re.compile(rb"\\([0-7]{3})")


class Mount(NamedTuple):
    point: bytes  # where it is mounted, as this process's root sees it
    type: bytes  # the file system's type: fuse.<name> for a FUSE file system
    source: bytes  # what is mounted: a device, a folder, a FUSE file system's own name
    options: bytes  # the file system's own options: FUSE's name the user who mounted it
    number: bytes  # the mount's own number
    parent: bytes  # the number of the mount it lies on
    device: bytes  # the file system's device, as major:minor
    root: bytes  # the folder of the file system that it shows at point


def unescaped(field):
    return ESCAPE.sub(lambda match: bytes([int(match[1], 8)]), field)


def mounts():
    """Every mount this process sees, in the kernel's order (a mount after those it lies on)."""
    with open("/proc/self/mountinfo", "rb") as table:
        lines = table.read().split(b"\n")
    found = []
    for line in lines:
        fields = line.split(b" ")
        if b"-" not in fields[6:]:
            continue
        # Optional fields stand between the sixth field and the separator.
        separator = fields.index(b"-", 6)
        kind, source, options = fields[separator + 1:separator + 4]
        found.append(Mount(unescaped(fields[4]), unescaped(kind), unescaped(source), unescaped(options),
                           fields[0], fields[1], fields[2], unescaped(fields[3])))
    return found


def within(path, folder):
    """Whether path is folder or lies below it."""
    return path == folder or path.startswith(folder.rstrip(b"/") + b"/")


def place(path, table):
    """Where path lies: the device of the file system that holds it, and its path in that file
    system. The same folder has the same place however it is reached, through a bind mount too."""
    # The deepest mount point above it, the mount last made there where several are stacked.
    _, _, holder = max((len(mount.point), order, mount) for order, mount in enumerate(table)
                       if within(path, mount.point))
    rest = path[len(holder.point.rstrip(b"/")):]
    return holder.device, holder.root.rstrip(b"/") + rest


def below(folder, table):
    """The mounts at folder or below it, folder being a real path as bytes: also those mounted on
    its folders by another path to them, such as a bind mount of a folder above it."""
    device, inside = place(folder, table)
    by_number = {mount.number: mount for mount in table}
    found = []
    for mount in table:
        parent = by_number.get(mount.parent)
        if within(mount.point, folder):
            found.append(mount)
        elif parent is not None and parent.device == device and within(mount.point, parent.point):
            # Its mount point, as a path in the file system it lies on.
            point = parent.root.rstrip(b"/") + mount.point[len(parent.point.rstrip(b"/")):]
            if within(point, inside):
                found.append(mount)
    return found


def mounted_by(mount):
    """The user number a FUSE mount records as its owner, or None for any other mount."""
    if mount.type.split(b".")[0] not in (b"fuse", b"fuseblk"):
        return None
    for option in mount.options.split(b","):
        if option.startswith(b"user_id="):
            return int(option[len(b"user_id="):])
    return None
