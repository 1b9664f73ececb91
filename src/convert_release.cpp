#include "platform_files.h"
#include "tape_release.h"

#include <algorithm>
#include <cstdio>

namespace {

// The payload is moved in one read request and one write request: without a stream buffer in
// between, each reaches the system as one call, and no seek reads ahead.
void unbuffer(std::FILE* file)
{
    static_cast<void>(std::setvbuf(file, nullptr, _IONBF, 0));
}

// Whether a file holds anything that emptying it could lose: a pipe, a device or an empty file
// holds nothing.
bool holds_bytes(const file_facts& facts)
{
    return facts.regular && facts.regular->size != 0;
}

// Whether emptying the opened payload image `image` could lose a tape image. No payload image is
// ever as long as a tape image, so a file of a tape image's size is one, under whatever name and
// through whatever mount it is reached. Another release's tape image may have any size: a file is
// taken for it only with both its identity and its size, since some file systems give many files
// one identity. Where the system cannot answer, the file is kept.
bool may_be_a_tape(const tape_release& release, std::span<const tape_release> every_release,
                   const file_facts& image)
{
    if (!image.answered) {
        return true;
    }
    if (!holds_bytes(image)) {
        return false;
    }
    const regular_file& file = *image.regular;
    const auto has_a_tape_size = [&](const tape_release& any) { return file.size == any.tape_size; };
    // This release's tape image, open and of the right size, is caught by its size.
    const auto is_another_tape = [&](const tape_release& other) {
        if (&other == &release) {
            return false;
        }
        const file_facts tape = facts_about(other.tape_name);
        return !tape.answered || tape.regular == file;
    };
    return std::any_of(every_release.begin(), every_release.end(), has_a_tape_size) ||
           std::any_of(every_release.begin(), every_release.end(), is_another_tape);
}

// Whether `facts` show an empty regular file. Where the system cannot answer, nothing is known.
bool is_empty_file(const file_facts& facts)
{
    return facts.regular && facts.regular->size == 0;
}

// Empties the payload image `image`. Some storage (smbnetfs) empties a file and then reports that
// it could not: a file that holds nothing afterwards has nothing left to keep.
bool emptied(std::FILE* image)
{
    return empty_file(image) || is_empty_file(facts_about_file(image));
}

// The steps that follow a successful open of the tape image; the caller closes it.
// Returns the message that ends this conversion.
std::string_view convert_open_tape(const tape_release& release, std::span<const tape_release> every_release,
                                   const opened_file& opened_tape,
                                   std::span<std::byte, payload_buffer_size> payload_buffer)
{
    std::FILE* tape = opened_tape.file;
    // A tape image the system cannot answer about is as unreadable as one that cannot be opened.
    if (!opened_tape.facts.answered) {
        return release.msg_tape_unopened;
    }
    // A pipe, a device or a directory is no tape image: it has no size to measure.
    const std::optional<regular_file>& tape_file = opened_tape.facts.regular;
    if (!tape_file || tape_file->size != release.tape_size) {
        return release.msg_wrong_length;
    }
    // The whole payload is read before the payload image is touched: a tape image that fails
    // part-way (a failing card, a copy cut short) leaves an earlier payload image as it was.
    if (std::fseek(tape, static_cast<long>(release.payload_offset), SEEK_SET) != 0 ||
        std::fread(payload_buffer.data(), 1, release.payload_length, tape) != release.payload_length) {
        return release.msg_short_read;
    }

    // The file opened is the one judged and the one emptied: no name is looked up in between,
    // where another file could be put in its place.
    const opened_file opened_image = open_for_writing(release.image_name);
    std::FILE* image = opened_image.file;
    if (image == nullptr) {
        return release.msg_image_unopened;
    }
    if (may_be_a_tape(release, every_release, opened_image.facts) ||
        (holds_bytes(opened_image.facts) && !emptied(image))) {
        // Nothing was written: a failed close can lose nothing.
        static_cast<void>(std::fclose(image));
        return release.msg_image_unopened;
    }
    unbuffer(image);
    const bool payload_written =
        std::fwrite(payload_buffer.data(), 1, release.payload_length, image) == release.payload_length;
    // Storage may take the payload into a cache and refuse it later; only a regular file has
    // anything to store: a pipe's reader has it, and a device keeps nothing back.
    const bool payload_stored = payload_written && (!opened_image.facts.regular || store_file(image));
    // A close can still report a write the system deferred.
    const bool image_closed = std::fclose(image) == 0;
    return payload_stored && image_closed ? release.msg_built : release.msg_write_failed;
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
