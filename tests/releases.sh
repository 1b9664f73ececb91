# Every release the program converts, in the order it converts them, as the shell tests expect
# it: a release the program gains is added here too. Written out again rather than taken from the
# program, so that the tests check the program's own table. One line each: the tape image, its
# size, the payload's offset and length in it, the payload image, the version.
releases='KESTAL.TAP 45066 7177 37888 KES_V10.bin V 1.0
KESTAL12.TAP 47178 7177 40000 KES_V12.bin V 1.2'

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

# Prints the standard error of a run: each release's message in turn, in the program's wording,
# of the outcome that an argument TAPE=OUTCOME names for its tape image, or else of OTHERWISE:
# tape_unopened, wrong_length, image_unopened, short_read, write_failed or built.
standard_error() {
    release_otherwise=$1
    shift
    while read -r release_tape release_size release_offset release_length release_image release_version; do
        release_outcome=$release_otherwise
        for release_named in "$@"; do
            if [ "${release_named%%=*}" = "$release_tape" ]; then
                release_outcome=${release_named#*=}
            fi
        done
        case $release_outcome in
        tape_unopened)
            printf "Can't open '%s' (%s) for read; no conversion possible.\n" "$release_tape" "$release_version"
            ;;
        wrong_length) printf '%s has wrong length; no conversion possible.\n' "$release_tape" ;;
        image_unopened) printf "Can't open '%s' for write; no conversion possible.\n" "$release_image" ;;
        short_read) printf "Read length error in '%s'; no conversion possible.\n" "$release_tape" ;;
        write_failed) printf "Write error in '%s'; no conversion possible.\n" "$release_image" ;;
        built) printf '\n%s successfully built.\n' "$release_image" ;;
        *)
            echo "standard_error: no outcome $release_outcome" >&2
            return 1
            ;;
        esac
    done <<END
$releases
END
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
        printf 'standard error held\n%s\nnot\n%s\n(tests/releases.sh lists the releases the shell checks expect)\n' \
            "$(cat "$release_file")" "$(cat "$release_file.expected")" >&2
        return 1
    fi
}
