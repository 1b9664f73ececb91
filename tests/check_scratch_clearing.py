"""Usage: check_scratch_clearing.py CLEAR_SCRATCH MIRROR_FS WORK

Leaves in a scratch folder what a killed run, a user or another user may leave there, and clears
it with CLEAR_SCRATCH as a test run does first, in a build folder in WORK whose path holds letters
beyond ASCII and is reached through a symlink. Fails unless views of this user's tests, dead (their
processes killed) or alive, are unmounted, each named exactly, and a live view's files are kept;
and unless every other mount below the scratch folder stops the clearing, named exactly, with every
file kept: one row of the table each, their paths and sources holding letters beyond ASCII,
semicolons, brackets, backslashes, spaces, tabs and line ends, beside a mount whose path begins
with the scratch folder's and holds an unbalanced bracket, which must stop nothing. Those mounts are made in a mount namespace of their own, which nothing
outlives. Exits 77 (skipped) where no view can be mounted or no mount namespace made, unless
KESTAL_CONVERT_TESTS_NEED_FUSE is set.
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import time

CLEAR_SCRATCH, MIRROR_FS, WORK = (os.fsencode(argument) for argument in sys.argv[1:4])
sys.path.insert(0, os.path.dirname(CLEAR_SCRATCH))
# pylint: disable=wrong-import-position
from mount_table import below, mounts  # noqa: E402
from process_table import command_lines, kill  # noqa: E402
# Inside the namespace: the user who started the check, who is root there in any case.
STARTER = int(sys.argv[5]) if sys.argv[4:5] == ["--in-namespace"] else None
BUILD = os.path.join(WORK, "Téléchargements/réel".encode())
SCRATCH = os.path.join(WORK, b"lien/build/tests/scratch")
REAL_SCRATCH = os.path.join(BUILD, b"build/tests/scratch")
OUTSIDE = os.path.join(WORK, b"outside")

# Every other mount a contributor may have below the scratch folder: (where, what, source), the
# source being a folder in OUTSIDE for a bind mount, a tmpfs's own name for a tmpfs, and a FUSE
# file system's own name for one that this user or another one mounted.
OTHER_MOUNTS = [
    ("é".encode(), "bind", "Photos Été".encode()),
    ("テープ".encode(), "tmpfs", "テ".encode()),
    (b"a;b", "bind", b"semi;colon"),
    (b"a[", "tmpfs", b"["),
    (b"]", "bind", b"b]"),
    (b"back\\slash", "tmpfs", b"back\\slash"),
    (b"a space/deeper", "bind", b"with space"),
    (b"a\ttab", "tmpfs", b"tab\tsource"),
    (b"nl\nx", "bind", b"line\nend"),
    (b"sshfs", "fuse", b"host:donn\xc3\xa9es"),
    (b"Mirror of another user", "fuse of another user", b"Mirror"),
]


def fail(reason):
    sys.stderr.buffer.write(reason if isinstance(reason, bytes) else reason.encode())
    sys.stderr.buffer.write(b"\n")
    sys.exit(1)


def skip(reason):
    print(reason, file=sys.stderr)
    sys.exit(1 if os.environ.get("KESTAL_CONVERT_TESTS_NEED_FUSE") else 77)


def write(path, text=b"kept"):
    with open(path, "wb") as file:
        file.write(text)


def kept(path):
    with open(path, "rb") as file:
        return file.read() == b"kept"


def mounted_below(folder):
    return below(os.path.realpath(folder), mounts())


def clear(environment=None):
    """What the clearing of SCRATCH said, on its output and its error stream, and its status."""
    done = subprocess.run([sys.executable, CLEAR_SCRATCH, SCRATCH], stdin=subprocess.DEVNULL,
                          capture_output=True, check=False, env=environment)
    return done.stdout, done.stderr, done.returncode


def check_interrupted_clearing():
    """Interrupted as it unmounts a view (by a fusermount that interrupts it), the clearing says so
    in one line, with no traceback, and removes nothing."""
    programs = os.path.join(WORK, b"interrupting")
    os.makedirs(programs)
    with open(os.path.join(programs, b"fusermount"), "w", encoding="ascii") as program:
        program.write("#!/bin/sh\nkill -INT $PPID\nsleep 1\nexit 1\n")
    os.chmod(os.path.join(programs, b"fusermount"), 0o755)
    environment = dict(os.environb)
    environment[b"PATH"] = programs + b":" + environment.get(b"PATH", b"/usr/bin:/bin")
    said, errors, status = clear(environment)
    if status == 0 or errors != b"clear_scratch.py: interrupted\n" or not os.listdir(SCRATCH):
        fail(b"interrupted, the clearing did not say so in one line, or removed something:\n" + said + errors)
    print("interrupted as it unmounted a view, the clearing said so in one line and removed nothing")


# The views this check mounted, which it unmounts however it ends, at once.
VIEWS = []


def view(backing, point, *options, user=None, mirror_fs=MIRROR_FS):
    """Mounts a view of backing at point; True once it is there. Its processes' output goes to a
    log: what a view says as it ends is no part of the check."""
    VIEWS.append(point)
    command = [sys.executable, mirror_fs, *options, backing, point]
    if user is not None:
        command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
    with open(os.path.join(WORK, b"views.log"), "ab") as log:
        return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log, check=False).returncode == 0


def serving(point):
    """The processes that serve the view at point, whose last argument names it: fusermount's
    watcher first."""
    named = {point, os.path.realpath(point)}
    found = [(not os.path.basename(arguments[0]).startswith(b"fusermount"), pid)
             for pid, arguments in command_lines() if arguments[-1] in named]
    return [pid for _, pid in sorted(found)]


def kill_view(point):
    """Kills every process that serves the view at point, fusermount's watcher first, so that
    nothing unmounts the view once the view's own process has died."""
    kill(serving(point))


