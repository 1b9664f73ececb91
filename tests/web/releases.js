// Every release the page converts, in the order the program converts them, as the web tests
// expect it: a release the program gains is added here too. Written out again rather than taken
// from the build, so that the tests check the program's own table. Written for node 11 too.
"use strict";

const releases = [
  { tape: "KESTAL.TAP", version: "V 1.0", size: 45066, offset: 7177, length: 37888, image: "KES_V10.bin" },
  { tape: "KESTAL12.TAP", version: "V 1.2", size: 47178, offset: 7177, length: 40000, image: "KES_V12.bin" },
];

// How a run ends for one release, each with its one message, as the program words it. A release
// whose tape image a test leaves out ends with `tape_unopened`.
const messages = {
  tape_unopened: release => `Can't open '${release.tape}' (${release.version}) for read; no conversion possible.\n`,
  wrong_length: release => `${release.tape} has wrong length; no conversion possible.\n`,
  image_unopened: release => `Can't open '${release.image}' for write; no conversion possible.\n`,
  short_read: release => `Read length error in '${release.tape}'; no conversion possible.\n`,
  write_failed: release => `Write error in '${release.image}'; no conversion possible.\n`,
  built: release => `\n${release.image} successfully built.\n`,
};

// Standard error of a run: every release's message in turn, of the outcome `outcomes` (pairs of a
// release and an outcome's name) names for it, or else of `otherwise`.
const standard_error = (outcomes = [], otherwise = "tape_unopened") => {
  const named = new Map(outcomes);
  return releases.map(release => messages[named.get(release) || otherwise](release)).join("");
};

// The release of the tape image `tape`, or undefined.
const release_of_tape = tape => releases.find(release => release.tape === tape);

// The bytes the payload image of `release` holds for these tape image's bytes.
const payload_of = (bytes, release) => bytes.subarray(release.offset, release.offset + release.length);

// Where a run's standard error holds another number of messages than this list has releases, a
// note that says so: the program and the list then differ.
const release_count_note = shown => {
  const count = shown.split(" no conversion possible.\n").length + shown.split(" successfully built.\n").length - 2;
  return count === releases.length ? "" :
    ` (${count} messages for the ${releases.length} releases that tests/web/releases.js lists: the program and that ` +
    "list differ)";
};

module.exports = {
  releases, v10: releases[0], v12: releases[1], standard_error, release_of_tape, payload_of, release_count_note,
};
