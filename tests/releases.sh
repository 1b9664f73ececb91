# Sourced by the shell checks, with `here` the tests' folder. Every release the program converts,
# in the order it converts them, as the tests expect it: tests/releases.tsv. One line each in
# `releases`: the tape image, its size, the payload's offset and length in it, the payload image,
# the version.
release_list=$here/releases.tsv
releases=$(awk -F '\t' '$1 == "release" { print $3, $4, $5, $6, $7, $8 }' "$release_list")

# Writes each release's tape image into FOLDER, of random bytes at its size.
make_tape_images() {
    while read -r release_tape release_size release_offset release_length release_image release_version; do
        head -c "$release_size" /dev/urandom >"$1/$release_tape" || return 1
    done <<END
$releases
END
}

# Fails unless FOLDER holds each release's payload image, exactly the payload of its tape image
# beside it.
check_payload_images() {
    while read -r release_tape release_size release_offset release_length release_image release_version; do
        dd if="$1/$release_tape" bs=1 skip="$release_offset" count="$release_length" status=none | cmp - "$1/$release_image" || return 1
    done <<END
$releases
END
}

# Prints the standard error of a run: each release's message in turn, as tests/releases.tsv words
# it, of the outcome that an argument TAPE=OUTCOME names for its tape image, or else of OTHERWISE
# (tape_unopened, built, ...).
standard_error() {
    release_otherwise=$1
    shift
    awk -F '\t' -v otherwise="$release_otherwise" -v named="$(printf '%s\n' "$@")" '
        function swap(text, from, to,    at, done) {
            done = ""
            while ((at = index(text, from)) > 0) {
                done = done substr(text, 1, at - 1) to
                text = substr(text, at + length(from))
            }
            return done text
        }
        BEGIN {
            count = split(named, pairs, "\n")
            for (i = 1; i <= count; i++) {
                if ((eq = index(pairs[i], "=")) > 0) {
                    outcome_of[substr(pairs[i], 1, eq - 1)] = substr(pairs[i], eq + 1)
                }
            }
        }
        $1 == "message" { wording[$2] = $3 }
        $1 == "release" { releases++; tape[releases] = $3; image[releases] = $7; version[releases] = $8 }
        END {
            for (i = 1; i <= releases; i++) {
                outcome = tape[i] in outcome_of ? outcome_of[tape[i]] : otherwise
                if (!(outcome in wording)) {
                    print "standard_error: tests/releases.tsv words no outcome " outcome > "/dev/stderr"
                    exit 1
                }
                text = swap(swap(swap(wording[outcome], "{tape}", tape[i]), "{image}", image[i]), "{version}", version[i])
                printf "%s", swap(text, "\\n", "\n")
            }
        }' "$release_list"
}

# Prints every release's tape image's name as prose: "A and B", "A, B and C".
tape_image_names() {
    printf '%s\n' "$releases" | awk '{ names[NR] = $1 }
        END { for (i = 1; i <= NR; i++) printf "%s%s", names[i], i == NR ? "" : i == NR - 1 ? " and " : ", " }'
}

# Removes each release's payload image from FOLDER, where it is.
remove_payload_images() {
    while read -r release_tape release_size release_offset release_length release_image release_version; do
        rm -f "$1/$release_image" || return 1
    done <<END
$releases
END
}

# Prints each line of its input with the line end that Windows' text streams write, CR LF.
with_windows_line_ends() {
    awk '{ printf "%s\r\n", $0 }'
}

# Fails unless the file FILE holds exactly the standard error that `standard_error` prints for the
# arguments after FILE, showing both where they differ.
expect_standard_error() {
    release_file=$1
    shift
    standard_error "$@" >"$release_file.expected" || return 1
    if ! cmp -s "$release_file.expected" "$release_file"; then
        printf 'standard error held\n%s\nnot\n%s\n(tests/releases.tsv lists the releases the shell checks expect)\n' \
            "$(cat "$release_file")" "$(cat "$release_file.expected")" >&2
        return 1
    fi
}
