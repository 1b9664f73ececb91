// Usage: node check_page_module.js PAGE MODULE SCRIPT
// Checks the web page PAGE as built from the program's module MODULE and the page's script SCRIPT
// (the build's page.js, made from web/page.js.in, loaded as it is): the page holds these two
// scripts alone, its policy is exactly the one that runs them and allows no request, and it is at
// most 128 KiB. Then runs the script over the module under node and gives it every outcome a page
// can have: tape images missing, of a wrong size (4 GiB past a right size among them, whose bytes
// must never be read), every one converted, a payload image kept for a tape image's size or a folder of its
// name, or replaced; a file that can no longer be read; a folder chosen or dropped whole; names
// refused, and near misses offered under the tape image's name. Fails unless every byte of
// standard error and of each payload image offered is as the program gives it on a disk and
// standard output stays empty. Each case is a test of node's own runner, reported by its name;
// one that fails hides none of the others.
"use strict";
const assert = require("assert");
const crypto = require("crypto");
const fs = require("fs");

// The program's module sets node's exit code as each of its runs ends, over what node's runner set
// for a test that failed before: the exit status is set last, from this file's own tally, failing
// while any test has failed or not yet ended.
const tests = { registered: 0, passed: 0 };
const test = (name, body) => {
  tests.registered += 1;
  return require("node:test").test(name, async () => {
    await body();
    tests.passed += 1;
  });
};
process.on("exit", () => {
  if (tests.passed !== tests.registered) {
    console.error(`${tests.registered - tests.passed} of ${tests.registered} tests failed or did not end`);
    process.exitCode = 1;
  }
});
const { releases, v10, v12, standard_error, release_of_tape, payload_of, release_count_note } =
  require("./releases.js");

const [page_path, module_path, script_path] = process.argv.slice(2).map(path => require("path").resolve(path));

test("the page: its two scripts alone, named by their hashes; no request allowed; at most 128 KiB", () => {
  const html = fs.readFileSync(page_path, "utf8");
  assert(Buffer.byteLength(html) <= 128 * 1024, "the page is at most 128 KiB");
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map(match => match[1]);
  assert.deepStrictEqual(scripts, [module_path, script_path].map(path => fs.readFileSync(path, "utf8")),
                         "the page holds the program's module and its own script, as they are, and no other");
  assert.strictEqual((html.match(/<script/g) || []).length, 2, "no script but these two");
  const hash = text => `'sha256-${crypto.createHash("sha256").update(text).digest("base64")}'`;
  const policies = [...html.matchAll(/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/g)];
  assert.deepStrictEqual(policies.map(match => match[1]), [
    `default-src 'none'; script-src ${scripts.map(hash).join(" ")}; style-src 'unsafe-inline'; img-src data:; ` +
    "base-uri 'none'; form-action 'none'",
  ], "one policy: no request but a data: image, no script but these two");
  assert.deepStrictEqual([...html.matchAll(/\s(?:src|href|action|on\w+)=/g)].map(match => match[0]), [" href="],
                         "nothing to load or run but the data: icon");
  assert.match(html, /<link rel="icon" href="data:,">/);
  assert.match(html, /<meta name="description" content="[^"]+">/, "a description for search results and shared links");
});

global.kestal_convert_module = require(module_path);
// Each run's fresh instance listens for the process's errors under node.
process.setMaxListeners(100);
const page = require(script_path);

const left_out = (name, problem) => `${name} could not be read (${problem}), so it was left out of the folder: ` +
  "choose it again to convert it.";

// A chosen file of random bytes; one of a size alone, whose bytes must then never be read; one
// that can no longer be read, or that has changed since it was chosen; a subfolder.
const file_of = (name, size) => {
  const content = crypto.randomBytes(size);
  return { name, size, content, read: async () => new Uint8Array(content) };
};
const file_of_size = (name, size) => ({ name, size, read: async () => assert.fail(`the bytes of ${name} were read`) });
const vanished = (name, size) => ({ name, size, gone: true, read: async () => {
  throw new Error("NotFoundError: A requested file or directory could not be found");
} });
const changed = (name, size) => ({ name, size, gone: true, read: async () => new Uint8Array(size - 100) });
const folder = name => ({ name, folder: true });
// Each release's tape image, and the payload image each gives.
const every_tape = () => releases.map(release => file_of(release.tape, release.size));
const every_image = entries => releases.map((release, index) => [release.image, payload_of(entries[index].content, release)]);

