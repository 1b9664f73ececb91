#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

// Which file a name or a stream leads to. Links give one file several names; its identity is the
// same under all of them.
struct file_identity {
    std::uint64_t volume;
    std::uint64_t index;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

struct regular_file {
    file_identity identity;
    std::uint64_t size;
};

struct opened_file {
    std::FILE* file;                     // null if it could not be opened
    std::optional<regular_file> regular; // none for a pipe, a device or a directory
};

// Opens `name` for binary reading at once, also where it is a named pipe that nobody writes to,
// and tells what it opened: the one question answers the file's type, identity and size.
opened_file open_for_reading(const char* name);

// The identity of the regular file that `name` leads to; none for a pipe, a device, a directory,
// or a name that leads nowhere.
std::optional<file_identity> regular_file_identity(const char* name);
