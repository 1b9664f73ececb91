#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "releases.h"

using bytes = std::vector<unsigned char>;

// The same bytes for the same seed. A seed is of another type than a size, also where std::size_t
// is 32 bits wide, so that the two cannot be swapped unnoticed.
bytes random_bytes(std::size_t size, std::uint8_t seed);

// A well-formed tape image of `r`, of random bytes from `seed`: a loader, a screen where there is
// room for one, and a code block (each a header block and a data block with flag byte and XOR
// checksum), laid out so that the payload is the code block's data, up to the block's checksum,
// the tape image's last byte. Where the payload runs to the tape image's very end, that checksum
// is its last byte. Any release whose payload leaves room before it for a loader's blocks and the
// code block's header can be laid out so (checked as the tests build).
bytes structured_tape(const release& r, std::uint8_t seed);

// The `length` bytes of `tape` from `offset` on.
bytes payload_of(const bytes& tape, std::size_t offset, std::size_t length);

// The bytes the payload image of `r` must hold for this tape image.
bytes payload_of(const bytes& tape, const release& r);

// What a folder holds under one name besides a file's bytes.
struct subdirectory {
    friend bool operator==(const subdirectory&, const subdirectory&) = default;
};
struct hard_link { // another name of the file `target`, in the same folder
    std::string target;
    friend bool operator==(const hard_link&, const hard_link&) = default;
};
struct symbolic_link {
    std::string target;
    friend bool operator==(const symbolic_link&, const symbolic_link&) = default;
};
struct named_pipe {
    friend bool operator==(const named_pipe&, const named_pipe&) = default;
};
// Only ever found, never made: what a listing shows for a link to a device where the system shows
// a link as the file it leads to (wine does).
struct character_device {
    friend bool operator==(const character_device&, const character_device&) = default;
};
inline constexpr subdirectory directory{};

// Folder contents by name.
using folder_entry =
    std::variant<bytes, subdirectory, hard_link, symbolic_link, named_pipe, character_device>;
using folder_contents = std::map<std::string, folder_entry>;

// The path a string of the build's names: UTF-8, also on Windows, where a narrow string is read in
// another code page.
std::filesystem::path utf8_path(std::string_view utf8);

void write_file(const std::filesystem::path& path, const bytes& contents);
bytes read_file(const std::filesystem::path& path);
void make_folder(const std::filesystem::path& root, const folder_contents& contents);
::testing::AssertionResult folder_holds(const std::filesystem::path& root, const folder_contents& expected);

// The null-terminated argument vector a program is started with, pointing into `words`.
std::vector<char*> argument_vector(std::vector<std::string>& words);

// Runs `words` as a program of the host system and waits for it: natively, or from the Windows
// build under wine, which can run Unix programs. Returns its exit status, or -1 where it could not
// be run (under Windows itself, say); natively -1 also where a signal ended it, while wine then
// gives a status of its own that is not 0.
int run_host_program(std::vector<std::string> words);

// `path`, made absolute, as the host system names it: under wine, a Unix path.
std::string host_path(const std::filesystem::path& path);

// Whether the host system has the character device `host_name` (such as /dev/full), which a
// symbolic link can lead to: under wine, the test itself cannot name it.
bool host_has_character_device(const std::string& host_name);

// Standard error text as the platform writes it: text streams end lines with CR LF on Windows.
std::string text_stream_bytes(std::string_view text);

// A fresh empty folder in the build's scratch folder, made the current one for the test's lifetime,
// then removed.
class scratch_folder_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path base;   // holds the run folder and anything kept out of it
    std::filesystem::path folder; // the current folder while the test runs

private:
    std::filesystem::path previous_folder;
};