const cases = [
  { name: "no files", entries: () => [], stderr: standard_error() },
  {
    name: "every tape image",
    entries: every_tape,
    stderr: standard_error([], "built"),
    built: every_image,
  },
  {
    name: "only V 1.2, beside a file of another name",
    entries: () => [file_of("notes.txt", 12), file_of(v12.tape, v12.size)],
    stderr: standard_error([[v12, "built"]]),
    built: entries => [[v12.image, payload_of(entries[1].content, v12)]],
  },
  {
    name: "a byte short and a byte long",
    entries: () => [file_of(v10.tape, v10.size - 1), file_of_size(v12.tape, v12.size + 1)],
    stderr: standard_error([[v10, "wrong_length"], [v12, "wrong_length"]]),
  },
  {
    name: "4 GiB past the right size, and the other release's size",
    entries: () => [file_of_size(v10.tape, 2 ** 32 + v10.size), file_of(v12.tape, v10.size)],
    stderr: standard_error([[v10, "wrong_length"], [v12, "wrong_length"]]),
  },
  {
    name: "a payload image of a tape image's size is kept",
    entries: () => [file_of(v10.tape, v10.size), file_of(v10.image, v12.size)],
    stderr: standard_error([[v10, "image_unopened"]]),
  },
  {
    name: "a folder of a payload image's name is in the way, a folder of a tape image's has the wrong length",
    entries: () => [file_of(v10.tape, v10.size), folder(v10.image), folder(v12.tape)],
    stderr: standard_error([[v10, "image_unopened"], [v12, "wrong_length"]]),
  },
  {
    name: "an earlier payload image is replaced",
    entries: () => [file_of(v10.image, v10.length), file_of(v10.tape, v10.size)],
    stderr: standard_error([[v10, "built"]]),
    built: entries => [[v10.image, payload_of(entries[1].content, v10)]],
  },
  {
    name: "a name in another letter case or with a copy's suffix is not read",
    entries: () => [file_of("kestal.tap", v10.size), file_of("KESTAL12 (1).TAP", v12.size)],
    stderr: standard_error(),
  },
  {
    name: "a tape image gone since it was chosen is missing, the other one converts",
    entries: () => [vanished(v10.tape, v10.size), file_of(v12.tape, v12.size)],
    stderr: standard_error([[v12, "built"]]),
    built: entries => [[v12.image, payload_of(entries[1].content, v12)]],
    notes: [left_out(v10.tape, "it was changed or removed since it was chosen")],
  },
  {
    name: "a tape image changed since it was chosen, and one the browser no longer gives",
    entries: () => [changed(v10.tape, v10.size), { name: v12.tape, gone: true, unreadable: "NotReadableError: gone" }],
    stderr: standard_error(),
    notes: [left_out(v10.tape, `it no longer holds the ${v10.size} bytes it held when it was chosen`),
            left_out(v12.tape, "it was changed or removed since it was chosen")],
  },
];

const run_case = async row => {
  const entries = row.entries();
  const read = await page.kestal_read_entries(entries);
  assert.deepStrictEqual(read.notes.map(note => note.join("")), row.notes || []);
  const run = await page.kestal_convert_files(page.kestal_start_program, read.entries);
  // Every entry but those gone in the folder under its own name, at its own size, also where its
  // bytes were not read.
  assert.deepStrictEqual(run.folder, entries.filter(entry => !entry.gone)
                           .map(entry => ({ name: entry.name, size: entry.folder ? 4096 : entry.size,
                                            folder: Boolean(entry.folder) }))
                           .sort((a, b) => (a.name < b.name ? -1 : 1)));
  assert.strictEqual(run.stderr, row.stderr, release_count_note(run.stderr) || undefined);
  assert.strictEqual(run.stdout, "");
  assert.deepStrictEqual(run.built.map(image => [image.name, Buffer.from(image.bytes)]),
                         (row.built ? row.built(entries) : []).map(([name, bytes]) => [name, Buffer.from(bytes)]));
};

