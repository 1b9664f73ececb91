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

// Opens `name` for binary reading at once, also where it is a named pipe that nobody writes to.
std::FILE* open_for_reading(const char* name);

// The identity of the regular file that `file` reads, or that `name` leads to; none for a pipe, a
// device, a directory, or a name that leads nowhere.
std::optional<file_identity> regular_file_identity(std::FILE* file);
std::optional<file_identity> regular_file_identity(const char* name);
