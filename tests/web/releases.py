"""Every release the page converts, in the order the program converts them, and the program's
wording of each message, as the browser test expects them: tests/releases.tsv, written apart from
the build, so that the test checks the program's own table."""
import os
from dataclasses import dataclass


@dataclass(frozen=True)
class Release:
    tape: str
    version: str  # as the message of an unopened tape image names it
    size: int
    offset: int
    length: int
    image: str


with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "releases.tsv"), encoding="utf-8") as listed:
    ROWS = [line.rstrip("\n").split("\t") for line in listed if line.strip() and not line.startswith("#")]
RELEASES = tuple(Release(tape=tape, version=version, size=int(size), offset=int(offset), length=int(length), image=image)
                 for _, _, tape, size, offset, length, image, version in (row for row in ROWS if row[0] == "release"))
V10, V12 = RELEASES[0], RELEASES[1]


def _message(wording):
    return lambda release: (wording.replace("{tape}", release.tape).replace("{image}", release.image)
                            .replace("{version}", release.version).replace("\\n", "\n"))


# How a run ends for one release, each with its one message, as the program words it. A release
# whose tape image a step leaves out ends with "tape_unopened".
MESSAGES = {row[1]: _message(row[2]) for row in ROWS if row[0] == "message"}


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
    return (f"\n({count} messages for the {len(RELEASES)} releases that tests/releases.tsv lists: the program and "
            "that list differ)")
