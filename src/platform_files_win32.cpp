#include "platform_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The C runtime hands out a stream's handle as an integer.
HANDLE handle_of(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); // NOLINT(performance-no-int-to-ptr)
}

// The C runtime's st_ino is always 0 on Windows: the volume serial number and the file index are
// what tell files apart.
file_facts facts_of(HANDLE handle)
{
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        return {true, std::nullopt};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (type != FILE_TYPE_DISK || GetFileInformationByHandle(handle, &information) == 0) {
        return {false, std::nullopt};
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {true, std::nullopt};
    }
    return {true, regular_file{{information.dwVolumeSerialNumber,
                                std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow},
                               std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow}};
}

} // namespace

opened_file open_for_reading(const char* name)
{
    // Opening a file on Windows never waits for a writer.
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        return {nullptr, {false, std::nullopt}};
    }
    return {file, facts_of(handle_of(file))};
}

opened_file open_for_writing(const char* name)
{
    // OPEN_ALWAYS creates a missing file and keeps an existing one whole. A handle for writing alone
    // may not read the attributes that GetFileInformationByHandle answers with. Sharing as fopen does.
    const HANDLE handle =
        CreateFileA(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {nullptr, {false, std::nullopt}};
    }
    const file_facts facts = facts_of(handle);
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        static_cast<void>(CloseHandle(handle));
        return {nullptr, facts};
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        static_cast<void>(_close(descriptor));
    }
    return {file, facts};
}

file_facts facts_about_file(std::FILE* file)
{
    return facts_of(handle_of(file));
}

bool empty_file(std::FILE* file)
{
    return _chsize(_fileno(file), 0) == 0;
}

bool store_file(std::FILE* file)
{
    // Closing a handle reports no failure of a write the system deferred; this call does.
    return std::fflush(file) == 0 && FlushFileBuffers(handle_of(file)) != 0;
}

file_facts facts_about(const char* name)
{
    // No access asked for: only the file's metadata is read, never its content. Backup semantics
    // let a directory be opened too, so that it is answered like any other file that is no tape.
    const HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A name that leads nowhere is an answer: nothing there, a link loop, a path through a file.
        // Any other failure tells nothing.
        const DWORD error = GetLastError();
        const bool leads_nowhere = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                                   error == ERROR_CANT_RESOLVE_FILENAME || error == ERROR_DIRECTORY;
        return {leads_nowhere, std::nullopt};
    }
    const file_facts facts = facts_of(handle);
    static_cast<void>(CloseHandle(handle));
    return facts;
}
