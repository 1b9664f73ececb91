// Usage: node assemble_page.js MARKUP MODULE SCRIPT PAGE
// Puts the web page PAGE together: the markup MARKUP with the program's module MODULE and the
// page's own script SCRIPT inline, in that order, and its policy naming each by its SHA-256 hash,
// so that the browser runs these two scripts and no other.
"use strict";
const crypto = require("crypto");
const fs = require("fs");

const [markup_path, module_path, script_path, page_path] = process.argv.slice(2);
const fail = reason => {
  console.error(`assemble_page.js: ${reason}`);
  process.exit(1);
};
const scripts = [module_path, script_path].map(path => {
  const text = fs.readFileSync(path, "utf8");
  // Any of these would end the script element early or change how the browser reads its text,
  // and with it the text the hash is taken of.
  if (/<\/script|<script|<!--|\r/i.test(text)) {
    fail(`${path} holds a "</script", "<script", "<!--" or carriage return, which cannot stand inline`);
  }
  return text;
});
const hashes = scripts.map(text => `'sha256-${crypto.createHash("sha256").update(text, "utf8").digest("base64")}'`);
const places = { "{{{ SCRIPT_HASHES }}}": hashes.join(" "),
                 "{{{ SCRIPTS }}}": scripts.map(text => `<script>${text}</script>`).join("\n") };
let page = fs.readFileSync(markup_path, "utf8");
for (const [place, text] of Object.entries(places)) {
  if (page.split(place).length !== 2) {
    fail(`${markup_path} must hold ${place} exactly once`);
  }
  page = page.replace(place, () => text);
}
fs.writeFileSync(page_path, page);