// Each name, and the tape image it stands for (null: none, or it is the tape image's own name).
const meant_cases = [
  ["KESTAL.TAP", null], ["KESTAL12.TAP", null], ["kestal.tap", "KESTAL.TAP"], ["Kestal12.Tap", "KESTAL12.TAP"],
  ["KESTAL12 (1).TAP", "KESTAL12.TAP"], ["KESTAL (2).TAP", "KESTAL.TAP"], ["KESTAL(1).TAP", "KESTAL.TAP"],
  ["KESTAL-1.TAP", "KESTAL.TAP"], ["KESTAL copy.TAP", "KESTAL.TAP"], ["KESTAL12 copy 2.TAP", "KESTAL12.TAP"],
  ["KESTAL - Copy.TAP", "KESTAL.TAP"], ["KESTAL12 - Copy (2).tap", "KESTAL12.TAP"],
  ["KESTAL.TAP.txt", "KESTAL.TAP"], ["KESTAL12 (1).TAP.TXT", "KESTAL12.TAP"], ["KESTAL.TAP ", "KESTAL.TAP"],
  ["KESTAL (1)", null], ["KESTAL.txt", null], ["KESTAL.BIN", null], ["XKESTAL.TAP", null], ["KESTAL1.TAP", null],
  ["KESTAL.TAP.bak", null], ["notes.txt", null], ["KES_V10.bin", null],
];

// Each choice (names, each at the size of the tape image it stands for unless a size is given):
// the names refused, or each near miss offered under its tape image's name, only at its size.
const names_cases = [
  { entries: [v10.tape, v12.tape], hints: [] },
  { entries: [v10.tape, "notes.txt", v10.tape], refusal: "Two of the chosen files are named KESTAL.TAP, and a " +
    "folder holds only one file of a name: choose only one of them. Nothing was converted." },
  { entries: ["kestal.tap", "KESTAL12 (1).TAP", "Kestal12 (2).tap", "KESTAL (1)"],
    hints: [["kestal.tap", "KESTAL.TAP"], ["KESTAL12 (1).TAP", "KESTAL12.TAP"], ["Kestal12 (2).tap", "KESTAL12.TAP"]] },
  // A near miss beside the tape image itself is not in the way; a folder is offered as nothing.
  { entries: [v10.tape, "kestal.tap", "KESTAL12 (1).TAP/"], hints: [] },
  // Names that stand for V 1.0 at V 1.2's size, or a byte off, are offered as nothing.
  { entries: [["KESTAL-12.TAP", v12.size], ["KESTAL (12).TAP", v12.size], ["kestal12.tap", v12.size - 1],
              ["Kestal.tap", v10.size + 1]], hints: [] },
];
const size_meant = name => (release_of_tape(page.kestal_meant_tape(name) || name) || v10).size;

// Each name as the page shows it: what shows nothing or turns the text around it written out.
const visible_cases = [
  ["KESTAL.TAP", "KESTAL.TAP"], ["\u2066KESTAL.TAP", "<U+2066>KESTAL.TAP"], ["\u202ereversed.txt", "<U+202E>reversed.txt"],
  ["KESTAL\u200b.TAP\ufeff", "KESTAL<U+200B>.TAP<U+FEFF>"], ["a\tb\u0000\u009f", "a<U+0009>b<U+0000><U+009F>"],
  ["Téléchargements テープ", "Téléchargements テープ"],
  ["KESTAL.TAP ", "KESTAL.TAP<U+0020>"], ["  KESTAL.TAP", "<U+0020><U+0020>KESTAL.TAP"],
  ["KESTAL\u00a0.TAP", "KESTAL<U+00A0>.TAP"], ["a\u2003b\u202fc\u3000d\u205fe\u1680", "a<U+2003>b<U+202F>c<U+3000>d<U+205F>e<U+1680>"],
  ["KES TAL.TAP", "KES TAL.TAP"],
];

// What the page needs of a browser beyond the language: with any of it missing, it shows no control.
const browser_scope = () => {
  const scope = {};
  for (const name of ["FileReader", "TextDecoder", "Blob", "Promise", "Uint8Array"]) {
    scope[name] = function () {};
  }
  scope.URL = Object.assign(function () {}, { createObjectURL: () => "", revokeObjectURL: () => {} });
  scope.Element = function () {};
  scope.Element.prototype.append = () => {};
  return scope;
};
const lacking = [["FileReader"], ["TextDecoder"], ["Blob"], ["Promise"], ["Uint8Array"], ["URL"],
                 ["URL", "createObjectURL"], ["URL", "revokeObjectURL"], ["Element"], ["Element", "prototype", "append"]];

