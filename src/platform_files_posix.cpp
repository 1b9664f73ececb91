#include "platform_files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Sizes and identities as wide on a 32-bit system as on a 64-bit one (the build asks for it):
// otherwise opening or asking about a file past 2 GiB, or one whose inode number needs more than
// 32 bits, fails with EOVERFLOW.
static_assert(sizeof(off_t) == sizeof(std::uint64_t) && sizeof(ino_t) == sizeof(std::uint64_t));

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

file_facts facts_about_descriptor(int descriptor)
{
    struct stat status {};
    return fstat(descriptor, &status) == 0 ? facts_of(status) : file_facts{false, std::nullopt};
}

// Asks about the file `descriptor` is open on and gives it a stream of `mode`.
opened_file stream_of(int descriptor, const char* mode)
{
    if (descriptor < 0) {
        return {nullptr, {false, std::nullopt}};
    }
    const file_facts facts = facts_about_descriptor(descriptor);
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

file_facts facts_about_file(std::FILE* file)
{
    return facts_about_descriptor(fileno(file));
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
