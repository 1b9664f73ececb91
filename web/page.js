"use strict";
// The page's own script: it puts the chosen files into an empty folder in memory, runs the
// program there once, and shows what the program wrote and built. Plain ES2017 with no API newer
// than Safari 12, Chrome 70 and Firefox 68 have, so that the page runs in every browser from 2018
// on; node loads this very file for its tests.

// The tape images the program reads, and the one size at which it reads each: the page reads the
// bytes of no file of another size, since the program never reads them either, so that a file of
// any size costs no more than a tape image.
const kestal_tapes = [{ name: "KESTAL.TAP", size: 45066 }, { name: "KESTAL12.TAP", size: 47178 }];

// The tape image that a name stands for where it differs from that image's name only as copies,
// downloads and phones change names: in letter case, by a copy's " (1)", " (2)", "-1", " copy",
// " copy 2", " - Copy" or " - Copy (2)" before the extension, or by a ".txt" or spaces after it.
// null for any other name, the tape image's own included.
function kestal_meant_tape(name) {
  const trimmed = name.replace(/\s+$/, "").replace(/\.txt$/i, "").replace(/\s+$/, "");
  const dot = trimmed.lastIndexOf(".");
  const stem = dot > 0 ? trimmed.slice(0, dot) : trimmed;
  const extension = dot > 0 ? trimmed.slice(dot) : "";
  const plain = (stem.replace(/(?: - copy(?: \(\d+\))?| copy(?: \d+)?| ?\(\d+\)|-\d+)$/i, "") + extension).toUpperCase();
  const tape = kestal_tapes.find(known => known.name === plain);
  return tape !== undefined && tape.name !== name ? tape.name : null;
}

// What stands in the way of a run with these entries (each { name, size, read } for a file,
// { name, folder: true } for a subfolder): a refusal where two share a name (a folder holds one
// entry of a name), and, for each file the program will not read under its name although it
// stands for a tape image that is not there, the name it needs. A refusal is a list of parts, the
// odd ones names, to be shown isolated from the words around them.
function kestal_check_names(entries) {
  const names = entries.map(entry => entry.name);
  const twice = names.find((name, index) => names.indexOf(name) !== index);
  if (twice !== undefined) {
    return {
      refusal: ["Two of the chosen files are named ", twice,
                ", and a folder holds only one file of a name: choose only one of them. Nothing was converted."],
      hints: [],
    };
  }
  const hints = [];
  for (const entry of entries) {
    const tape = entry.folder ? null : kestal_meant_tape(entry.name);
    // Offered only at that tape image's size: under its name, a file of another size is refused.
    const fits = tape !== null && kestal_tapes.some(known => known.name === tape && known.size === entry.size);
    if (fits && names.indexOf(tape) === -1) {
      hints.push({ name: entry.name, tape: tape });
    }
  }
  return { refusal: null, hints: hints };
}

// The entries with `name` under the tape image's name `tape`, as if the file had been renamed; a
// renamed entry keeps the name it was chosen under, by which the page names it to the user.
function kestal_renamed(entries, name, tape) {
  return entries.map(entry => entry.name === name ?
    Object.assign({}, entry, { name: tape, chosen_as: kestal_chosen_name(entry) }) : entry);
}

// The name an entry was chosen or dropped under.
function kestal_chosen_name(entry) {
  return entry.chosen_as === undefined ? entry.name : entry.chosen_as;
}

