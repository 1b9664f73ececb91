#!/usr/bin/env bash
# Usage: check_linux_package.sh TARBALL PROGRAM SOURCE_DIR [EMULATOR...]
# Fails unless TARBALL, a Linux download, passes its own checksum file and holds exactly PROGRAM
# (the program its tests ran and checked), the man page, README.md and LICENSE of SOURCE_DIR, in
# one top folder named after it, in name order, owned by 0:0, mode 755 for the folder and the
# program and 644 for the rest, all of one date, in a gzip stream with no name or time of its own;
# and unless the packed program, alone in an empty folder and started under EMULATOR (qemu-user
# without -L, for ARM), converts every tape image exactly and gives "has wrong length" for a 2 GiB
# tape image.
set -euo pipefail
tarball=$(realpath "$1")
program=$(realpath "$2")
source_dir=$(realpath "$3")
shift 3
emulator=("$@")
here=$(dirname "$(realpath "$0")")
. "$here/releases.sh"
top=$(basename "$tarball" .tar.gz)

(cd "$(dirname "$tarball")" && sha256sum --check --strict "$top.tar.gz.sha256")

# The gzip header: no FNAME flag (bit 3 of byte 3) and a zero MTIME (bytes 4 to 7).
header=$(od -A n -t u1 -j 3 -N 5 "$tarball" | tr -s ' ')
if [ "$header" != " 0 0 0 0 0" ]; then
    echo "$tarball's gzip header holds a name or a time of its own: flags and time are$header" >&2
    exit 1
fi

# One line per entry: mode, owner/group, date, name; in the order the tarball holds them.
listing=$(tar --list --verbose --numeric-owner --full-time --file "$tarball" |
    awk '{ print $1, $2, $4 "T" $5, $6 }')
date=$(head -n 1 <<<"$listing" | cut -d ' ' -f 3)
expected=$(printf '%s\n' "drwxr-xr-x 0/0 $date $top/" "-rw-r--r-- 0/0 $date $top/LICENSE" \
    "-rw-r--r-- 0/0 $date $top/README.md" "-rwxr-xr-x 0/0 $date $top/kestal_convert" \
    "-rw-r--r-- 0/0 $date $top/kestal_convert.1")
if [ "$listing" != "$expected" ]; then
    printf '%s holds\n%s\nnot\n%s\n' "$tarball" "$listing" "$expected" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dash runs no EXIT trap for a signal that ends it: an interrupted run cleans up too.
trap 'exit 130' INT TERM HUP
tar --extract --file "$tarball" --directory "$work"
cmp "$work/$top/kestal_convert" "$program"
cmp "$work/$top/kestal_convert.1" "$source_dir/doc/kestal_convert.1"
cmp "$work/$top/README.md" "$source_dir/README.md"
cmp "$work/$top/LICENSE" "$source_dir/LICENSE"

# The program alone, as a user who copied it out of the folder runs it.
alone="$work/alone"
mkdir "$alone"
cp "$work/$top/kestal_convert" "$alone/"
make_tape_images "$alone"
(cd "$alone" && "${emulator[@]}" ./kestal_convert >"$work/stdout" 2>"$work/stderr")
expect_standard_error "$work/stderr" built
cmp /dev/null "$work/stdout"
check_payload_images "$alone"

# The first release's tape image at a size past 2 GiB, which a 32-bit program reads only with
# 64-bit file sizes.
read -r tape size offset length image version <<<"$releases"
rm "$alone/$image"
truncate -s $(((2 << 30) + size)) "$alone/$tape"
(cd "$alone" && "${emulator[@]}" ./kestal_convert >"$work/stdout" 2>"$work/stderr")
expect_standard_error "$work/stderr" built "$tape=wrong_length"
if [ -e "$alone/$image" ]; then
    echo "a 2 GiB tape image gave a payload image" >&2
    exit 1
fi
echo "$tarball: checksum, entries and header as they should be; the program alone converts"
