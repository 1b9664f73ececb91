#!/usr/bin/env bash
# Usage: compare.sh TOOL BASELINE
# Runs TOOL and BASELINE in a scratch folder holding both tape images, and prints the system calls
# (strace) and instructions (callgrind) each takes to build both payload images, side by side.
# It measures and prints; it passes or fails nothing on the numbers.
set -euo pipefail
tool=$(realpath "$1")
baseline=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dash runs no EXIT trap for a signal that ends it: an interrupted run cleans up too.
trap 'exit 130' INT TERM HUP
cd "$work"

# Any content of the right size is a valid tape image.
head -c 45066 /dev/zero >KESTAL.TAP
head -c 47178 /dev/zero >KESTAL12.TAP

# Both run in the caller's environment: the dynamic loader's share of the counts grows with its
# size, so compare only numbers taken in one environment. Each run starts with no payload images,
# or, where `earlier_images` is set, with both as an earlier run left them.
earlier_images=
run() {
    rm -f KES_V10.bin KES_V12.bin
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
    count_calls "$baseline" baseline.calls
    cp KES_V10.bin baseline_v10.bin
    cp KES_V12.bin baseline_v12.bin
    count_calls "$tool" tool.calls
    # Counts of work that differs would compare nothing.
    cmp -s KES_V10.bin baseline_v10.bin && cmp -s KES_V12.bin baseline_v12.bin ||
        { echo "the tool and the baseline built different payload images" >&2; exit 1; }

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
echo "With both payload images left by an earlier run:"
earlier_images=yes
compare

echo
echo "kestal_convert's calls on the tape and payload images and its messages, with both images of an earlier run:"
run strace -y -s 0 -e signal=none -o "$work/files.out" "$tool"
grep -E 'KES(TAL|_V)|^write\(2<' "$work/files.out" | sed -E "s|$work/||g; s|<$work>||g"
