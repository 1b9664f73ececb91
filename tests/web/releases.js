// Every release the page converts, in the order the program converts them, and the program's
// wording of each message, as the web tests expect them: tests/releases.tsv, written apart from
// the build, so that the tests check the program's own table. Written for node 11 too.
"use strict";
const fs = require("fs");
const path = require("path");

const rows = fs.readFileSync(path.join(__dirname, "..", "releases.tsv"), "utf8").split("\n")
  .filter(line => line !== "" && !line.startsWith("#")).map(line => line.split("\t"));
const releases = rows.filter(row => row[0] === "release").map(([, , tape, size, offset, length, image, version]) =>
  ({ tape, version, size: Number(size), offset: Number(offset), length: Number(length), image }));

// How a run ends for one release, each with its one message. A release whose tape image a test
// leaves out ends with `tape_unopened`.
const messages = {};
for (const [, outcome, wording] of rows.filter(row => row[0] === "message")) {
  messages[outcome] = release => wording.split("{tape}").join(release.tape).split("{image}").join(release.image)
    .split("{version}").join(release.version).split("\\n").join("\n");
}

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
    ` (${count} messages for the ${releases.length} releases that tests/releases.tsv lists: the program and that ` +
    "list differ)";
};

module.exports = {
  releases, v10: releases[0], v12: releases[1], standard_error, release_of_tape, payload_of, release_count_note,
};