// What a folder chosen whole gives (each file's path as the browser names it), and what a drop
// gives (a folder dropped alone, a folder the browser cannot read, files and folders dropped
// together, and a browser without entries).
const chosen_in = path => ({ name: path.split("/").pop(), size: 1, webkitRelativePath: path });
const folder_cases = [
  {
    name: "a folder chosen whole: its own files, each subfolder once as an empty folder",
    files: ["tapes/KESTAL.TAP", "tapes/old/KESTAL12.TAP", "tapes/old/deeper/x", "tapes/KES_V10.bin/a", "tapes/b"],
    entries: [["KESTAL.TAP", 1], ["old"], ["KES_V10.bin"], ["b", 1]],
  },
  { name: "files chosen where the browser offers no folders", files: ["", ""], entries: [["KESTAL.TAP", 1], ["KESTAL.TAP", 1]] },
];
const file_entry = (name, size) => ({ isFile: true, isDirectory: false, name,
                                      file: (done) => done({ name, size }) });
const gone_entry = name => ({ isFile: true, isDirectory: false, name, file: (done, failed) => failed(new Error("gone")) });
const folder_entry = (name, batches) => ({
  isFile: false, isDirectory: true, name,
  createReader: () => ({ readEntries: (done, failed) => (batches === null ? failed(new Error("no")) : done(batches.shift() || [])) }),
});
// A FileSystemDirectoryHandle, as Chromium gives one for a dropped folder: its files' and
// subfolders' handles, one step of its iterator at a time.
const folder_handle = (name, held) => ({
  kind: "directory", name,
  values: () => {
    const left = held.slice();
    return { next: async () => (left.length === 0 ? { done: true } : { done: false, value: left.shift() }) };
  },
});
const file_handle = (name, size) => ({ kind: "file", name, getFile: async () => ({ name, size }) });
const gone_handle = name => ({ kind: "file", name, getFile: async () => { throw new Error("gone"); } });
const dropped = (entries, files, handle) => ({
  items: entries.map((entry, index) => ({
    kind: "file", webkitGetAsEntry: entry === undefined ? undefined : () => entry,
    getAsFile: () => (entry === undefined || entry.isFile ? files[index] : { name: entry.name, size: 4096 }),
    getAsFileSystemHandle: handle === undefined ? undefined : () => handle,
  })),
  types: ["Files"],
});
const beside = name => `The folder ${name} was dropped beside other things, so it went into the folder empty and ` +
  "none of its files was read: to convert what it holds, drop it alone or choose it with “Choose a folder”.";
const drop_cases = [
  {
    name: "a folder dropped alone: its own files, its subfolders empty, a file it no longer gives marked",
    transfer: () => dropped([folder_entry("tapes", [[file_entry(v10.tape, 3), folder_entry("sub", [])],
                                                    [gone_entry(v12.tape)], []])]),
    count: null,
    entries: [[v10.tape, 3], ["sub"], [v12.tape, "Error: gone"]],
  },
  {
    name: "a folder the browser cannot read",
    transfer: () => dropped([folder_entry("tapes", null)]),
    count: null,
    refusal: "This browser cannot read the dropped folder tapes: choose it with “Choose a folder” instead. " +
             "Nothing was converted.",
  },
  {
    name: "a folder whose entries this browser cannot read, read through its handle",
    transfer: () => dropped([folder_entry("tapes", null)], [],
                            Promise.resolve(folder_handle("tapes", [file_handle(v10.tape, 3), folder_handle("sub", []),
                                                                    gone_handle(v12.tape)]))),
    count: null,
    entries: [[v10.tape, 3], ["sub"], [v12.tape, "Error: gone"]],
  },
  {
    name: "a folder that neither its entries nor its handle give",
    transfer: () => dropped([folder_entry("tapes", null)], [], Promise.reject(new Error("EncodingError"))),
    count: null,
    refusal: "This browser cannot read the dropped folder tapes: choose it with “Choose a folder” instead. " +
             "Nothing was converted.",
  },
  {
    name: "files and a folder dropped together: each as it is, the folder's files named as not read",
    transfer: () => dropped([file_entry(v12.tape, 99), folder_entry("tapes", [[file_entry(v10.tape, 3)], []])],
                            [{ name: v12.tape, size: 5 }]),
    count: 1,
    entries: [[v12.tape, 5], ["tapes"]],
    notes: [beside("tapes")],
  },
  {
    name: "two folders dropped: both named as not read",
    transfer: () => dropped([folder_entry("a", [[file_entry(v10.tape, 3)], []]), folder_entry("b", [[], []])], []),
    count: 0,
    entries: [["a"], ["b"]],
    notes: [beside("a"), beside("b")],
  },
  {
    name: "a browser without items: the files dropped",
    transfer: () => ({ files: [{ name: v12.tape, size: 8 }], types: ["Files"] }),
    count: 1,
    entries: [[v12.tape, 8]],
  },
  {
    name: "a browser without entries: the files dropped",
    transfer: () => dropped([undefined], [{ name: v10.tape, size: 7 }]),
    count: 1,
    entries: [[v10.tape, 7]],
  },
];
const entry_shape = entry => (entry.folder ? [entry.name] : entry.unreadable !== undefined ?
  [entry.name, entry.unreadable] : [entry.name, entry.size]);