def remove_views():
    """However the check ends, interrupted too: every view it mounted unmounted at once, and its
    processes ended, also those of a view that was still being mounted."""
    for _ in range(100):
        left = [point for point in VIEWS if serving(point) or any(
            mount.point == os.path.realpath(point) for mount in mounted_below(point))]
        if not left:
            return
        for point in left:
            kill_view(point)
            subprocess.run(["fusermount", "-u", "-z", point], stderr=subprocess.DEVNULL, check=False)
        time.sleep(0.05)


def check_views():
    """A dead view and a live one, with names a contributor's language may give."""
    live, dead = os.path.join(SCRATCH, "live é;[\n".encode()), os.path.join(SCRATCH, b"dead \xe3\x83\x86\t]\\")
    backing, dead_backing = os.path.join(WORK, b"live_backing"), os.path.join(WORK, b"dead_backing")
    for folder in (live, dead, backing, dead_backing):
        os.makedirs(folder)
    write(os.path.join(backing, b"file"))
    # A view inside the live one, which must be unmounted first: as root alone, since fusermount,
    # which mounts a view for any other user, may not enter that user's views.
    inner, inner_backing = os.path.join(live, b"inner"), os.path.join(WORK, b"inner_backing")
    os.makedirs(os.path.join(backing, b"inner"))
    os.makedirs(inner_backing)
    views = [(backing, live), (dead_backing, dead)] + ([(inner_backing, inner)] if os.geteuid() == 0 else [])
    if not all(view(*pair) for pair in views):
        remove_views()
        return "no view can be mounted here: mirror_fs.py --check says why"
    if os.geteuid() != 0:
        print("as a user other than root, no view is mounted inside another view: that row is not tried")
    kill_view(dead)
    if not any(mount.point == os.path.realpath(dead) for mount in mounted_below(SCRATCH)):
        fail("the killed view was unmounted before the clearing: the check proves nothing")
    check_interrupted_clearing()
    said, errors, status = clear()
    if status != 0 or mounted_below(SCRATCH):
        fail(b"the clearing failed or left views mounted:\n" + errors + said)
    for _, point in views:
        if b"unmounted the view %s that an earlier test run left\n" % os.path.realpath(point) not in said:
            fail(b"the clearing did not name the view %s exactly:\n%s" % (point, said))
    if not kept(os.path.join(backing, b"file")) or os.listdir(SCRATCH):
        fail("the clearing removed a live view's files, or left the scratch folder unemptied")
    print(f"in a build folder named in French and reached through a symlink, {len(views)} views, dead, live and "
          "(as root) inside the live one, were unmounted, each named exactly, and the live view's files kept")
    return None


