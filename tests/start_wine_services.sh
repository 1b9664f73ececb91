#!/bin/sh
# Usage: start_wine_services.sh SECONDS
# Starts wine's server and services for a whole test run, making the wine prefix where there is
# none. Without them, each test's wine would start them itself and wait for them to stop. The
# server ends by itself SECONDS after the last Windows program has exited, so nothing needs
# stopping, whether the tests pass or not. The services outlive this script: they get no output
# stream of it, which the test runner would otherwise wait on until they end.
set -u
seconds=$1
# A server that runs already is used as it is: it is the caller's own, or one of an earlier run
# that has not ended yet.
wineserver --persistent="$seconds" </dev/null >/dev/null 2>&1
exec wineboot </dev/null >/dev/null 2>&1
