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
        found.append(Mount(unescaped(fields[4]), unescaped(kind), unescaped(source), unescaped(options)))
    return found


def below(folder, table):
    """The mounts at folder or below it, folder being a real path as bytes."""
    prefix = folder.rstrip(b"/") + b"/"
    return [mount for mount in table if mount.point == folder or mount.point.startswith(prefix)]


def mounted_by(mount):
    """The user number a FUSE mount records as its owner, or None for any other mount."""
    if mount.type.split(b".")[0] not in (b"fuse", b"fuseblk"):
        return None
    for option in mount.options.split(b","):
        if option.startswith(b"user_id="):
            return int(option[len(b"user_id="):])
    return None