// The bytes of a File (or Blob), through FileReader, which every browser has.
function kestal_file_bytes(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

// An entry for a chosen or dropped File.
function kestal_file_entry(file) {
  return { name: file.name, size: file.size, read: () => kestal_file_bytes(file) };
}

// The entries of a folder chosen whole: its own files, and each of its subfolders as an empty
// folder of its name (the program reads no file in them). A browser that chose files instead
// (webkitRelativePath empty, where it has no folder choice) gives the files themselves.
function kestal_folder_entries(files) {
  const entries = [];
  const subfolders = [];
  for (const file of files) {
    const path = (file.webkitRelativePath || "").split("/");
    if (path.length <= 2) {
      entries.push(kestal_file_entry(file));
    } else if (subfolders.indexOf(path[1]) === -1) {
      subfolders.push(path[1]);
      entries.push({ name: path[1], folder: true });
    }
  }
  return entries;
}

// Everything a FileSystemDirectoryEntry holds, asked for in batches until one comes back empty.
function kestal_read_folder(folder) {
  const reader = folder.createReader();
  const all = [];
  return new Promise((resolve, reject) => {
    const next = () => reader.readEntries(batch => {
      if (batch.length === 0) {
        resolve(all);
        return;
      }
      all.push(...batch);
      next();
    }, reject);
    next();
  });
}

// Everything a FileSystemDirectoryHandle holds, as entries: its own files, and each subfolder as
// an empty folder of its name; a file it no longer gives marked unreadable. Step by step, with no
// loop over an async iterator, which ES2017 lacks.
function kestal_read_handle(folder) {
  const iterator = folder.values();
  const entries = [];
  const next = () => iterator.next().then(step => {
    if (step.done) {
      return { entries: entries };
    }
    const held = step.value;
    if (held.kind === "directory") {
      entries.push({ name: held.name, folder: true });
      return next();
    }
    return held.getFile().then(file => entries.push(kestal_file_entry(file)),
                                error => entries.push({ name: held.name, unreadable: String(error) })).then(next);
  });
  return next();
}

// The entry of a FileSystemEntry that stands in the folder: a file, or a folder of its name. A
// file the browser no longer gives is marked unreadable, with the browser's reason.
async function kestal_dropped_entry(entry) {
  if (entry.isDirectory) {
    return { name: entry.name, folder: true };
  }
  try {
    return kestal_file_entry(await new Promise((resolve, reject) => entry.file(resolve, reject)));
  } catch (error) {
    return { name: entry.name, unreadable: String(error) };
  }
}

// Takes what a drop carries, at once, as the browser forgets it after the drop event: a folder
// dropped alone gives its own files and subfolders, as the tool sees it; anything else what was
// dropped, a folder as an empty folder. Gives the number of files dropped (null for a folder
// alone), and a Promise of { entries } or, where the browser cannot read the folder, of
// { refusal }.
function kestal_dropped_entries(transfer) {
  const items = Array.from(transfer.items || []).filter(item => item.kind === "file");
  if (items.length === 0) {
    const files = Array.from(transfer.files);
    return { count: files.length, entries: Promise.resolve({ entries: files.map(kestal_file_entry) }) };
  }
  const dropped = items.map(item => ({ entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null,
                                       file: item.getAsFile() }));
  const is_folder = one => one.entry !== null && one.entry.isDirectory;
  if (dropped.length === 1 && is_folder(dropped[0])) {
    const folder = dropped[0].entry;
    // Chromium reads no entry of a folder dropped on a page opened from a file, but gives a
    // handle to it, only while the drop event lasts.
    const handle = items[0].getAsFileSystemHandle ? items[0].getAsFileSystemHandle() : null;
    if (handle !== null) {
      // Not needed where the entries are read: its refusal then goes unheard.
      handle.catch(() => null);
    }
    const refusal = () => ({
      refusal: ["This browser cannot read the dropped folder ", folder.name,
                ": choose it with “Choose a folder” instead. Nothing was converted."],
    });
    return {
      count: null,
      entries: kestal_read_folder(folder).then(
        held => Promise.all(held.map(kestal_dropped_entry)).then(own => ({ entries: own })),
        () => (handle === null ? refusal() : handle.then(kestal_read_handle).catch(refusal))),
    };
  }
  const folders = dropped.filter(is_folder).map(one => one.entry.name);
  return {
    count: dropped.length - folders.length,
    entries: Promise.resolve({
      entries: dropped.map(one => (is_folder(one) ? { name: one.entry.name, folder: true } : kestal_file_entry(one.file))),
      notes: folders.map(name => ["The folder ", name, " was dropped beside other things, so it went into the folder " +
                                  "empty and none of its files was read: to convert what it holds, drop it alone or " +
                                  "choose it with “Choose a folder”."]),
    }),
  };
}

// Reads the bytes of each file of a tape image's size. A file that can no longer be read as it
// was chosen (removed, changed, or refused) is left out of the folder, so that the program says
// it is missing, and named in a note (parts, the odd ones names) that says to choose it again.
async function kestal_read_entries(entries) {
  const outcome_of_reading = async entry => {
    if (entry.unreadable !== undefined) {
      return { problem: entry.unreadable };
    }
    if (entry.folder || !kestal_tapes.some(tape => tape.size === entry.size)) {
      return { entry: entry };
    }
    try {
      const bytes = await entry.read();
      return bytes.length === entry.size ? { entry: Object.assign({}, entry, { bytes: bytes }) } :
        { problem: "it no longer holds the " + entry.size + " bytes it held when it was chosen" };
    } catch (error) {
      return { problem: String(error) };
    }
  };
  const outcomes = await Promise.all(entries.map(outcome_of_reading));
  const notes = [];
  outcomes.forEach((outcome, index) => {
    if (outcome.problem !== undefined) {
      notes.push(["", kestal_chosen_name(entries[index]), " could not be read (" + outcome.problem + "), so it was " +
                  "left out of the folder: choose it again to convert it."]);
    }
  });
  return { entries: outcomes.filter(outcome => outcome.entry !== undefined).map(outcome => outcome.entry),
           notes: notes };
}

// Starts a fresh instance of the program, compiled to plain JavaScript, with `settings`.
function kestal_start_program(settings) {
  return kestal_convert_module(settings);
}

// Runs the program once, in a fresh instance made by `start`, in an empty folder that holds the
// entries (a file of a tape image's size with its bytes, any other file at its size alone, a
// folder empty). Gives the folder before the run, as { name, size, folder }, what the program
// wrote to standard error and standard output, and each file the run wrote (the payload images
// built), as { name, bytes }.
async function kestal_convert_files(start, entries) {
  const stderr = [];
  const stdout = [];
  const program = await start({ stderr: byte => stderr.push(byte), stdout: byte => stdout.push(byte) });
  const fs = program.FS;
  fs.mkdir("/tapes");
  fs.chdir("/tapes");
  for (const entry of entries) {
    if (entry.folder) {
      fs.mkdir(entry.name);
    } else if (entry.bytes !== undefined) {
      fs.writeFile(entry.name, entry.bytes);
    } else {
      // The program only asks such a file's size, or empties it: the size is all it needs.
      fs.writeFile(entry.name, new Uint8Array(0));
      fs.lookupPath(entry.name).node.usedBytes = entry.size;
    }
    // Dated at the epoch, so that a file the run wrote is told by its date.
    fs.utime(entry.name, 0, 0);
  }
  const listing = () => fs.readdir(".").filter(name => name !== "." && name !== "..").sort()
                             .map(name => ({ name: name, status: fs.stat(name) }));
  const folder = listing().map(entry => ({ name: entry.name, size: entry.status.size,
                                           folder: fs.isDir(entry.status.mode) }));
  program.callMain([]);
  const written = listing().filter(entry => fs.isFile(entry.status.mode) && entry.status.mtime.getTime() !== 0);
  const text = bytes => new TextDecoder().decode(new Uint8Array(bytes));
  return { folder: folder, stderr: text(stderr), stdout: text(stdout),
           built: written.map(entry => ({ name: entry.name, bytes: fs.readFile(entry.name) })) };
}

// A name as it is shown: each character that shows nothing or turns the text around it (a control,
// a format character such as U+2066 or U+202E, a zero-width space) written out as <U+2066>, so
// that no name looks like another.
function kestal_visible(name) {
  return name.replace(/[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u115f\u1160\u180e\u200b-\u200f\u2028-\u202e\u2060-\u206f\u3164\ufeff\ufff9-\ufffb]/g,
                      character => "<U+" + character.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0") + ">");
}

// Whether this browser has what the page needs, beyond the language itself: where it lacks any,
// the page keeps its line that this browser cannot run it, and shows no control.
function kestal_browser_can_run(scope) {
  return ["FileReader", "TextDecoder", "Blob", "Promise", "Uint8Array", "URL"].every(name => typeof scope[name] === "function") &&
    typeof scope.URL.createObjectURL === "function" && typeof scope.URL.revokeObjectURL === "function" &&
    typeof scope.Element === "function" && typeof scope.Element.prototype.append === "function";
}

// The page itself, where the program's module has started: controls shown, the line naming the
// browsers it needs hidden.
function kestal_set_up_page() {
  const element = id => document.getElementById(id);
  const picker = element("tapes");
  const folder_picker = element("folder");
  const drop = element("drop");
  let newest_run = 0;
  let links = [];

  const empty = node => {
    while (node.firstChild !== null) {
      node.removeChild(node.firstChild);
    }
  };
  // Words and names, each name isolated so that no letter of it turns the words around it.
  const sentence = (node, parts) => {
    parts.forEach((part, index) => {
      if (index % 2 === 0) {
        node.append(part);
      } else {
        const name = document.createElement("bdi");
        name.textContent = kestal_visible(part);
        node.append(name);
      }
    });
    return node;
  };
  const list = (id, items) => {
    const node = element(id);
    empty(node);
    for (const item of items) {
      const line = document.createElement("li");
      line.append(item);
      node.append(line);
    }
    node.hidden = items.length === 0;
  };
  const say = (id, parts) => {
    const node = element(id);
    empty(node);
    sentence(node, parts);
    node.hidden = parts.length === 0;
  };
  const clear = () => {
    for (const link of links) {
      URL.revokeObjectURL(link);
    }
    links = [];
    for (const id of ["state", "console", "before"]) {
      say(id, []);
    }
    for (const id of ["notes", "saves", "hints", "listing"]) {
      list(id, []);
    }
  };

  // What a run gives to show: a refusal before the program runs, or the program's run, with the
  // notes on files that could not be read and the near misses found.
  const outcome_of = async gathering => {
    const gathered = await gathering;
    if (gathered.refusal !== undefined) {
      return { refusal: gathered.refusal };
    }
    const checked = kestal_check_names(gathered.entries);
    if (checked.refusal !== null) {
      return { refusal: checked.refusal };
    }
    const read = await kestal_read_entries(gathered.entries);
    const notes = (gathered.notes || []).concat(read.notes);
    // No button for a file that was left out: under another name it is no more readable.
    const hints = checked.hints.filter(hint => read.entries.some(entry => entry.name === hint.name));
    try {
      const result = await kestal_convert_files(kestal_start_program, read.entries);
      return { entries: gathered.entries, notes: notes, hints: hints, result: result };
    } catch (error) {
      // A browser that cannot run the program.
      return { notes: notes, refusal: ["Nothing was converted: " + error] };
    }
  };

  // Runs the program on what `gathering` gives ({ entries } or { refusal }), saying meanwhile that
  // it reads `count` files (or the dropped folder, where count is null). The newest run owns the
  // display: a run that a newer choice or drop overtakes shows nothing and makes no link. A folder
  // chosen whole (`chosen_folder`) shows the page no empty subfolder, which the listing says; a run
  // started by a button moves the focus to what it shows, which the button no longer is part of.
  const run = async (count, gathering, chosen_folder, from_button) => {
    const this_run = ++newest_run;
    clear();
    element("result").hidden = false;
    say("state", [count === null ? "Reading the dropped folder…" :
                  "Reading " + count + (count === 1 ? " file…" : " files…")]);
    const outcome = await outcome_of(gathering);
    if (this_run !== newest_run) {
      return;
    }
    say("state", outcome.refusal || []);
    list("notes", (outcome.notes || []).map(note => sentence(document.createElement("span"), note)));
    if (outcome.result === undefined) {
      return;
    }
    const result = outcome.result;
    say("console", [result.stderr + result.stdout]);
    list("saves", result.built.map(image => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([image.bytes], { type: "application/octet-stream" }));
      link.download = image.name;
      link.textContent = "Save " + image.name;
      links.push(link.href);
      return link;
    }));
    list("hints", outcome.hints.map(hint => {
      const line = sentence(document.createElement("span"), [
        "", hint.name, " is not read under that name: the tool reads only a file named " + hint.tape + ". "]);
      const button = document.createElement("button");
      button.type = "button";
      sentence(button, ["Use ", hint.name, " as " + hint.tape]);
      button.addEventListener("click", () => run_on(kestal_renamed(outcome.entries, hint.name, hint.tape),
                                                    chosen_folder, true));
      line.append(button);
      return line;
    }));
    const unseen = chosen_folder ? " A chosen folder shows this page none of its empty subfolders, which the tool " +
      "would find there too." : "";
    if (result.folder.length === 0) {
      say("before", ["The folder was empty before the run." + unseen]);
    } else {
      say("before", ["The folder held, before the run:" + unseen]);
      list("listing", result.folder.map(entry => sentence(document.createElement("span"), [
        "", entry.name, entry.folder ? " (folder)" : " (" + entry.size + (entry.size === 1 ? " byte)" : " bytes)")])));
    }
    if (from_button) {
      const first_link = element("saves").querySelector("a");
      (first_link || element("result_heading")).focus();
    }
  };
  const run_on = (entries, chosen_folder, from_button) => run(entries.filter(entry => !entry.folder).length,
                                                            Promise.resolve({ entries: entries }), chosen_folder,
                                                            from_button);

  // A control opened again starts empty, so that choosing the same files again runs again and
  // replaces the files chosen before; a choice that is cancelled or empty changes nothing.
  for (const control of [picker, folder_picker]) {
    control.addEventListener("click", () => {
      control.value = "";
    });
  }
  // The control that chose shows what it chose; the other, and both after a drop, nothing.
  picker.addEventListener("change", () => {
    const files = Array.from(picker.files);
    if (files.length > 0) {
      folder_picker.value = "";
      run_on(files.map(kestal_file_entry), false, false);
    }
  });
  folder_picker.addEventListener("change", () => {
    const files = Array.from(folder_picker.files);
    if (files.length > 0) {
      picker.value = "";
      run_on(kestal_folder_entries(files), true, false);
    }
  });
  // Files dropped anywhere on the page are taken, never opened by the browser in its place; a drop
  // that carries no file (text, a link) changes nothing.
  const carries_files = event => Array.from(event.dataTransfer.types).indexOf("Files") !== -1;
  window.addEventListener("dragover", event => {
    event.preventDefault();
    drop.classList.toggle("over", carries_files(event));
  });
  window.addEventListener("dragleave", event => {
    if (event.relatedTarget === null) {
      drop.classList.remove("over");
    }
  });
  window.addEventListener("drop", event => {
    event.preventDefault();
    drop.classList.remove("over");
    if (carries_files(event)) {
      picker.value = "";
      folder_picker.value = "";
      const dropped = kestal_dropped_entries(event.dataTransfer);
      run(dropped.count, dropped.entries, false, false);
    }
  });
  element("needs").hidden = true;
  element("controls").hidden = false;
}

if (typeof document !== "undefined" && typeof kestal_convert_module === "function" && kestal_browser_can_run(window)) {
  kestal_set_up_page();
}
if (typeof module !== "undefined") {
  module.exports = { kestal_meant_tape, kestal_check_names, kestal_renamed, kestal_folder_entries,
                     kestal_dropped_entries, kestal_read_entries, kestal_start_program, kestal_convert_files,
                     kestal_visible, kestal_browser_can_run };
}
