"""The processes of this system, as the kernel lists them in /proc, with every argument as bytes.

Shared by the FUSE fixture (mirror_fs.py) and the check of the scratch clearing
(check_scratch_clearing.py), which find a view's processes by their command lines and end them.
"""
import os
import signal


def command_lines():
    """Each running process's number and its arguments, as bytes; a process that ends meanwhile is
    left out."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as line:
                arguments = line.read().split(b"\0")[:-1]
        except OSError:
            continue
        if arguments:
            yield int(entry), arguments


def started(pid):
    """When the process pid started (a number the same process always has), or None if none runs."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as status:
            # The fields after the parenthesized program name, from the 3rd on; the 22nd is the start.
            return status.read().rpartition(")")[2].split()[19]
    except OSError:
        return None


def kill(pids):
    """Ends each of pids at once; one that has ended already is passed over."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
