#include "file_identity.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

file_facts facts_of(const struct stat& status)
{
    if (!S_ISREG(status.st_mode)) {
        return {true, std::nullopt};
    }
    return {true, regular_file{
                      {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
                      static_cast<std::uint64_t>(status.st_size)}};
}

// Asks about the file `descriptor` is open on and gives it a stream of `mode`.
opened_file stream_of(int descriptor, const char* mode)
{
    if (descriptor < 0) {
        return {nullptr, {false, std::nullopt}};
    }
    struct stat status {};
    const file_facts facts =
        fstat(descriptor, &status) == 0 ? facts_of(status) : file_facts{false, std::nullopt};
    std::FILE* file = fdopen(descriptor, mode);
    if (file == nullptr) {
        static_cast<void>(close(descriptor));
    }
    return {file, facts};
}

} // namespace

opened_file open_for_reading(const char* name)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer, maybe forever. A regular file
    // reads the same either way.
    return stream_of(open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC), "rb");
}

opened_file open_for_writing(const char* name)
{
    // No O_TRUNC: the file is emptied only once it is known to hold nothing worth keeping. fdopen
    // never truncates, whatever its mode.
    return stream_of(open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666), "wb");
}

bool empty_file(std::FILE* file)
{
    return ftruncate(fileno(file), 0) == 0;
}

bool store_file(std::FILE* file)
{
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

file_facts facts_about(const char* name)
{
    struct stat status {};
    if (stat(name, &status) != 0) {
        // A name that leads nowhere is an answer; any other failure tells nothing.
        const bool leads_nowhere =
            errno == ENOENT || errno == ELOOP || errno == ENOTDIR || errno == ENAMETOOLONG;
        return {leads_nowhere, std::nullopt};
    }
    return facts_of(status);
}
