#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Every release the program converts, in the order it converts them, as its tests expect it:
// tests/releases.tsv, as the build writes it out (release_list.h), apart from the program's own
// table, so that the tests check the program's table.
struct release {
    const char* id; // begins the names of the tests about this release alone
    const char* tape_name;
    const char* version; // as the message of an unopened tape image names it
    std::size_t tape_size;
    std::size_t payload_offset;
    std::size_t payload_length;
    const char* image_name;
};

// How a run ends for one release, each with its one message. A release whose tape image a test
// leaves out ends with `tape_unopened`.
enum class outcome { tape_unopened, wrong_length, image_unopened, short_read, write_failed, built };

// The program's wording of an outcome's message, {tape}, {image} and {version} standing for the
// release's own.
struct message_wording {
    outcome ended;
    std::string_view wording;
};

#include "release_list.h"

// The releases that the tests of one release, or of two together, are about.
inline constexpr const release& v10 = releases[0];
inline constexpr const release& v12 = releases[1];

// The message the program writes for `ended` in `r`, as the program words it.
std::string message(const release& r, outcome ended);

struct release_outcome {
    const release& of;
    outcome ended;
};

// Standard error of a run: every release's message in turn, of the outcome `outcomes` names for it,
// or else of `otherwise`.
std::string standard_error(const std::vector<release_outcome>& outcomes,
                           outcome otherwise = outcome::tape_unopened);

// Standard error of a run in which every release ends in `ended`.
std::string standard_error_of_every_release(outcome ended);

// Where a run's standard error `shown` holds another number of messages than this list has
// releases, a note that says so: the program and the list then differ. Otherwise empty.
std::string release_count_note(std::string_view shown);
