// Usage: node check_page_module.js PAGE
// Runs the scripts of the web page PAGE, the program's module and the page's own, under node, and
// gives them every outcome a page can have: tape images missing, of a wrong size (4 GiB + 45066
// bytes among them, whose bytes must never be read), both converted, a payload image kept for a
// tape image's size or replaced, each run in a fresh instance; and the names refused or pointed
// out before a run. Fails unless every byte of standard error and of each payload image offered is
// as the program gives it on a disk, and standard output stays empty.
"use strict";
const assert = require("assert");
const crypto = require("crypto");
const fs = require("fs");

const html = fs.readFileSync(process.argv[2], "utf8");
assert(Buffer.byteLength(html) <= 128 * 1024, "the page is at most 128 KiB");
// The policy forbids every connection, whatever a later change to the page tries.
assert.match(html, /<meta http-equiv="Content-Security-Policy" content="default-src 'none'; /);
const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map(match => match[1]);
assert.strictEqual(scripts.length, 2, "the page holds the program's module and its own script");
const page = new Function("require", "process", "__filename", "__dirname",
                          scripts.join("\n") + "\nreturn { kestal_start_program, kestal_convert_files, kestal_check_names };")(
    require, process, __filename, __dirname);

const v10 = { tape: "KESTAL.TAP", size: 45066, image: "KES_V10.bin", length: 37888 };
const v12 = { tape: "KESTAL12.TAP", size: 47178, image: "KES_V12.bin", length: 40000 };
const payload_offset = 7177;
const built = release => `\n${release.image} successfully built.\n`;
const unopened = (release, version) => `Can't open '${release.tape}' (V ${version}) for read; no conversion possible.\n`;
const wrong_length = release => `${release.tape} has wrong length; no conversion possible.\n`;
const image_unopened = release => `Can't open '${release.image}' for write; no conversion possible.\n`;

// A chosen file of random bytes, or only of a size, whose bytes must then never be read.
const file_of = (name, size) => ({ name, size, content: crypto.randomBytes(size), bytes: async function () {
    return new Uint8Array(this.content);
} });
const file_of_size = (name, size) => ({ name, size, bytes: async () => assert.fail(`the bytes of ${name} were read`) });
const payload_of = (file, release) => file.content.subarray(payload_offset, payload_offset + release.length);

const cases = [
    { name: "no files", files: () => [], stderr: unopened(v10, "1.0") + unopened(v12, "1.2"), built: () => [] },
    {
        name: "both tape images",
        files: () => [file_of(v10.tape, v10.size), file_of(v12.tape, v12.size)],
        stderr: built(v10) + built(v12),
        built: files => [[v10.image, payload_of(files[0], v10)], [v12.image, payload_of(files[1], v12)]],
    },
    {
        name: "only V 1.2, beside a file of another name",
        files: () => [file_of("notes.txt", 12), file_of(v12.tape, v12.size)],
        stderr: unopened(v10, "1.0") + built(v12),
        built: files => [[v12.image, payload_of(files[1], v12)]],
    },
    {
        name: "a byte short and a byte long",
        files: () => [file_of(v10.tape, v10.size - 1), file_of_size(v12.tape, v12.size + 1)],
        stderr: wrong_length(v10) + wrong_length(v12),
        built: () => [],
    },
    {
        name: "4 GiB past the right size, and the other release's size",
        files: () => [file_of_size(v10.tape, 2 ** 32 + v10.size), file_of(v12.tape, v10.size)],
        stderr: wrong_length(v10) + wrong_length(v12),
        built: () => [],
    },
    {
        name: "a payload image of a tape image's size is kept",
        files: () => [file_of(v10.tape, v10.size), file_of(v10.image, v12.size)],
        stderr: image_unopened(v10) + unopened(v12, "1.2"),
        built: () => [],
    },
    {
        name: "an earlier payload image is replaced",
        files: () => [file_of(v10.image, v10.length), file_of(v10.tape, v10.size)],
        stderr: built(v10) + unopened(v12, "1.2"),
        built: files => [[v10.image, payload_of(files[1], v10)]],
    },
    {
        name: "a name in another letter case or with a copy's suffix is not read",
        files: () => [file_of("kestal.tap", v10.size), file_of("KESTAL12 (1).TAP", v12.size)],
        stderr: unopened(v10, "1.0") + unopened(v12, "1.2"),
        built: () => [],
    },
];

const run_case = async test => {
    const files = test.files();
    const run = await page.kestal_convert_files(page.kestal_start_program, files);
    // Every file in the folder under its own name, at its own size, also where its bytes were not read.
    assert.deepStrictEqual(run.folder, files.map(file => ({ name: file.name, size: file.size })), test.name);
    assert.strictEqual(run.stderr, test.stderr, test.name);
    assert.strictEqual(run.stdout, "", test.name);
    assert.deepStrictEqual(run.built.map(image => [image.name, Buffer.from(image.bytes)]),
                           test.built(files).map(([name, bytes]) => [name, Buffer.from(bytes)]), test.name);
    console.log(`${test.name}: as on a disk`);
};

const names_cases = [
    { names: [v10.tape, v12.tape], refused: false, hints: [] },
    { names: [v10.tape, "notes.txt", v10.tape], refused: true, hints: [] },
    {
        names: ["kestal.tap", "KESTAL12 (1).TAP", "Kestal12 (2).tap", "KESTAL (1)", "KESTAL.TAP.txt"],
        refused: false,
        hints: [
            "kestal.tap is not read under that name: the tape image must be named KESTAL.TAP. Rename the file to KESTAL.TAP, then choose it again.",
            "KESTAL12 (1).TAP is not read under that name: the tape image must be named KESTAL12.TAP. Rename the file to KESTAL12.TAP, then choose it again.",
            "Kestal12 (2).tap is not read under that name: the tape image must be named KESTAL12.TAP. Rename the file to KESTAL12.TAP, then choose it again.",
        ],
    },
];

(async () => {
    for (const test of cases) {
        await run_case(test);
    }
    // Each run starts from an empty folder: nothing of the one before is left.
    await run_case(cases[1]);
    await run_case(cases[0]);
    for (const test of names_cases) {
        const checked = page.kestal_check_names(test.names);
        assert.strictEqual(checked.refusal !== null, test.refused, test.names.join(", "));
        assert.deepStrictEqual(checked.hints, test.hints, test.names.join(", "));
    }
    assert.match(page.kestal_check_names([v10.tape, v10.tape]).refusal, /^Two of the chosen files are named KESTAL\.TAP/);
    console.log("names: a name chosen twice refused, near misses pointed out");
})().catch(error => {
    console.error(error);
    process.exit(1);
});
