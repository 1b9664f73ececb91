#!/bin/sh
# Usage: check_scripts_for_old_browsers.sh CHECKS SCRIPT...
# Installs, in the folder CHECKS, the checks its package-lock.json pins (es-check, and ESLint with
# eslint-plugin-compat) from the npm registry, then fails unless every SCRIPT parses as ES2017 and
# uses no API that Safari 12 (iOS 12), Chrome 70 or Firefox 68 lacks. Exits 77 (skipped) where npm
# is missing or cannot install them, unless KESTAL_CONVERT_TESTS_NEED_BROWSERS is set.
set -eu
checks=$1
shift
skip() {
    echo "$1" >&2
    [ -n "${KESTAL_CONVERT_TESTS_NEED_BROWSERS:-}" ] && exit 1
    exit 77
}
command -v npm >/dev/null || skip "npm is missing (on Debian: apt-get install npm)"
cd "$checks"
# npm's cache lies in the tests' home, in the build folder; a second run needs no network.
npm ci --ignore-scripts --prefer-offline --no-audit --no-fund --loglevel=error >npm.log 2>&1 ||
    skip "npm could not install the checks of package-lock.json, as $checks/npm.log says"
node_modules/.bin/es-check es2017 "$@"
# Run from / so that ESLint takes scripts from any folder.
config=$PWD/eslint.config.js
bin=$PWD/node_modules/.bin
cd /
"$bin/eslint" --no-config-lookup --config "$config" --max-warnings 0 "$@"
echo "every script parses as ES2017 and uses no API newer than Safari 12, Chrome 70 and Firefox 68 have"
