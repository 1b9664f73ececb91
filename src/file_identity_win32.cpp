#include "file_identity.h"

#include <io.h>
#include <windows.h>

namespace {

// The C runtime's st_ino is always 0 on Windows: only the volume serial number and the file index
// tell files apart.
std::optional<file_identity> identity_if_regular(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileInformationByHandle(handle, &information) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return file_identity{information.dwVolumeSerialNumber,
                         std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

} // namespace

std::FILE* open_for_reading(const char* name)
{
    // Opening a file on Windows never waits for a writer.
    return std::fopen(name, "rb");
}

std::optional<file_identity> regular_file_identity(std::FILE* file)
{
    return identity_if_regular(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

std::optional<file_identity> regular_file_identity(const char* name)
{
    // No access asked for: the file's metadata is read, its content is never touched.
    const HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<file_identity> identity = identity_if_regular(handle);
    static_cast<void>(CloseHandle(handle));
    return identity;
}
