// Usage: OLD_NODE check_page_in_old_engine.js PAGE
// Runs the two scripts of the web page PAGE, as they stand in it, in the engine node runs (the
// tests run it under node 11, whose V8 7.0 is Chrome 70's), in a realm of their own that holds
// only that engine's built-ins and a small stand-in for a browser's document, files and links.
// It then uses the page as a user does: every tape image chosen, near misses converted by their
// buttons, a folder chosen whole, a folder dropped, one whose entries cannot be read but whose
// handle can. Fails where a script uses anything that engine lacks, and unless each run shows
// the program's own messages and offers each payload image, byte for byte. Written for that
// engine: ES2017, and no API newer than node 11 has.
"use strict";
const assert = require("assert");
const fs = require("fs");
const vm = require("vm");
const { releases, v10, v12, standard_error, payload_of, release_count_note } = require("./releases.js");

// A script's failure in a promise ends the check at once, with its reason.
process.on("unhandledRejection", error => {
  console.error(error);
  process.exit(1);
});
// The program's module sets node's exit code as each of its runs ends: the check passes only once
// its last step has run, whatever was set before.
let every_step_ran = false;
process.on("exit", () => {
  if (!every_step_ran) {
    console.error("the check ended before its last step");
    process.exitCode = 1;
  }
});
const html = fs.readFileSync(process.argv[2], "utf8");
const scripts = [];
html.replace(/<script>([\s\S]*?)<\/script>/g, (whole, script) => scripts.push(script));
assert.strictEqual(scripts.length, 2, "the page holds the program's module and its own script");

// Just enough of a document for the page's script: elements with children, text, attributes,
// listeners and focus.
class Element {
  constructor(tag, id) {
    this.tagName = tag;
    this.id = id || "";
    this.children = [];
    this.hidden = false;
    this.listeners = {};
    this.value = "";
    this.files = [];
    const classes = new Set();
    this.classList = {
      toggle: (name, on) => (on ? classes.add(name) : classes.delete(name)),
      remove: name => classes.delete(name),
    };
  }
  get firstChild() {
    return this.children.length === 0 ? null : this.children[0];
  }
  removeChild(child) {
    this.children.splice(this.children.indexOf(child), 1);
  }
  append(...items) {
    for (const item of items) {
      this.children.push(typeof item === "string" ? { textContent: item } : item);
    }
  }
  get textContent() {
    return this.children.map(child => child.textContent).join("");
  }
  set textContent(text) {
    this.children = [{ textContent: text }];
  }
  addEventListener(type, listener) {
    (this.listeners[type] = this.listeners[type] || []).push(listener);
  }
  dispatch(type, event) {
    for (const listener of this.listeners[type] || []) {
      listener(Object.assign({ preventDefault: () => {} }, event));
    }
  }
  click() {
    this.dispatch("click", {});
  }
  focus() {
    page_document.activeElement = this;
  }
  querySelector(tag) {
    for (const child of this.children) {
      if (child.tagName === tag) {
        return child;
      }
      const found = child instanceof Element ? child.querySelector(tag) : null;
      if (found !== null) {
        return found;
      }
    }
    return null;
  }
  all(tag) {
    const found = [];
    for (const child of this.children) {
      if (child.tagName === tag) {
        found.push(child);
      }
      if (child instanceof Element) {
        found.push(...child.all(tag));
      }
    }
    return found;
  }
}
const ids = ["needs", "controls", "drop", "tapes", "folder", "result", "result_heading", "state", "notes", "console",
             "saves", "hints", "before", "listing"];
const elements = {};
for (const id of ids) {
  elements[id] = new Element(id === "tapes" || id === "folder" ? "input" : "div", id);
}
elements.controls.hidden = true;
elements.result.hidden = true;
const page_document = {
  activeElement: null,
  currentScript: undefined,
  getElementById: id => elements[id],
  createElement: tag => new Element(tag),
};

// Files and their bytes, read as a browser reads them, a tick later; the links made to save them.
class Blob {
  constructor(parts) {
    this.bytes = Buffer.concat(parts.map(part => Buffer.from(part)));
  }
}
class FileReader {
  readAsArrayBuffer(file) {
    setTimeout(() => {
      const bytes = new Uint8Array(file.bytes);
      this.result = bytes.buffer;
      this.onload();
    }, 1);
  }
}
const made = {};
let links_made = 0;
const URL = function () {};
URL.createObjectURL = blob => {
  const link = `blob:${++links_made}`;
  made[link] = blob;
  return link;
};
URL.revokeObjectURL = link => {
  delete made[link];
};
const window = { listeners: {} };
window.addEventListener = Element.prototype.addEventListener.bind(window);
// What the page asks of the window by name: the engine's own Promise and Uint8Array among it.
Object.assign(window, { document: page_document, FileReader, Blob, URL, Element, Promise, Uint8Array,
                        TextDecoder: require("util").TextDecoder, setTimeout, console });
