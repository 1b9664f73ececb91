// Every script of the web page uses only APIs that the oldest browsers it is for have.
"use strict";
const compat = require("eslint-plugin-compat");

module.exports = [{
  files: ["**/*.js"],
  languageOptions: { ecmaVersion: 2017, sourceType: "script" },
  plugins: { compat },
  settings: { browsers: ["safari 12", "ios_saf 12", "chrome 70", "firefox 68"] },
  rules: { "compat/compat": "error" },
}];
