// The same conversions as kestal_convert, of the releases the tests expect, written with raw POSIX
// calls instead of the C library's streams: the floor that the benchmark measures the tool against.
#include "releases.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using payload_buffer = std::array<char, 49152>;
static_assert(std::ranges::all_of(releases,
                                  [](const release& r) {
                                      return r.payload_length <= payload_buffer{}.size();
                                  }),
              "a payload longer than the baseline's buffer: make the buffer larger");

off_t tape_size(const release& r)
{
    return static_cast<off_t>(r.tape_size);
}

bool holds_bytes(const struct stat& file)
{
    return S_ISREG(file.st_mode) && file.st_size != 0;
}

// The tool's guard, asked of the opened payload image: a file of a tape image's size, or with the
// identity and size of another release's tape image, is kept.
bool image_may_be_a_tape(const release& release, const struct stat& image)
{
    if (!holds_bytes(image)) {
        return false;
    }
    return std::ranges::any_of(releases, [&](const struct release& any) {
        if (image.st_size == tape_size(any)) {
            return true;
        }
        if (&any == &release) {
            return false;
        }
        // A failed question, other than for a name that leads nowhere, keeps the image too.
        struct stat other_tape {};
        if (stat(any.tape_name, &other_tape) != 0) {
            return errno != ENOENT;
        }
        return other_tape.st_dev == image.st_dev && other_tape.st_ino == image.st_ino &&
               other_tape.st_size == image.st_size;
    });
}

// The tool's emptying of a payload image: a refusal after which the file holds nothing is none.
bool emptied(int image)
{
    struct stat now {};
    return ftruncate(image, 0) == 0 || (fstat(image, &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0);
}

bool copy_payload(const release& release, int tape, payload_buffer& buffer)
{
    // One fstat tells the type, the size and the identity of the tape image. The whole payload is
    // read before the payload image is touched.
    struct stat status {};
    const auto length = static_cast<ssize_t>(release.payload_length);
    const auto offset = static_cast<off_t>(release.payload_offset);
    if (fstat(tape, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != tape_size(release) ||
        lseek(tape, offset, SEEK_SET) != offset ||
        read(tape, buffer.data(), release.payload_length) != length) {
        return false;
    }
    const int image = open(release.image_name, O_WRONLY | O_CREAT, 0666);
    if (image < 0) {
        return false;
    }
    struct stat image_status {};
    const bool copied = fstat(image, &image_status) == 0 && !image_may_be_a_tape(release, image_status) &&
                        (!holds_bytes(image_status) || emptied(image)) &&
                        write(image, buffer.data(), release.payload_length) == length &&
                        (!S_ISREG(image_status.st_mode) || fsync(image) == 0);
    return close(image) == 0 && copied;
}

} // namespace

int main()
{
    // The tool's guard against a gone reader and a file-size limit is part of the same work.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    payload_buffer buffer;
    for (const release& release : releases) {
        // Non-blocking, so that a named pipe nobody writes to cannot keep it waiting.
        const int tape = open(release.tape_name, O_RDONLY | O_NONBLOCK);
        const bool built = tape >= 0 && copy_payload(release, tape, buffer);
        if (tape >= 0) {
            static_cast<void>(close(tape));
        }
        // One write, as the tool's message is.
        std::array<char, 256> message{};
        const int length =
            std::snprintf(message.data(), message.size(),
                          built ? "\n%s successfully built.\n" : "%s not built.\n", release.image_name);
        static_cast<void>(
            write(STDERR_FILENO, message.data(), static_cast<std::size_t>(std::max(length, 0))));
    }
    return 0;
}
