#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// One known release: where its payload sits in its tape image, and every message its conversion
// can end with, each stored whole with its length.
struct tape_release {
    const char* tape_name;
    std::uint32_t tape_size;
    std::uint32_t payload_offset;
    std::uint32_t payload_length;
    const char* image_name;
    std::string_view msg_tape_unopened;
    std::string_view msg_wrong_length;
    std::string_view msg_image_unopened;
    std::string_view msg_short_read;
    std::string_view msg_write_failed;
    std::string_view msg_built;
};

inline constexpr std::size_t payload_buffer_size = 49152;

// Copies the release's payload from its tape image into its payload image, in the current folder,
// and writes exactly one of the release's messages to standard error. A payload image that may be
// the tape image of any of `every_release`, which holds `release` itself, is left whole.
// The caller guarantees release.payload_length <= payload_buffer_size.
void convert_release(const tape_release& release, std::span<const tape_release> every_release,
                     std::span<std::byte, payload_buffer_size> payload_buffer);