for (const row of cases) {
  test(`${row.name}: as on a disk`, () => run_case(row));
}
test("each run starts from an empty folder: nothing of the one before is left", async () => {
  await run_case(cases[1]);
  await run_case(cases[0]);
});

test("names: each near miss of a tape image's name stands for that tape image", () => {
  for (const [name, tape] of meant_cases) {
    assert.strictEqual(page.kestal_meant_tape(name), tape, name);
  }
});
for (const row of names_cases) {
  const label = row.entries.join(", ");
  test(`names: ${label}`, () => {
    const entries = row.entries.map(name => (Array.isArray(name) ? file_of_size(...name) :
      name.endsWith("/") ? folder(name.slice(0, -1)) : file_of_size(name, size_meant(name))));
    const checked = page.kestal_check_names(entries);
    assert.strictEqual(checked.refusal === null ? undefined : checked.refusal.join(""), row.refusal);
    assert.deepStrictEqual(checked.hints.map(hint => [hint.name, hint.tape]), row.hints || []);
  });
}
test("names: each shown with what shows nothing written out", () => {
  for (const [name, shown] of visible_cases) {
    assert.strictEqual(page.kestal_visible(name), shown, name);
  }
});
test("a browser lacking what the page needs is told", () => {
  assert.strictEqual(page.kestal_browser_can_run(browser_scope()), true, "a browser with all the page needs");
  for (const path of lacking) {
    const scope = browser_scope();
    const owner = path.slice(0, -1).reduce((at, name) => at[name], scope);
    delete owner[path[path.length - 1]];
    assert.strictEqual(page.kestal_browser_can_run(scope), false, `a browser without ${path.join(".")}`);
  }
});
test("names: a renamed file that is gone is named as it was chosen", async () => {
  const renamed_gone = page.kestal_renamed([vanished("kestal.tap", v10.size)], "kestal.tap", v10.tape);
  assert.deepStrictEqual((await page.kestal_read_entries(renamed_gone)).notes.map(note => note.join("")),
                         [left_out("kestal.tap", "it was changed or removed since it was chosen")]);
});
test("names: a near miss of each tape image's name, each used under its tape image's name, converts", async () => {
  // In another letter case, or with a copy's suffix, in turns.
  const near_miss = (release, index) => (index % 2 === 0 ? release.tape.toLowerCase() :
    release.tape.replace(/\.TAP$/, " (1).TAP"));
  let entries = releases.map((release, index) => file_of(near_miss(release, index), release.size));
  for (const hint of page.kestal_check_names(entries).hints) {
    entries = page.kestal_renamed(entries, hint.name, hint.tape);
  }
  const renamed = await page.kestal_convert_files(page.kestal_start_program,
                                                  (await page.kestal_read_entries(entries)).entries);
  assert.strictEqual(renamed.stderr, standard_error([], "built"));
  assert.deepStrictEqual(renamed.built.map(image => [image.name, Buffer.from(image.bytes)]),
                         every_image(entries).map(([name, bytes]) => [name, Buffer.from(bytes)]));
});

for (const row of folder_cases) {
  test(row.name, () => {
    const files = row.files.map(path => (path === "" ? { name: v10.tape, size: 1, webkitRelativePath: "" } :
      chosen_in(path)));
    assert.deepStrictEqual(page.kestal_folder_entries(files).map(entry_shape), row.entries);
  });
}
for (const row of drop_cases) {
  test(row.name, async () => {
    const dropped = page.kestal_dropped_entries(row.transfer());
    assert.strictEqual(dropped.count, row.count);
    const gathered = await dropped.entries;
    assert.deepStrictEqual(gathered.refusal && gathered.refusal.join(""), row.refusal);
    assert.deepStrictEqual(gathered.entries && gathered.entries.map(entry_shape), row.entries);
    assert.deepStrictEqual((gathered.notes || []).map(note => note.join("")), row.notes || []);
  });
}
