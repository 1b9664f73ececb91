#!/usr/bin/env bash
# Usage: compare.sh TOOL BASELINE
# Runs TOOL and BASELINE in a scratch folder holding every release's tape image, and prints the
# system calls (strace) and instructions (callgrind) each takes to build every payload image, side
# by side.
# It measures and prints; it passes or fails nothing on the numbers.
set -euo pipefail
here=$(dirname "$(realpath "$0")")/../tests
. "$here/releases.sh"
tool=$(realpath "$1")
baseline=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dash runs no EXIT trap for a signal that ends it: an interrupted run cleans up too.
trap 'exit 130' INT TERM HUP
cd "$work"

# Any content of the right size is a valid tape image.
make_tape_images .

# Both run in the caller's environment: the dynamic loader's share of the counts grows with its
# size, so compare only numbers taken in one environment. Each run starts with no payload images,
# or, where `earlier_images` is set, with each as an earlier run left it.
earlier_images=
run() {
    remove_payload_images .
    if [ -n "$earlier_images" ]; then
        "$tool" 2>/dev/null
    fi
    "$@" 2>/dev/null
}

# Writes "name calls" lines for PROGRAM's system calls to FILE, "total N" last.
count_calls() {
    run strace -f -c -U calls,name -o "$work/strace.out" "$1"
    awk '$1 ~ /^[0-9]+$/ { print $2, $1 }' "$work/strace.out" >"$2"
}

count_instructions() {
    run valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/callgrind.log" "$1"
    awk '/Collected :/ { print $NF }' "$work/callgrind.log"
}

# Prints the counts side by side, as the runs start now.
compare() {
    # Counts of work that differs would compare nothing: each must build every payload image.
    count_calls "$baseline" baseline.calls
    check_payload_images . || { echo "the baseline built wrong payload images" >&2; exit 1; }
    count_calls "$tool" tool.calls
    check_payload_images . || { echo "the tool built wrong payload images" >&2; exit 1; }

    tool_instructions=$(count_instructions "$tool")
    baseline_instructions=$(count_instructions "$baseline")

    printf '%-16s %14s %14s %7s\n' "" "kestal_convert" "raw calls" "ratio"
    awk -v ti="$tool_instructions" -v bi="$baseline_instructions" '
        FNR == NR { baseline[$1] = $2; names[$1]; next }
        { tool[$1] = $2; names[$1] }
        END {
            for (name in names) if (name != "total") printf "%-16s %14d %14d\n", name, tool[name], baseline[name] | "sort"
            close("sort")
            printf "%-16s %14d %14d %7.3f\n", "system calls", tool["total"], baseline["total"], tool["total"] / baseline["total"]
            printf "%-16s %14d %14d %7.3f\n", "instructions", ti, bi, ti / bi
        }' baseline.calls tool.calls
}

echo "With no payload images yet:"
compare
echo
echo "With every payload image left by an earlier run:"
earlier_images=yes
compare

echo
echo "kestal_convert's calls on the tape and payload images and its messages, with every image of an earlier run:"
run strace -y -s 0 -e signal=none -o "$work/files.out" "$tool"
grep -E 'KES(TAL|_V)|^write\(2<' "$work/files.out" | sed -E "s|$work/||g; s|<$work>||g"