def check_linked_scratch():
    """A scratch folder that is a symbolic link to a folder outside: the link goes, never what it
    points to."""
    target, link = os.path.join(OUTSIDE, b"linked to"), os.path.join(WORK, b"linked_scratch")
    os.makedirs(target)
    write(os.path.join(target, b"file"))
    os.symlink(target, link)
    done = subprocess.run([sys.executable, CLEAR_SCRATCH, link], stdin=subprocess.DEVNULL, check=False)
    if done.returncode != 0 or not kept(os.path.join(target, b"file")) or os.path.islink(link) or os.listdir(link):
        fail("the clearing of a scratch folder that is a link did not replace the link alone by an empty folder")
    print("a scratch folder that is a link was replaced by an empty folder, and what it pointed to kept")


def mount(source, point, kind):
    """mount(2) itself, so that every byte of source and point reaches the kernel as it is."""
    libc = ctypes.CDLL(None, use_errno=True)
    bind = 4096  # MS_BIND
    flags, kind = (bind, None) if kind == "bind" else (0, kind.encode())
    if libc.mount(source, point, kind, flags, None) != 0:
        error = ctypes.get_errno()
        fail(f"cannot mount {point!r}: {os.strerror(error)}")


def fuse_device_for_everyone():
    """As root: this namespace's /dev/fuse open to every user, as on most systems, so that another
    user can mount a view; False where it cannot be."""
    devices = os.path.join(WORK, b"devices")
    os.makedirs(devices)
    mount(b"devices", devices, "tmpfs")
    os.mknod(os.path.join(devices, b"fuse"), 0o20666, os.makedev(10, 229))
    os.chmod(os.path.join(devices, b"fuse"), 0o666)
    mount(os.path.join(devices, b"fuse"), b"/dev/fuse", "bind")


def reach_point(paths):
    """A folder of the system, open to every user, that holds none of paths."""
    for folder in (b"/mnt", b"/tmp", b"/media", b"/srv", b"/var/tmp"):
        if os.path.isdir(folder) and not any(os.path.realpath(path).startswith(folder + b"/") for path in paths):
            return folder
    return fail("no folder of the system is free to mount a tmpfs over, for another user to reach the check")


