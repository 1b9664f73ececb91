#include "file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<file_identity> identity_if_regular(const struct stat& status)
{
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return file_identity{static_cast<std::uint64_t>(status.st_dev),
                         static_cast<std::uint64_t>(status.st_ino)};
}

} // namespace

std::FILE* open_for_reading(const char* name)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer, maybe forever. Regular files
    // read the same either way.
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "rb");
    if (file == nullptr) {
        static_cast<void>(close(descriptor));
    }
    return file;
}

std::optional<file_identity> regular_file_identity(std::FILE* file)
{
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) {
        return std::nullopt;
    }
    return identity_if_regular(status);
}

std::optional<file_identity> regular_file_identity(const char* name)
{
    struct stat status {};
    if (stat(name, &status) != 0) {
        return std::nullopt;
    }
    return identity_if_regular(status);
}
