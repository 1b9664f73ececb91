#pragma once

// The platform's own file calls, for what the C library cannot do: open a file and ask about the
// very file opened, ask about a name, empty a file, and store what was written.

#include <cstdint>
#include <cstdio>
#include <optional>

// Which file a name or a stream leads to. Links give one file several names; its identity is the
// same under all of them, but some file systems give many files one identity, and one file seen
// through two mounts has two.
struct file_identity {
    std::uint64_t volume;
    std::uint64_t index;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

struct regular_file {
    file_identity identity;
    std::uint64_t size;
    friend bool operator==(const regular_file&, const regular_file&) = default;
};

// What the system answered about a file. A file that is not there, or not a regular file (a pipe,
// a device, a directory), has no `regular`; `answered` is false where the question itself failed,
// so that nothing at all is known.
struct file_facts {
    bool answered;
    std::optional<regular_file> regular;
};

struct opened_file {
    std::FILE* file; // null if it could not be opened
    file_facts facts;
};

// Opens `name` for binary reading at once, also where it is a named pipe that nobody writes to,
// and asks about the file it opened: one question answers its type, identity and size.
opened_file open_for_reading(const char* name);

// Opens `name` for binary writing, creating it where there is none but emptying nothing, and asks
// about the file it opened, so that it can be judged before anything in it is lost.
opened_file open_for_writing(const char* name);

// What the system answers now about the file the stream `file` is open on.
file_facts facts_about_file(std::FILE* file);

// Empties the regular file `file` was opened on for writing; false if the system refused.
bool empty_file(std::FILE* file);

// Hands the system whatever the stream `file`, open on a regular file, still holds, and has the
// system store all of it on the storage itself: a cache, a network drive's above all, may still
// refuse data that a write and a close took. False on any refusal: a regular file has no excuse.
bool store_file(std::FILE* file);

// What the system answers about the file `name` leads to. A name that leads nowhere (nothing there,
// a link loop, a path through a file, and on POSIX a name too long) is answered: no file is there.
file_facts facts_about(const char* name);
