"""Every release the page converts, in the order the program converts them, as the browser test
expects it: a release the program gains is added here too. Written out again rather than taken from
the build, so that the test checks the program's own table."""
from dataclasses import dataclass


@dataclass(frozen=True)
class Release:
    tape: str
    version: str  # as the message of an unopened tape image names it
    size: int
    offset: int
    length: int
    image: str


RELEASES = (
    Release(tape="KESTAL.TAP", version="V 1.0", size=45066, offset=7177, length=37888, image="KES_V10.bin"),
    Release(tape="KESTAL12.TAP", version="V 1.2", size=47178, offset=7177, length=40000, image="KES_V12.bin"),
)
V10, V12 = RELEASES[0], RELEASES[1]

# How a run ends for one release, each with its one message, as the program words it. A release
# whose tape image a step leaves out ends with "tape_unopened".
MESSAGES = {
    "tape_unopened": lambda release: (f"Can't open '{release.tape}' ({release.version}) for read; "
                                      "no conversion possible.\n"),
    "wrong_length": lambda release: f"{release.tape} has wrong length; no conversion possible.\n",
    "image_unopened": lambda release: f"Can't open '{release.image}' for write; no conversion possible.\n",
    "short_read": lambda release: f"Read length error in '{release.tape}'; no conversion possible.\n",
    "write_failed": lambda release: f"Write error in '{release.image}'; no conversion possible.\n",
    "built": lambda release: f"\n{release.image} successfully built.\n",
}


def standard_error(outcomes=(), otherwise="tape_unopened"):
    """Standard error of a run: every release's message in turn, of the outcome that outcomes
    (pairs of a release and an outcome's name) names for it, or else of otherwise."""
    named = dict(outcomes)
    return "".join(MESSAGES[named.get(release, otherwise)](release) for release in RELEASES)


def release_of_image(image):
    return next(release for release in RELEASES if release.image == image)


def release_count_note(shown):
    """Where a run's standard error, as shown, holds another number of messages than this list has
    releases, a note that says so: the program and the list then differ."""
    count = (shown or "").count(" no conversion possible.\n") + (shown or "").count(" successfully built.\n")
    if shown is None or count == len(RELEASES):
        return ""
    return (f"\n({count} messages for the {len(RELEASES)} releases that tests/web/releases.py lists: the program and "
            "that list differ)")
