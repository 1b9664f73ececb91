#include "file_identity.h"

#include <io.h>
#include <windows.h>

namespace {

// The C runtime's st_ino is always 0 on Windows: the volume serial number and the file index are
// what tell files apart.
std::optional<regular_file> regular_file_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileInformationByHandle(handle, &information) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return regular_file{{information.dwVolumeSerialNumber,
                         std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow},
                        std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow};
}

} // namespace

opened_file open_for_reading(const char* name)
{
    // Opening a file on Windows never waits for a writer.
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        return {nullptr, std::nullopt};
    }
    return {file, regular_file_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))};
}

std::optional<file_identity> regular_file_identity(const char* name)
{
    // No access asked for: only the file's metadata is read, never its content.
    const HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<regular_file> file = regular_file_of(handle);
    static_cast<void>(CloseHandle(handle));
    return file ? std::optional(file->identity) : std::nullopt;
}
