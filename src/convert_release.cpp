#include "file_identity.h"
#include "tape_release.h"

#include <algorithm>
#include <cstdio>

namespace {

// The payload is moved in one read request and one write request: without a stream buffer in
// between, each reaches the system as one call, and no seek reads ahead. A stream that keeps its
// buffer converts just as correctly, only in more calls.
void unbuffer(std::FILE* file)
{
    static_cast<void>(std::setvbuf(file, nullptr, _IONBF, 0));
}

// Whether opening the release's payload image for writing would empty a tape image: the one open as
// `tape`, or another release's. A link gives a file more than one name, so files are compared by
// identity, not by name.
bool image_is_a_tape(const tape_release& release, const file_identity& tape,
                     std::span<const tape_release> every_release)
{
    const std::optional<file_identity> image = regular_file_identity(release.image_name);
    if (!image) {
        return false; // usually: no payload image yet
    }
    return *image == tape || std::ranges::any_of(every_release, [&](const tape_release& other) {
        return &other != &release && regular_file_identity(other.tape_name) == image;
    });
}

// The steps that follow a successful open of the tape image; the caller closes it.
// Returns the message that ends this conversion.
std::string_view convert_open_tape(const tape_release& release, std::span<const tape_release> every_release,
                                   const opened_file& opened_tape,
                                   std::span<std::byte, payload_buffer_size> payload_buffer)
{
    std::FILE* tape = opened_tape.file;
    // A pipe, a device or a directory is no tape image: it has no size to measure.
    if (!opened_tape.regular || opened_tape.regular->size != release.tape_size) {
        return release.msg_wrong_length;
    }
    if (image_is_a_tape(release, opened_tape.regular->identity, every_release)) {
        return release.msg_image_unopened;
    }

    std::FILE* image = std::fopen(release.image_name, "wb");
    if (image == nullptr) {
        return release.msg_image_unopened;
    }
    unbuffer(image);
    const bool payload_read =
        std::fseek(tape, static_cast<long>(release.payload_offset), SEEK_SET) == 0 &&
        std::fread(payload_buffer.data(), 1, release.payload_length, tape) == release.payload_length;
    const bool payload_written = payload_read && std::fwrite(payload_buffer.data(), 1, release.payload_length,
                                                             image) == release.payload_length;
    // Closing flushes anything a stream still buffers and reports a write the system deferred, so
    // only a clean close proves the image complete.
    const bool image_closed = std::fclose(image) == 0;

    if (!payload_read) {
        return release.msg_short_read;
    }
    return payload_written && image_closed ? release.msg_built : release.msg_write_failed;
}

} // namespace

void convert_release(const tape_release& release, std::span<const tape_release> every_release,
                     std::span<std::byte, payload_buffer_size> payload_buffer)
{
    std::string_view message = release.msg_tape_unopened;
    const opened_file tape = open_for_reading(release.tape_name);
    if (tape.file != nullptr) {
        unbuffer(tape.file);
        message = convert_open_tape(release, every_release, tape, payload_buffer);
        // Opened for reading only: nothing a failed close could lose.
        static_cast<void>(std::fclose(tape.file));
    }
    // A message that cannot be written has nowhere else to go, and the exit status carries no outcome.
    static_cast<void>(std::fwrite(message.data(), 1, message.size(), stderr));
}
