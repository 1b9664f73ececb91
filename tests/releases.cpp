/*
 * Builds the standard error text a run should give, filling each outcome's wording with a
 * release's own names, and counts the messages in the text a run did give. A whole run's text
 * joins the single messages in the order of `releases`, whatever order the caller lists outcomes
 * in.
 */
#include "releases.h"

#include <algorithm>
#include <utility>

std::string message(const release& r, outcome ended)
{
    const auto found = std::ranges::find(message_wordings, ended, &message_wording::ended);
    if (found == message_wordings.end()) {
        return "(tests/releases.tsv words no such outcome)\n";
    }
    std::string text(found->wording);
    for (const auto& [placeholder, value] : {std::pair{std::string_view("{tape}"), r.tape_name},
                                             std::pair{std::string_view("{image}"), r.image_name},
                                             std::pair{std::string_view("{version}"), r.version}}) {
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at)) {
            text.replace(at, placeholder.size(), value);
            // Resumes after the inserted value, so a value holding its own placeholder cannot loop
            // forever: an 8-character name put in at 5 continues from 13.
            at += std::string_view(value).size();
        }
    }
    return text;
}

std::string standard_error(const std::vector<release_outcome>& outcomes, outcome otherwise)
{
    std::string text;
    for (const release& r : releases) {
        // Matches by address, not by content: an outcome naming a copy of a release falls back to
        // `otherwise`.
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
    // Only the number is compared, not which releases the messages name.
    if (count == releases.size()) {
        return "";
    }
    std::string note = std::to_string(count);
    note += " messages for the " + std::to_string(releases.size());
    note += " releases that tests/releases.tsv lists: the program and that list differ";
    return note;
}