window.window = window;
const realm = vm.createContext(window);
for (const script of scripts) {
  vm.runInContext(script, realm);
}
assert.strictEqual(elements.needs.hidden, true, "the line that the browser cannot run the page hidden");
assert.strictEqual(elements.controls.hidden, false, "the controls shown");

const file_of = (name, size, path) => {
  const bytes = require("crypto").randomBytes(size);
  return { name, size, bytes, webkitRelativePath: path || "" };
};
// Waits until the run shows its console, and checks it and each link to save against the tape
// images it converted, each given by its release's tape image's name.
const shown_run = async (tapes, step) => {
  for (let tries = 0; elements.console.hidden; tries += 1) {
    assert(tries < 2000, `${step}: nothing shown`);
    await new Promise(resolve => setTimeout(resolve, 5));
  }
  const converted = releases.filter(release => tapes[release.tape]);
  assert.strictEqual(elements.console.textContent, standard_error(converted.map(release => [release, "built"])),
                     step + release_count_note(elements.console.textContent));
  const links = elements.saves.all("a");
  assert.deepStrictEqual(links.map(link => link.download), converted.map(release => release.image), step);
  converted.forEach((release, index) => {
    assert(made[links[index].href].bytes.equals(payload_of(tapes[release.tape].bytes, release)), step);
  });
  console.log(`${step}: converted, each payload image offered byte for byte`);
};
const choose = (control, files) => {
  elements.console.hidden = true;
  elements[control].click();
  elements[control].files = files;
  elements[control].dispatch("change", {});
};

(async () => {
  const every_tape = {};
  for (const release of releases) {
    every_tape[release.tape] = file_of(release.tape, release.size);
  }
  choose("tapes", releases.map(release => every_tape[release.tape]));
  await shown_run(every_tape, "every tape image chosen");

  const near10 = file_of("kestal.tap", v10.size);
  const near12 = file_of("KESTAL12 (1).TAP", v12.size);
  choose("tapes", [near10, near12]);
  await shown_run({}, "near misses chosen");
  const button = text => elements.hints.all("button").find(found => found.textContent === text);
  elements.console.hidden = true;
  button(`Use KESTAL12 (1).TAP as ${v12.tape}`).click();
  await shown_run({ [v12.tape]: near12 }, "the second near miss used");
  assert.strictEqual(page_document.activeElement.textContent, `Save ${v12.image}`, "the focus on the new link");
  elements.console.hidden = true;
  button(`Use kestal.tap as ${v10.tape}`).click();
  await shown_run({ [v10.tape]: near10, [v12.tape]: near12 }, "both near misses used");

  const in_folder = file_of(v12.tape, v12.size, `tapes/${v12.tape}`);
  choose("folder", [in_folder, file_of("x", 1, "tapes/old/x")]);
  await shown_run({ [v12.tape]: in_folder }, "a folder chosen whole");
  assert(elements.before.textContent.indexOf("none of its empty subfolders") !== -1, "the listing says so");
  // Where no folder can be chosen (phones), the control chooses files, of which nothing is said as
  // of a folder.
  choose("folder", [every_tape[v10.tape]]);
  await shown_run({ [v10.tape]: every_tape[v10.tape] }, "a file chosen through “Choose a folder”");
  assert.strictEqual(elements.before.textContent, "The folder held, before the run:", "nothing said of a folder");

  // A folder dropped: read through its entries, and through its handle where they fail.
  const file_entry = file => ({ isFile: true, isDirectory: false, name: file.name, file: done => done(file) });
  const folder_entry = (held, readable) => ({
    isFile: false, isDirectory: true, name: "tapes",
    createReader: () => {
      const batches = [held, []];
      return { readEntries: (done, failed) => (readable ? done(batches.shift()) : failed(new Error("EncodingError"))) };
    },
  });
  const handle_of = files => ({
    kind: "directory", name: "tapes",
    values: () => {
      const left = files.map(file => ({ kind: "file", name: file.name, getFile: () => Promise.resolve(file) }));
      return { next: () => Promise.resolve(left.length === 0 ? { done: true } : { done: false, value: left.shift() }) };
    },
  });
  const drop = (entry, handle) => {
    elements.console.hidden = true;
    window.listeners.drop.forEach(listener => listener({
      preventDefault: () => {},
      dataTransfer: { types: ["Files"], items: [{ kind: "file", webkitGetAsEntry: () => entry, getAsFile: () => null,
                                                  getAsFileSystemHandle: () => Promise.resolve(handle) }] },
    }));
  };
  const v10_tape = every_tape[v10.tape];
  drop(folder_entry([file_entry(v10_tape)], true), null);
  await shown_run({ [v10.tape]: v10_tape }, "a folder dropped");
  drop(folder_entry([], false), handle_of(releases.map(release => every_tape[release.tape])));
  await shown_run(every_tape, "a folder dropped whose entries cannot be read");
  every_step_ran = true;
  console.log(`every step ran in node ${process.version}, V8 ${process.versions.v8}`);
})().catch(error => {
  console.error(error);
  process.exit(1);
});
