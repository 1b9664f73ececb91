#include "file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<regular_file> regular_file_of(const struct stat& status)
{
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return regular_file{
        {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
        static_cast<std::uint64_t>(status.st_size)};
}

} // namespace

opened_file open_for_reading(const char* name)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer, maybe forever. A regular file
    // reads the same either way.
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return {nullptr, std::nullopt};
    }
    struct stat status {};
    const bool known = fstat(descriptor, &status) == 0;
    std::FILE* file = fdopen(descriptor, "rb");
    if (file == nullptr) {
        static_cast<void>(close(descriptor));
    }
    return {file, known ? regular_file_of(status) : std::nullopt};
}

std::optional<file_identity> regular_file_identity(const char* name)
{
    struct stat status {};
    if (stat(name, &status) != 0) {
        return std::nullopt;
    }
    const std::optional<regular_file> file = regular_file_of(status);
    return file ? std::optional(file->identity) : std::nullopt;
}