def reach_for_another_user():
    """As root in this namespace: WORK and the FUSE fixture where another user reaches them, however
    closed the folders above them are (a home of mode 0700): a tmpfs over a folder of the system
    that holds neither, in this namespace alone, holds WORK bound as a peer of itself, so that what
    is mounted in the one is mounted in the other, and the fixture's folder bound too. Returns
    WORK's and MIRROR_FS's paths there."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.mount(None, b"/", None, 16384 | (1 << 20), None) != 0:  # MS_REC | MS_SHARED
        fail(f"cannot share the mounts of this namespace: {os.strerror(ctypes.get_errno())}")
    reach = reach_point([WORK, MIRROR_FS])
    mount(b"reach", reach, "tmpfs")
    # Named after this check: the checks of other builds, running beside it each in a namespace of
    # its own, share one process table, and a view's processes are found by its path.
    work, fixture = (os.path.join(reach, b"%s-%d" % (name, os.getpid())) for name in (b"work", b"fixture"))
    for folder in (work, fixture):
        os.mkdir(folder)
    mount(WORK, work, "bind")
    mount(os.path.dirname(MIRROR_FS), fixture, "bind")
    return work, os.path.join(fixture, os.path.basename(MIRROR_FS))


def check_other_mounts():
    """In this mount namespace: each other mount, alone in the scratch folder, stops the clearing."""
    # Beside the scratch folder, a mount whose path begins with the scratch folder's and holds an
    # unbalanced bracket: it is no mount in the scratch folder, which is cleared beside it.
    elsewhere = REAL_SCRATCH + b" [elsewhere"
    os.makedirs(elsewhere)
    mount(b"[", elsewhere, "tmpfs")
    write(os.path.join(SCRATCH, b"file"))
    said, errors, status = clear()
    if status != 0 or os.listdir(SCRATCH):
        fail(b"the clearing did not clear the scratch folder beside the mount %s:\n%s%s" % (elsewhere, said, errors))
    another_user = 65534
    if STARTER == 0:
        fuse_device_for_everyone()
        reached_work, reached_mirror_fs = reach_for_another_user()
    for name, kind, source in OTHER_MOUNTS:
        if kind.startswith("fuse") and STARTER != 0:
            # fusermount, which mounts a user's FUSE file system, is no help in a user namespace.
            print(f"a FUSE file system is mounted here only by root: the row {name!r} is skipped")
            continue
        point = os.path.join(SCRATCH, name)
        plain = os.path.join(SCRATCH, b"plain")
        os.makedirs(point)
        os.makedirs(plain)
        write(os.path.join(plain, b"file"))
        outside = os.path.join(OUTSIDE, source)
        if kind == "bind":
            os.makedirs(outside)
            write(os.path.join(outside, b"file"))
            mount(outside, point, kind)
            files = [os.path.join(outside, b"file")]
        elif kind == "tmpfs":
            mount(source, point, kind)
            write(os.path.join(point, b"file"))
            files = [os.path.join(point, b"file")]
        else:
            user = another_user if kind == "fuse of another user" else None
            os.makedirs(outside)
            write(os.path.join(outside, b"file"))
            backing, at, mirror_fs = outside, point, MIRROR_FS
            if user is not None:
                os.chown(point, user, user)
                for folder in (OUTSIDE, outside):
                    os.chmod(folder, 0o777)
                # The other user mounts the view where it reaches WORK; it shows at point too.
                backing, at = (reached_work + path[len(WORK):] for path in (outside, point))
                mirror_fs = reached_mirror_fs
            if not view(backing, at, "--name", source, user=user, mirror_fs=mirror_fs):
                fail(f"cannot mount the row {name!r}: {os.path.join(WORK, b'views.log')!r} says why")
            files = [os.path.join(outside, b"file")]
        said, errors, status = clear()
        if status == 0:
            fail(b"the clearing went on past " + point)
        for file in files + [os.path.join(plain, b"file")]:
            if not kept(file):
                fail(b"the clearing removed " + file)
        real = os.path.join(REAL_SCRATCH, name)
        described = b"\n  %s (" % real
        if kind == "tmpfs" or kind.startswith("fuse"):
            described += b"%s %s" % (b"tmpfs" if kind == "tmpfs" else b"fuse", source)
        if kind.startswith("fuse"):
            described += b", mounted by user %d)" % (another_user if kind.endswith("user") else os.geteuid())
        if described not in errors or said:
            fail(b"the clearing did not name the mount %s exactly as\n%s\nbut said:\n%s%s" %
                 (real, described[1:], said, errors))
        if kind.startswith("fuse"):
            subprocess.run(["fusermount", "-u", "-z", point], check=True)
        else:
            libc = ctypes.CDLL(None, use_errno=True)
            libc.umount2(point, 2)  # MNT_DETACH
        shutil.rmtree(SCRATCH)
        os.makedirs(SCRATCH)
    print(f"each of {len(OTHER_MOUNTS)} mounts of other kinds stopped the clearing, named exactly, "
          "and every file was kept, beside a mount whose path begins with the scratch folder's and holds an "
          "unbalanced bracket, which stopped nothing")
    check_mounts_by_views()
    check_mount_by_another_path()


def expect_stopped_at(mounts, views, files):
    """Fails unless the clearing stops, naming each of mounts (a real path, and what its type and
    source begin with) and unmounting none of views, with every one of files kept."""
    said, errors, status = clear()
    if status == 0 or said:
        fail(b"the clearing went on past a mount:\n" + said + errors)
    for point, what in mounts:
        if b"\n  %s (%s" % (point, what) not in errors:
            fail(b"the clearing did not name the mount %s:\n%s" % (point, errors))
    table = mounted_below(SCRATCH)
    for point in views:
        if not any(mount.point == os.path.realpath(point) and mount.source == b"Mirror" for mount in table):
            fail(b"the clearing unmounted the view %s though a mount stood in it or on it" % point)
    for file in files:
        if not kept(file):
            fail(b"the clearing removed " + file)


def check_mounts_by_views():
    """As root: a bind mount and a tmpfs in a live view, and a tmpfs stacked on another view's
    mount point, stop the clearing before any view is unmounted."""
    if STARTER != 0:
        print("a view is mounted here only by root: the mounts in and on views are not tried")
        return
    views = [os.path.join(SCRATCH, name) for name in (b"holding", b"covered")]
    inside = [os.path.join(views[0], name) for name in (b"bound", b"tmpfs")]
    for number, point in enumerate(views):
        backing = os.path.join(WORK, b"views_backing_%d" % number)
        os.makedirs(os.path.join(backing, b"bound"))
        os.makedirs(os.path.join(backing, b"tmpfs"))
        write(os.path.join(backing, b"file"))
        os.makedirs(point)
        if not view(backing, point):
            fail(f"cannot mount a view at {point!r}: {os.path.join(WORK, b'views.log')!r} says why")
    bound = os.path.join(OUTSIDE, b"bound by a view")
    os.makedirs(bound)
    write(os.path.join(bound, b"file"))
    mount(bound, inside[0], "bind")
    mount(b"in a view", inside[1], "tmpfs")
    write(os.path.join(inside[1], b"file"))
    mount(b"on a view", views[1], "tmpfs")
    write(os.path.join(views[1], b"file"))
    real = [os.path.realpath(point) for point in (inside[0], inside[1], views[1])]
    expect_stopped_at([(real[0], b""), (real[1], b"tmpfs in a view"), (real[2], b"tmpfs on a view")], views,
                      [os.path.join(bound, b"file"), os.path.join(inside[1], b"file"), os.path.join(views[1], b"file")])
    libc = ctypes.CDLL(None, use_errno=True)
    for point in (views[1], inside[1], inside[0]):
        libc.umount2(point, 2)  # MNT_DETACH
    for point in views:
        subprocess.run(["fusermount", "-u", "-z", point], check=True)
    shutil.rmtree(SCRATCH)
    os.makedirs(SCRATCH)
    print("a bind mount and a tmpfs in a live view, and a tmpfs on a view, stopped the clearing, each named, "
          "before any view was unmounted, and every file was kept")


def check_mount_by_another_path():
    """A tmpfs in the scratch folder, which the clearing is given through a bind mount of the
    build folder that shows none of the mounts in it: it stops the clearing, named."""
    bound = os.path.join(WORK, b"bound build")
    os.makedirs(bound)
    mount(BUILD, bound, "bind")
    point = os.path.join(REAL_SCRATCH, b"held")
    os.makedirs(point)
    mount(b"held", point, "tmpfs")
    write(os.path.join(point, b"file"))
    done = subprocess.run([sys.executable, CLEAR_SCRATCH, os.path.join(bound, b"build/tests/scratch")],
                          stdin=subprocess.DEVNULL, capture_output=True, check=False)
    named = b"\n  %s (tmpfs held" % point in done.stderr
    if done.returncode == 0 or not named or not kept(os.path.join(point, b"file")):
        fail(b"through a bind mount, the clearing did not stop at the mount %s:\n%s%s" %
             (point, done.stdout, done.stderr))
    print("through a bind mount of the build folder that shows no mount in it, a tmpfs in the scratch folder "
          "stopped the clearing, named by its own path")


def main():
    if STARTER is not None:
        check_other_mounts()
        return
    # What an interrupted check left, dead views included, as a test run clears it.
    if subprocess.run([sys.executable, CLEAR_SCRATCH, WORK], stdout=subprocess.DEVNULL, check=False).returncode != 0:
        fail(b"cannot clear " + WORK)
    os.makedirs(os.path.join(BUILD, b"build/tests"))
    os.makedirs(OUTSIDE)
    os.symlink("Téléchargements/réel".encode(), os.path.join(WORK, b"lien"))
    check_linked_scratch()
    missing = check_views()
    if os.geteuid() == 0:
        namespace = ["unshare", "--mount"]
    else:
        namespace = ["unshare", "--mount", "--map-root-user"]
    if subprocess.run(namespace + ["true"], stderr=subprocess.DEVNULL, check=False).returncode != 0:
        missing = (missing + ", and " if missing else "") + f"no mount namespace can be made here ({' '.join(namespace)})"
    else:
        shutil.rmtree(SCRATCH)
        os.makedirs(SCRATCH)
        inner = subprocess.Popen(namespace + [sys.executable, *sys.argv, "--in-namespace", str(os.geteuid())])
        try:
            if inner.wait() != 0:
                sys.exit(1)
        finally:
            # Interrupted, the check in the namespace ends its views first.
            inner.wait()
    if missing:
        skip(missing)
    shutil.rmtree(WORK)


def interrupted(number, _frame):
    sys.exit(f"interrupted by {signal.Signals(number).name}")


for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(stop, interrupted)
try:
    main()
finally:
    # A view would end by itself a second or two after this process, once it sees that.
    remove_views()
