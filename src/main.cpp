#include "tape_release.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// Every release the tool knows, the one place that names them: the build reads this table for the
// web page and the Windows files (cmake/tape_releases.cmake), one field a line, as it stands.
constexpr std::array tape_releases{
    tape_release{
        .tape_name = "KESTAL.TAP",
        .tape_size = 45066,
        .payload_offset = 7177,
        .payload_length = 37888,
        .image_name = "KES_V10.bin",
        .msg_tape_unopened = "Can't open 'KESTAL.TAP' (V 1.0) for read; no conversion possible.\n",
        .msg_wrong_length = "KESTAL.TAP has wrong length; no conversion possible.\n",
        .msg_image_unopened = "Can't open 'KES_V10.bin' for write; no conversion possible.\n",
        .msg_short_read = "Read length error in 'KESTAL.TAP'; no conversion possible.\n",
        .msg_write_failed = "Write error in 'KES_V10.bin'; no conversion possible.\n",
        .msg_built = "\nKES_V10.bin successfully built.\n",
    },
    tape_release{
        .tape_name = "KESTAL12.TAP",
        .tape_size = 47178,
        .payload_offset = 7177,
        .payload_length = 40000,
        .image_name = "KES_V12.bin",
        .msg_tape_unopened = "Can't open 'KESTAL12.TAP' (V 1.2) for read; no conversion possible.\n",
        .msg_wrong_length = "KESTAL12.TAP has wrong length; no conversion possible.\n",
        .msg_image_unopened = "Can't open 'KES_V12.bin' for write; no conversion possible.\n",
        .msg_short_read = "Read length error in 'KESTAL12.TAP'; no conversion possible.\n",
        .msg_write_failed = "Write error in 'KES_V12.bin'; no conversion possible.\n",
        .msg_built = "\nKES_V12.bin successfully built.\n",
    },
};

// In the two releases known first, the payload runs up to, not including, the tape image's final
// byte (its last block's checksum): a mistyped offset or length of theirs breaks it.
constexpr bool payload_ends_before_last_byte(const tape_release& release)
{
    return std::uint64_t{release.payload_offset} + release.payload_length + 1 == release.tape_size;
}

// The payload is read from within the tape image: a read past its end would come up short on
// every run.
constexpr bool payload_within_tape(const tape_release& release)
{
    return std::uint64_t{release.payload_offset} + release.payload_length <= release.tape_size;
}

// A file of any tape image's size is taken for a tape image and never emptied (convert_release.cpp,
// may_be_a_tape): a payload image of such a size would be refused on every later run.
constexpr bool payload_unlike_any_tape_size(const tape_release& release)
{
    return std::none_of(tape_releases.begin(), tape_releases.end(),
                        [&](const tape_release& any) { return any.tape_size == release.payload_length; });
}

constexpr bool payload_fits_buffer(const tape_release& release)
{
    return release.payload_length <= payload_buffer_size;
}

// The seek to the payload takes a long, only 32 bits wide on 32-bit systems and on Windows.
constexpr bool payload_offset_fits_a_seek(const tape_release& release)
{
    return std::cmp_less_equal(release.payload_offset, std::numeric_limits<long>::max());
}

// Each message is a whole line of its own, whatever is written before or after it.
constexpr bool messages_end_lines(const tape_release& release)
{
    const std::array messages{release.msg_tape_unopened, release.msg_wrong_length, release.msg_image_unopened,
                              release.msg_short_read,    release.msg_write_failed, release.msg_built};
    return std::all_of(messages.begin(), messages.end(),
                       [](std::string_view message) { return message.ends_with('\n'); });
}

// The classic algorithms: the C++ library of every toolchain here has them, ranges not everywhere.
constexpr bool holds_for_every_release(bool (*holds)(const tape_release&))
{
    return std::all_of(tape_releases.begin(), tape_releases.end(), holds);
}

static_assert(tape_releases.size() == 2,
              "a release added or removed: change the tests' list of releases and the "
              "docs with it, as CONTRIBUTING.md's \"Adding a release\" says");
static_assert(payload_ends_before_last_byte(tape_releases[0]) &&
                  payload_ends_before_last_byte(tape_releases[1]),
              "the payload of V 1.0 and of V 1.2 ends just before their tape image's last byte: mend their "
              "offset or length (a release added later may lie otherwise: this holds for these two alone)");
static_assert(holds_for_every_release(payload_within_tape),
              "a payload runs past its tape image's end: mend its offset or length");
static_assert(
    holds_for_every_release(payload_unlike_any_tape_size),
    "a payload is as long as a tape image, so its payload image would be taken for a tape image and "
    "kept: no release may have such a payload length");
static_assert(holds_for_every_release(payload_fits_buffer),
              "a payload is longer than the buffer: make payload_buffer_size (tape_release.h) as long");
static_assert(holds_for_every_release(payload_offset_fits_a_seek),
              "a payload's offset is past what a seek reaches");
static_assert(holds_for_every_release(messages_end_lines), "a message must end with a line end");

} // namespace

int main()
{
    // A write that a gone reader or a file-size limit refuses must fail as a write does, not end
    // the run: every release is still converted and the exit status stays 0.
#ifdef SIGPIPE
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
#endif
#ifdef SIGXFSZ
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
#endif
    // Each message leaves as its release ends, whatever ends the process later: the Windows C
    // runtime would otherwise hold standard error back when it is a file or a pipe.
    static_cast<void>(std::setvbuf(stderr, nullptr, _IONBF, 0));
    std::array<std::byte, payload_buffer_size> payload_buffer;
    for (const tape_release& release : tape_releases) {
        convert_release(release, tape_releases, payload_buffer);
    }
    return 0;
}
