#include "releases.h"

#include <algorithm>

std::string message(const release& r, outcome ended)
{
    const std::string tape = r.tape_name;
    const std::string image = r.image_name;
    switch (ended) {
    case outcome::tape_unopened:
        return "Can't open '" + tape + "' (" + r.version + ") for read; no conversion possible.\n";
    case outcome::wrong_length:
        return tape + " has wrong length; no conversion possible.\n";
    case outcome::image_unopened:
        return "Can't open '" + image + "' for write; no conversion possible.\n";
    case outcome::short_read:
        return "Read length error in '" + tape + "'; no conversion possible.\n";
    case outcome::write_failed:
        return "Write error in '" + image + "'; no conversion possible.\n";
    case outcome::built:
        return "\n" + image + " successfully built.\n";
    }
    return "(no such outcome)\n";
}

std::string standard_error(const std::vector<release_outcome>& outcomes, outcome otherwise)
{
    std::string text;
    for (const release& r : releases) {
        const auto named =
            std::ranges::find_if(outcomes, [&](const release_outcome& o) { return &o.of == &r; });
        text += message(r, named == outcomes.end() ? otherwise : named->ended);
    }
    return text;
}

std::string standard_error_of_every_release(outcome ended)
{
    return standard_error({}, ended);
}

std::string release_count_note(std::string_view shown)
{
    std::size_t count = 0;
    // Whatever the line ends: Windows' text streams end them with CR LF.
    for (const std::string_view end : {" no conversion possible.", " successfully built."}) {
        for (std::size_t at = shown.find(end); at != std::string_view::npos; at = shown.find(end, at + 1)) {
            ++count;
        }
    }
    if (count == releases.size()) {
        return "";
    }
    std::string note = std::to_string(count);
    note += " messages for the " + std::to_string(releases.size());
    note += " releases that tests/releases.h lists: the program and that list differ";
    return note;
}
