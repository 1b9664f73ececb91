// Runs the built program in a fresh folder, as a user does, and checks everything it leaves behind.
#include "tape_fixtures.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using enum outcome;

// A size that is no release's tape image's, and longer than any payload: an earlier payload image
// of it shows whether a run replaced it or appended to it.
constexpr std::size_t no_tape_size = std::ranges::max(releases, {}, &release::tape_size).tape_size + 1;
static_assert(std::ranges::all_of(releases,
                                  [](const release& r) { return r.payload_length < no_tape_size; }));

std::size_t index_of(const release& r)
{
    return static_cast<std::size_t>(&r - releases.data());
}

// A seed of each release's own for the bytes of one kind of its files, the kind's seeds from `first`
// on: 100 for tape images, 150 for codes, 200 for earlier payload images.
std::uint8_t seed_of(const release& r, unsigned first)
{
    return static_cast<std::uint8_t>(first + index_of(r));
}

// A tape image of the right size for `r`, of random bytes of its own.
bytes random_tape(const release& r)
{
    return random_bytes(r.tape_size, seed_of(r, 100));
}

// Both folders' entries; where both hold a name, `first`'s entry stands.
folder_contents joined(folder_contents first, const folder_contents& second)
{
    first.insert(second.begin(), second.end());
    return first;
}

// For each release, what `entry` gives it, under the name `name` gives it.
template <typename name_of, typename entry_of> folder_contents for_every_release(name_of name, entry_of entry)
{
    folder_contents contents;
    for (const release& r : releases) {
        contents.emplace(name(r), entry(r));
    }
    return contents;
}

const char* tape_name(const release& r)
{
    return r.tape_name;
}

const char* image_name(const release& r)
{
    return r.image_name;
}

// The next release in the list, after the last the first: one that has another tape size.
const release& next_release(const release& r)
{
    return releases.at((index_of(r) + 1) % releases.size());
}

// Every release's tape image as random_tape gives it.
folder_contents every_tape()
{
    return for_every_release(tape_name, random_tape);
}

// The random tape images of `of` alone.
folder_contents tapes_of(std::initializer_list<std::reference_wrapper<const release>> of)
{
    folder_contents contents;
    for (const release& r : of) {
        contents.emplace(r.tape_name, random_tape(r));
    }
    return contents;
}

// The payload image of each release whose tape image `folder` holds at the right size.
folder_contents images_built_from(const folder_contents& folder)
{
    folder_contents images;
    for (const release& r : releases) {
        const auto tape = folder.find(r.tape_name);
        if (tape != folder.end()) {
            const bytes& tape_bytes = std::get<bytes>(tape->second);
            if (tape_bytes.size() == r.tape_size) {
                images.emplace(r.image_name, payload_of(tape_bytes, r));
            }
        }
    }
    return images;
}

// A payload image of an earlier run for `r`, larger than a payload, so that appending would show.
bytes old_image(const release& r)
{
    return random_bytes(no_tape_size, seed_of(r, 200));
}

folder_contents every_old_image()
{
    return for_every_release(image_name, old_image);
}

// mirror_fs.py's options for a view in which every file has one identity, as on some network
// drives, with an inode number that needs more than 32 bits, as XFS, many NFS servers and overlayfs
// give: a 32-bit build must answer it as a 64-bit one does.
const std::vector<std::string> one_identity{"--inode", std::to_string((std::uint64_t{1} << 32) + 7)};

struct run_result {
    int status;
    std::string standard_output;
    std::string standard_error;
};

std::string quoted(const fs::path& path)
{
    return '"' + path.string() + '"';
}

// The words that start the program before its path: a Linux cross build's emulator, or none.
const std::vector<std::string> program_launcher{KESTAL_CONVERT_LAUNCHER};

const fs::path& program_path()
{
    // Made absolute once, from the folder the tests start in, so that it names the same file from
    // any folder and on any drive.
    static const fs::path program = fs::absolute(utf8_path(KESTAL_CONVERT_PATH)).make_preferred();
    return program;
}

#ifdef _WIN32
// Runs the program from a POSIX shell that caps every file it writes at `file_size_limit` bytes, as
// `ulimit -f` does: Windows has no such limit, so only wine, through its own calls into the host
// system, can set one. Windows programs know nothing of SIGXFSZ, whose default action ends wine
// itself; where the shell ignores it, the program's write fails instead. Returns the exit status
// of wine, or -1 where this is not wine.
int run_with_file_size_limit(std::size_t file_size_limit, bool ignore_file_size_signal,
                             const fs::path& program, const fs::path& output_file, const fs::path& error_file)
{
    // The shell counts the limit in blocks of 512 bytes.
    return run_host_program(
        {"/bin/sh", "-c",
         std::string("cd \"$1\" && ") + (ignore_file_size_signal ? "trap '' XFSZ && " : "") + "ulimit -f " +
             std::to_string(file_size_limit / 512) + " && exec wine \"$2\" >\"$3\" 2>\"$4\"",
         "sh", host_path(fs::current_path()), host_path(program), host_path(output_file),
         host_path(error_file)});
}
#endif

// Runs the program in the current folder, its output streams captured to files in `capture_folder`,
// every file it writes capped at `file_size_limit` bytes unless that is 0.
run_result run_program(const fs::path& capture_folder, const std::vector<std::string>& arguments,
                       std::size_t file_size_limit)
{
    const fs::path& program = program_path();
    const fs::path output_file = capture_folder / "stdout";
    const fs::path error_file = capture_folder / "stderr";
    std::string command;
    for (const std::string& word : program_launcher) {
        command += quoted(utf8_path(word)) + ' ';
    }
    command += quoted(program);
    for (const std::string& argument : arguments) {
        command += " \"" + argument + '"';
    }
    command += " >" + quoted(output_file) + " 2>" + quoted(error_file);
#ifdef _WIN32
    // cmd.exe drops the outermost pair of quotes of the command it is given.
    command = '"' + command + '"';
    const int status = file_size_limit == 0 ? std::system(command.c_str())
                                            : run_with_file_size_limit(file_size_limit, true, program,
                                                                       output_file, error_file);
#else
    // A program that waits forever fails its test instead of holding up the others; `timeout`
    // then exits with 124.
    EXPECT_EQ(file_size_limit, 0U) << "the native tests set file-size limits themselves";
    const int status = std::system(("timeout 30 " + command).c_str());
#endif
    const bytes output = read_file(output_file);
    const bytes error = read_file(error_file);
    return {status, std::string(output.begin(), output.end()), std::string(error.begin(), error.end())};
}

class end_to_end : public scratch_folder_test {
protected:
    // Runs the program and checks that it exits with 0, keeps standard output empty and writes
    // exactly `expected_error` (with the platform's line ends) to standard error.
    void expect_run(std::string_view expected_error, const std::vector<std::string>& arguments = {},
                    std::size_t file_size_limit = 0)
    {
        const run_result result = run_program(base, arguments, file_size_limit);
        // What a view that ended made of the run is no message of the program's.
        ASSERT_TRUE(views_serving());
        // On POSIX and Windows alike, std::system gives 0 exactly when the program exited with 0.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error, text_stream_bytes(expected_error))
            << release_count_note(result.standard_error);
    }

    void SetUp() override
    {
        scratch_folder_test::SetUp();
        stored = folder;
    }

    void TearDown() override
    {
        // A folder in use cannot be unmounted.
        fs::current_path(base);
        for (const fs::path& mount_point : mounted_views) {
            EXPECT_EQ(
                run_host_program({MIRROR_FS_PYTHON, MIRROR_FS_SCRIPT, "--unmount", host_path(mount_point)}),
                0)
                << mount_point;
        }
        scratch_folder_test::TearDown();
    }

    // Shows the folder `backing` at `mount_point` through mirror_fs.py, taking `options`. Skips the
    // test where FUSE cannot mount here, unless KESTAL_CONVERT_TESTS_NEED_FUSE is set.
    void mount_view(const fs::path& backing, const fs::path& mount_point,
                    const std::vector<std::string>& options)
    {
        fs::create_directories(backing);
        fs::create_directories(mount_point);
        const fs::path errors = base / "mount_errors";
        std::vector<std::string> words{"/bin/sh",
                                       "-c",
                                       "errors=$1; shift; exec \"$@\" 2>\"$errors\"",
                                       "sh",
                                       host_path(errors),
                                       MIRROR_FS_PYTHON,
                                       MIRROR_FS_SCRIPT};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), {host_path(backing), host_path(mount_point)});
        if (run_host_program(words) != 0) {
            const bytes why = fs::exists(errors) ? read_file(errors) : bytes{};
            const std::string reason =
                "no FUSE file system can be mounted here: " + std::string(why.begin(), why.end());
            if (std::getenv("KESTAL_CONVERT_TESTS_NEED_FUSE") != nullptr) {
                FAIL() << reason;
            }
            GTEST_SKIP() << reason;
        }
        mounted_views.push_back(mount_point);
    }

    // Whether every view this test mounted still serves: one whose process ended (killed for lack
    // of memory, or by anyone) answers nothing.
    ::testing::AssertionResult views_serving() const
    {
        for (const fs::path& mount_point : mounted_views) {
            std::error_code error;
            static_cast<void>(fs::status(mount_point, error));
            if (error) {
                return ::testing::AssertionFailure()
                       << "the view at " << mount_point << " has ended (" << error.message()
                       << "): its process was killed, for lack of memory or by someone, so the "
                          "run tells nothing of the program";
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Makes the test's folder a FUSE view of the folder `backing` beside it, as mirror_fs.py shows
    // it with `options`. The files are then stored in `backing`.
    void view_backing_folder(const std::vector<std::string>& options)
    {
        const fs::path backing = base / "backing";
        mount_view(backing, folder, options);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        stored = backing;
        // The folder entered before the mount is the one beneath it.
        fs::current_path(folder);
    }

    // Where the files of the test's folder are stored: made before a run and checked after it
    // there, beneath any view, whose failures are the program's alone.
    fs::path stored;

private:
    std::vector<fs::path> mounted_views;
};

struct conversion_case {
    std::string name;
    folder_contents before;
    folder_contents after;
    std::string standard_error;
    std::vector<std::string> arguments = {};
    std::size_t file_size_limit = 0; // bytes a file may grow to, or 0 for no limit
    // How the failing view's storage misbehaves: mirror_fs.py's options.
    std::vector<std::string> view_options = {};
    // Runs one after another, each giving `standard_error` and leaving `after`.
    int runs = 1;
};

void PrintTo(const conversion_case& c, std::ostream* out)
{
    *out << c.name;
}

// A symbolic link as a listing of the folder shows it: wine shows a link as the file it leads to.
folder_entry seen_link(const symbolic_link& link, const folder_entry& target)
{
#ifdef _WIN32
    static_cast<void>(link);
    return target;
#else
    static_cast<void>(target);
    return link;
#endif
}

// Every release's tape image, and the payload image of `r` the entry `image`, which is never opened
// for writing (a link to a tape image, say: writing would empty it before its payload is read). Every
// other release builds its image.
conversion_case refused_image(std::string name, const release& r, const folder_entry& image,
                              const folder_entry& seen_image)
{
    const folder_contents tapes = every_tape();
    folder_contents others_built = images_built_from(tapes);
    others_built.erase(r.image_name);
    return {std::move(name), joined(tapes, {{r.image_name, image}}),
            joined(joined(tapes, {{r.image_name, seen_image}}), others_built),
            standard_error({{r, image_unopened}}, built)};
}

conversion_case refused_image(std::string name, const release& r, const folder_entry& image)
{
    return refused_image(std::move(name), r, image, image);
}

bytes resized(bytes tape, std::size_t size)
{
    tape.resize(size, 0x55);
    return tape;
}

std::vector<conversion_case> conversion_cases()
{
    const folder_contents all_tapes = every_tape();
    const folder_contents all_built = images_built_from(all_tapes);
    const folder_contents old_images = every_old_image();
    const std::string all_built_message = standard_error_of_every_release(built);
    const bytes v10_random = random_tape(v10);
    const bytes v12_random = random_tape(v12);
    const folder_contents v10_built_image{{v10.image_name, payload_of(v10_random, v10)}};
    // Each release's tape image well formed, its code block's data the payload.
    const folder_contents structured_tapes =
        for_every_release(tape_name, [](const release& r) { return structured_tape(r, seed_of(r, 150)); });

    // Bytes that text-mode streams would translate or stop at.
    bytes line_end_tape(v10.tape_size);
    for (std::size_t i = 0; i < line_end_tape.size(); ++i) {
        static constexpr unsigned char awkward[] = {'\r', '\n', 0x1A, 0x00, '\n', '\r', 0xFF, 0x1A, 0x1A};
        line_end_tape[i] = awkward[i % sizeof awkward];
    }

    // Every tape image one byte short of its size or one byte over it, in turns, the first short
    // where `first_short`; the program must leave them as they are.
    const auto a_byte_off = [](bool first_short) {
        return for_every_release(tape_name, [&](const release& r) {
            const bool is_short = (index_of(r) % 2 == 0) == first_short;
            return resized(random_tape(r), is_short ? r.tape_size - 1 : r.tape_size + 1);
        });
    };
    const folder_contents empty_tapes = for_every_release(tape_name, [](const release&) { return bytes{}; });
    const folder_contents tapes_of_the_next_size =
        for_every_release(tape_name, [](const release& r) { return random_tape(next_release(r)); });
    const folder_contents v10_wrong_size{{v10.tape_name, resized(v10_random, 1000)},
                                         {v12.tape_name, v12_random}};
    const folder_contents v12_wrong_size{{v10.tape_name, v10_random},
                                         {v12.tape_name, resized(v12_random, 1000)}};
    const folder_contents v10_and_v12_old_images{{v10.image_name, old_image(v10)},
                                                 {v12.image_name, old_image(v12)}};

    // The V 1.2 tape image a link that leads nowhere: it names no tape image, so V 1.0's image of an
    // earlier run is rebuilt.
    const auto v12_tape_leading_nowhere = [&](std::string name, const std::string& target) {
        const folder_contents v12_tape{{v12.tape_name, symbolic_link{target}}};
        const folder_contents v10_tape{{v10.tape_name, v10_random}};
        folder_contents after = joined(joined(v10_built_image, v10_tape), v10_and_v12_old_images);
#ifndef _WIN32
        // Wine lists no link that leads nowhere.
        after.insert(v12_tape.begin(), v12_tape.end());
#endif
        return conversion_case{std::move(name), joined(joined(v12_tape, v10_tape), v10_and_v12_old_images),
                               after, standard_error({{v10, built}})};
    };
    const bytes short_tape = resized(v12_random, 1000);
    const auto v12_link_to_short = [&](const folder_entry& link) {
        return folder_contents{{v10.tape_name, v10_random},
                               {"short.tap", short_tape},
                               {v12.tape_name, link},
                               {v10.image_name, hard_link{"short.tap"}}};
    };

    const symbolic_link zero_device{"/dev/zero"};
#ifdef _WIN32
    // Windows opens no folder as a file.
    const outcome v12_folder_tape = tape_unopened;
#else
    const outcome v12_folder_tape = wrong_length;
#endif

    std::vector<conversion_case> cases{
        {"no_tape_images", {}, {}, standard_error({})},
        {"well_formed_tapes_give_their_code_blocks", structured_tapes,
         joined(structured_tapes, images_built_from(structured_tapes)), all_built_message},
        {"any_content_of_the_right_size_is_converted", all_tapes, joined(all_tapes, all_built),
         all_built_message},
        {"old_payload_images_are_replaced_whole", joined(all_tapes, old_images), joined(all_tapes, all_built),
         all_built_message},
        {"arguments_are_ignored",
         all_tapes,
         joined(all_tapes, all_built),
         all_built_message,
         {"--help", "-o", "out.bin", v12.tape_name, ""}},
        {"tapes_a_byte_short_or_over_keep_old_images", joined(a_byte_off(true), old_images),
         joined(a_byte_off(true), old_images), standard_error_of_every_release(wrong_length)},
        {"tapes_a_byte_over_or_short", a_byte_off(false), a_byte_off(false),
         standard_error_of_every_release(wrong_length)},
        {"empty_tapes", empty_tapes, empty_tapes, standard_error_of_every_release(wrong_length)},
        {"each_tape_has_the_next_release_size", tapes_of_the_next_size, tapes_of_the_next_size,
         standard_error_of_every_release(wrong_length)},
        {"wrong_v10_size_does_not_stop_v12", v10_wrong_size,
         joined(v10_wrong_size, {{v12.image_name, payload_of(v12_random, v12)}}),
         standard_error({{v10, wrong_length}, {v12, built}})},
        refused_image("v10_image_hard_linked_to_its_tape", v10, hard_link{v10.tape_name}),
        refused_image("v12_image_hard_linked_to_the_v10_tape", v12, hard_link{v10.tape_name}),
        {"images_of_an_earlier_run_are_rebuilt", joined(all_tapes, all_built), joined(all_tapes, all_built),
         all_built_message},
        // No payload image is as long as a tape image: such a file is a tape image, and is kept.
        {"tape_images_saved_under_the_image_names_are_kept",
         joined(all_tapes,
                for_every_release(image_name, [](const release& r) { return random_tape(next_release(r)); })),
         joined(all_tapes,
                for_every_release(image_name, [](const release& r) { return random_tape(next_release(r)); })),
         standard_error_of_every_release(image_unopened)},
        {"v10_image_hard_linked_to_a_v12_tape_of_another_size",
         joined(v12_wrong_size, {{v10.image_name, hard_link{v12.tape_name}}}),
         joined(v12_wrong_size, {{v10.image_name, hard_link{v12.tape_name}}}),
         standard_error({{v10, image_unopened}, {v12, wrong_length}})},
        v12_tape_leading_nowhere("v12_tape_a_link_loop", v12.tape_name),
        v12_tape_leading_nowhere("v12_tape_a_path_through_a_file",
                                 std::string(v10.tape_name) + "/" + v12.tape_name),
        v12_tape_leading_nowhere("v12_tape_a_link_into_a_missing_folder",
                                 std::string("missing/") + v12.tape_name),
        // The question about the other tape follows links, as opening it does.
        {"v12_tape_a_link_to_a_wrong_sized_file_the_v10_image_is",
         v12_link_to_short(symbolic_link{"short.tap"}),
         v12_link_to_short(seen_link(symbolic_link{"short.tap"}, short_tape)),
         standard_error({{v10, image_unopened}, {v12, wrong_length}})},
        // A tape image that is missing says nothing about the V 1.0 image: it is rebuilt.
        {"v12_tape_missing_rebuilds_the_v10_image",
         joined({{v10.tape_name, v10_random}}, v10_and_v12_old_images),
         joined(joined(v10_built_image, {{v10.tape_name, v10_random}}), v10_and_v12_old_images),
         standard_error({{v10, built}})},
        // A folder is no tape image: asking about it tells so, and the V 1.0 image is rebuilt.
        {"v12_tape_a_folder_rebuilds_the_v10_image",
         joined({{v10.tape_name, v10_random}, {v12.tape_name, directory}}, v10_and_v12_old_images),
         joined(joined(v10_built_image, {{v10.tape_name, v10_random}, {v12.tape_name, directory}}),
                v10_and_v12_old_images),
         standard_error({{v10, built}, {v12, v12_folder_tape}})},
        // A device of endless bytes has no size, whatever a read of it would give.
        {"v10_tape_a_link_to_a_device_has_wrong_length",
         {{v10.tape_name, zero_device}, {v12.tape_name, v12_random}},
         {{v10.tape_name, seen_link(zero_device, character_device{})},
          {v12.tape_name, v12_random},
          {v12.image_name, payload_of(v12_random, v12)}},
         standard_error({{v10, wrong_length}, {v12, built}})},
        {"line_end_and_end_of_file_bytes_stay_exact",
         {{v10.tape_name, line_end_tape}},
         {{v10.tape_name, line_end_tape}, {v10.image_name, payload_of(line_end_tape, v10)}},
         standard_error({{v10, built}})},
    };
    for (const release& r : releases) {
        const bytes tape = random_tape(r);
        cases.push_back({std::string("only_") + r.id + "_tape",
                         {{r.tape_name, tape}},
                         {{r.tape_name, tape}, {r.image_name, payload_of(tape, r)}},
                         standard_error({{r, built}})});
        cases.push_back(refused_image(std::string(r.id) + "_image_name_taken_by_a_directory", r, directory));
    }
#ifdef _WIN32
    // Windows finds a file in any letter case, and a file it replaces keeps its own name.
    const auto lower_case = [](std::string name) {
        std::ranges::transform(name, name.begin(),
                               [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        return name;
    };
    const folder_contents lower_case_tape{{lower_case(v10.tape_name), v10_random}};
    cases.push_back({"names_in_any_letter_case_on_windows",
                     joined(lower_case_tape, {{lower_case(v10.image_name), bytes{1, 2}}}),
                     joined(lower_case_tape, {{lower_case(v10.image_name), payload_of(v10_random, v10)}}),
                     standard_error({{v10, built}})});
    // Windows has no file-size limit of its own; the runner sets one through wine.
    constexpr std::size_t limit = 10240;
    static_assert(std::ranges::all_of(releases, [](const release& r) { return limit < r.payload_length; }));
    cases.push_back({"file_size_limit_below_a_payload_gives_write_errors",
                     all_tapes,
                     joined(all_tapes, for_every_release(image_name,
                                                         [](const release& r) {
                                                             return payload_of(random_tape(r),
                                                                               r.payload_offset, limit);
                                                         })),
                     standard_error_of_every_release(write_failed),
                     {},
                     limit});
#else
    // The Windows build's tests cannot make symbolic links or named pipes.
    const std::vector<conversion_case> native_cases{
        // Wine cannot tell a name too long from a failure of the system.
        v12_tape_leading_nowhere("v12_tape_a_name_too_long", std::string(300, 'K')),
        refused_image("v10_image_a_symbolic_link_to_its_tape", v10, symbolic_link{v10.tape_name}),
        refused_image("v10_image_a_symbolic_link_to_the_v12_tape", v10, symbolic_link{v12.tape_name}),
        {"v12_tape_a_symbolic_link_to_its_image",
         {{v10.tape_name, v10_random},
          {v12.tape_name, symbolic_link{v12.image_name}},
          {v12.image_name, v12_random}},
         {{v10.tape_name, v10_random},
          {v12.tape_name, symbolic_link{v12.image_name}},
          {v12.image_name, v12_random},
          {v10.image_name, payload_of(v10_random, v10)}},
         standard_error({{v10, built}, {v12, image_unopened}})},
        // Opening a named pipe that nobody writes to would wait forever.
        {"named_pipe_tape_has_wrong_length",
         {{v10.tape_name, named_pipe{}}, {v12.tape_name, v12_random}},
         {{v10.tape_name, named_pipe{}},
          {v12.tape_name, v12_random},
          {v12.image_name, payload_of(v12_random, v12)}},
         standard_error({{v10, wrong_length}, {v12, built}})},
    };
    cases.insert(cases.end(), native_cases.begin(), native_cases.end());
#endif
    return cases;
}

// The test's folder is a second view of the folder beside it (see view_backing_folder): one file has
// an identity in each, so only its size tells a tape image reached through a link.
std::vector<conversion_case> second_view_cases()
{
    const symbolic_link v10_tape_beneath{std::string("../backing/") + v10.tape_name};
    const folder_entry seen_v10_tape = seen_link(v10_tape_beneath, random_tape(v10));
    return {
        refused_image("v10_image_a_link_to_its_tape_beneath_the_view", v10, v10_tape_beneath, seen_v10_tape),
        refused_image("v12_image_a_link_to_the_v10_tape_beneath_the_view", v12, v10_tape_beneath,
                      seen_v10_tape),
    };
}

// Storage that refuses what the program asks of it: a network drive that takes written data and
// refuses it when it is to be stored or the file closed, one that cannot empty a file or answer a
// question about a file by name.
std::vector<conversion_case> failing_view_cases()
{
    const folder_contents all_tapes = every_tape();
    const folder_contents with_all_built = joined(all_tapes, images_built_from(all_tapes));
    const folder_contents with_old_images = joined(all_tapes, every_old_image());
    const folder_contents saved_tapes =
        joined(all_tapes,
               for_every_release(image_name, [](const release& r) { return random_tape(next_release(r)); }));
    const bytes v10_random = random_tape(v10);
    const bytes v12_random = random_tape(v12);
    const folder_contents v10_and_v12_tapes = tapes_of({v10, v12});
    const folder_contents v10_and_v12_with_old_images =
        joined(v10_and_v12_tapes, {{v10.image_name, old_image(v10)}, {v12.image_name, old_image(v12)}});
    // mirror_fs.py's `option` once for each of `values`.
    const auto each = [](const std::string& option, const std::vector<std::string>& values) {
        std::vector<std::string> options;
        for (const std::string& value : values) {
            options.insert(options.end(), {option, value});
        }
        return options;
    };
    // mirror_fs.py's `option` once for each of `operations` on each release's file `name` gives.
    const auto for_each_release = [&](const std::string& option, const std::vector<std::string>& operations,
                                      const char* (*name)(const release&)) {
        std::vector<std::string> values;
        for (const release& r : releases) {
            for (const std::string& operation : operations) {
                values.push_back(operation + ":" + name(r));
            }
        }
        return each(option, values);
    };
    // `operation` fails on every payload image.
    const auto on_every_image = [&](const std::string& operation) {
        return for_each_release("--fail", {operation}, image_name);
    };
    const std::string all_write_failed = standard_error_of_every_release(write_failed);
    // Where a tape image's reads fail: in the middle of its payload, or in the payload's last bytes.
    const auto middle_of_payload = [](const release& r) { return r.payload_offset + r.payload_length / 2; };
    const auto end_of_payload = [](const release& r) { return r.payload_offset + r.payload_length - 177; };
    std::vector<std::string> unreadable_tapes;
    unreadable_tapes.reserve(releases.size());
    for (const release& r : releases) {
        unreadable_tapes.push_back(std::string(r.tape_name) + ":" + std::to_string(middle_of_payload(r)));
    }
#ifdef _WIN32
    // Windows asks about a file by opening it: with the V 1.0 tape unanswerable once open, V 1.2
    // cannot tell whether its image is that tape, and keeps it.
    const folder_contents v12_beside_unanswered_tape{};
    const outcome v12_beside_unanswered_tape_outcome = image_unopened;
#else
    const folder_contents v12_beside_unanswered_tape{{v12.image_name, payload_of(v12_random, v12)}};
    const outcome v12_beside_unanswered_tape_outcome = built;
#endif
    // The storage holds what was written; only its refusal tells that the payload may be lost.
    std::vector<conversion_case> cases{
        // Refused as it is written, while the store and the close succeed: the emptied images stay
        // empty.
        {.name = "storage_refusing_the_write_alone_gives_write_errors",
         .before = all_tapes,
         .after = joined(all_tapes, for_every_release(image_name, [](const release&) { return bytes{}; })),
         .standard_error = all_write_failed,
         .view_options = on_every_image("write")},
        {.name = "storage_refusing_the_store_and_the_close_gives_write_errors",
         .before = all_tapes,
         .after = with_all_built,
         .standard_error = all_write_failed,
         .view_options = for_each_release("--fail", {"fsync", "flush"}, image_name)},
        // Written data that is never stored is lost: only a store makes an image whole.
        {.name = "storage_keeping_only_what_was_stored_holds_whole_images",
         .before = with_old_images,
         .after = with_all_built,
         .standard_error = standard_error_of_every_release(built),
         .view_options = {"--keep-only-stored"}},
        {.name = "images_that_cannot_be_emptied_are_kept",
         .before = with_old_images,
         .after = with_old_images,
         .standard_error = standard_error_of_every_release(image_unopened),
         .view_options = on_every_image("truncate")},
        // Storage that empties a file and then says it could not (smbnetfs does): the file holds
        // nothing any more, so it is built, run after run.
        {.name = "images_emptied_though_the_emptying_was_refused_are_rebuilt_each_run",
         .before = with_old_images,
         .after = with_all_built,
         .standard_error = standard_error_of_every_release(built),
         .view_options = for_each_release("--fail-after", {"truncate"}, image_name),
         .runs = 3},
        // Refused, and then nothing tells whether the file was emptied.
        {.name = "images_unanswered_after_a_refused_emptying_are_kept",
         .before = with_old_images,
         .after = with_old_images,
         .standard_error = standard_error_of_every_release(image_unopened),
         .view_options = for_each_release("--fail", {"truncate", "getattr_once_truncated"}, image_name)},
        // The whole payload is read before its image is touched: a tape image that fails part-way
        // (a failing card, a copy cut short behind a right size) keeps an earlier image as it was,
        // and creates none where there was none.
        {.name = "tapes_unreadable_part_way_keep_the_earlier_images",
         .before = with_old_images,
         .after = with_old_images,
         .standard_error = standard_error_of_every_release(short_read),
         .view_options = each("--unreadable-from", unreadable_tapes)},
        {.name = "v12_tape_unreadable_part_way_creates_no_image",
         .before = v10_and_v12_tapes,
         .after = joined(v10_and_v12_tapes, {{v10.image_name, payload_of(v10_random, v10)}}),
         .standard_error = standard_error({{v10, built}, {v12, short_read}}),
         .view_options = {"--unreadable-from",
                          std::string(v12.tape_name) + ":" + std::to_string(end_of_payload(v12))}},
        // Nothing tells whether the V 1.0 image is the V 1.2 tape image.
        {.name = "v12_tape_unanswered_keeps_the_v10_image",
         .before = v10_and_v12_with_old_images,
         .after = v10_and_v12_with_old_images,
         .standard_error = standard_error({{v10, image_unopened}}),
         .view_options = {"--fail", std::string("getattr:") + v12.tape_name}},
        // An empty file holds nothing to lose, whatever the other tape image is.
        {.name = "empty_v10_image_is_rebuilt_though_the_v12_tape_is_unanswered",
         .before = joined(v10_and_v12_tapes, {{v10.image_name, bytes{}}}),
         .after = joined(v10_and_v12_tapes, {{v10.image_name, payload_of(v10_random, v10)}}),
         .standard_error = standard_error({{v10, built}}),
         .view_options = {"--fail", std::string("getattr:") + v12.tape_name}},
        // Found and opened, then unanswerable: nothing tells what the file is.
        {.name = "tapes_saved_under_the_image_names_unanswered_once_open_are_kept",
         .before = saved_tapes,
         .after = saved_tapes,
         .standard_error = standard_error_of_every_release(image_unopened),
         .view_options = on_every_image("getattr_while_open")},
        {.name = "v10_tape_unanswered_once_open_is_unreadable",
         .before = v10_and_v12_with_old_images,
         .after = joined(v12_beside_unanswered_tape, v10_and_v12_with_old_images),
         .standard_error = standard_error({{v12, v12_beside_unanswered_tape_outcome}}),
         .view_options = {"--fail", std::string("getattr_while_open:") + v10.tape_name}},
    };
    // A regular file has no excuse for a refused store: whatever the error, the payload may be lost.
    // A full disk and a quota are the common late refusals; EROFS is ext4's once an error has made
    // it read-only, the data dropped.
    for (const std::string error : {"EIO", "ENOSPC", "EDQUOT", "EROFS", "EINVAL"}) {
        std::vector<std::string> refused_stores;
        refused_stores.reserve(releases.size());
        for (const release& r : releases) {
            refused_stores.push_back(std::string("fsync:") + r.image_name + ":" + error);
        }
        cases.push_back({.name = "storage_refusing_the_store_with_" + error + "_gives_write_errors",
                         .before = all_tapes,
                         .after = with_all_built,
                         .standard_error = all_write_failed,
                         .view_options = each("--fail", refused_stores)});
    }
#ifndef _WIN32
    // Closing a handle on Windows reports no deferred failure; the store does.
    cases.push_back({.name = "storage_refusing_the_close_gives_write_errors",
                     .before = all_tapes,
                     .after = with_all_built,
                     .standard_error = all_write_failed,
                     .view_options = on_every_image("flush")});
#endif
    return cases;
}

// Where a test's folder lies: on the local disk, or in a FUSE view of the folder beside it, in which
// every file reports one inode number, as on some network drives, or in which files have identities
// of their own, as through a second mount, or in which the case's failures fail.
enum class place { local_disk, one_identity_view, second_view, failing_view };

void PrintTo(place where, std::ostream* out)
{
    static constexpr std::array<std::string_view, 4> names{"local disk", "one-identity view", "second view",
                                                           "failing view"};
    *out << names.at(static_cast<std::size_t>(where));
}

class conversion : public end_to_end,
                   public ::testing::WithParamInterface<std::tuple<place, conversion_case>> {
protected:
    void SetUp() override
    {
        end_to_end::SetUp();
        const place where = std::get<place>(GetParam());
        if (where == place::one_identity_view) {
            view_backing_folder(one_identity);
        } else if (where != place::local_disk) {
            view_backing_folder(std::get<conversion_case>(GetParam()).view_options);
        }
    }
};

TEST_P(conversion, run)
{
    const conversion_case& c = std::get<conversion_case>(GetParam());
    make_folder(stored, c.before);
    for (int run = 1; run <= c.runs; ++run) {
        expect_run(c.standard_error, c.arguments, c.file_size_limit);
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_TRUE(folder_holds(stored, c.after)) << "after run " << run;
    }
}

std::string case_name(const ::testing::TestParamInfo<conversion::ParamType>& info)
{
    return std::get<conversion_case>(info.param).name;
}

// Every case of `cases`, run in a folder at `where`.
auto at(place where, const std::vector<conversion_case>& cases)
{
    return ::testing::Combine(::testing::Values(where), ::testing::ValuesIn(cases));
}

INSTANTIATE_TEST_SUITE_P(folder, conversion, at(place::local_disk, conversion_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(one_identity_view, conversion, at(place::one_identity_view, conversion_cases()),
                         case_name);
INSTANTIATE_TEST_SUITE_P(second_view, conversion, at(place::second_view, second_view_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(failing_view, conversion, at(place::failing_view, failing_view_cases()), case_name);

TEST_F(end_to_end, running_again_gives_the_same_images_and_messages)
{
    const folder_contents tapes = every_tape();
    make_folder(folder, tapes);
    for (int run = 0; run < 2; ++run) {
        expect_run(standard_error_of_every_release(built));
        EXPECT_TRUE(folder_holds(folder, joined(tapes, images_built_from(tapes))));
    }
}

// The payload is moved in one read request and one write request, and nothing of the tape image is
// read beyond it: a view that passes every request on as the program made it tells them. (Wine
// reads the first bytes of each file it opens, before any payload.)
TEST_F(end_to_end, each_payload_moves_in_one_read_request_and_one_write_request)
{
    const fs::path requests = base / "requests";
    view_backing_folder({"--count-requests", host_path(requests)});
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    make_folder(stored, every_tape());
    expect_run(standard_error_of_every_release(built));
    std::string expected;
    for (const release& r : releases) {
        expected += std::string("read ") + r.tape_name + " " + std::to_string(r.payload_offset) + " " +
                    std::to_string(r.payload_length) + "\nwrite " + r.image_name + " 0 " +
                    std::to_string(r.payload_length) + "\n";
    }
    const bytes told = read_file(requests);
    const std::string all_requests(told.begin(), told.end());
    std::string payload_requests;
    for (std::size_t start = 0, end = 0; start < all_requests.size(); start = end + 1) {
        end = std::min(all_requests.find('\n', start), all_requests.size());
        const std::string line = all_requests.substr(start, end - start);
        // OPERATION NAME OFFSET SIZE, the name holding no space.
        const std::size_t after_operation = line.find(' ');
        const std::size_t after_name = line.find(' ', after_operation + 1);
        const std::size_t after_offset = line.find(' ', after_name + 1);
        ASSERT_NE(after_offset, std::string::npos) << line;
        const std::string_view operation(line.data(), after_operation);
        const std::string_view name(line.data() + after_operation + 1, after_name - after_operation - 1);
        std::size_t offset = 0;
        std::size_t size = 0;
        ASSERT_EQ(std::from_chars(line.data() + after_name + 1, line.data() + after_offset, offset).ec,
                  std::errc{})
            << line;
        ASSERT_EQ(std::from_chars(line.data() + after_offset + 1, line.data() + line.size(), size).ec,
                  std::errc{})
            << line;
        const auto tape = std::ranges::find_if(
            releases, [&](const release& r) { return std::string_view(r.tape_name) == name; });
        if (operation == "write" || (tape != releases.end() && offset + size > tape->payload_offset)) {
            payload_requests += line + "\n";
        }
    }
    EXPECT_EQ(payload_requests, expected);
}

// A view that ends while the program runs fails the test as such, never as a message of the
// program's.
TEST_F(end_to_end, a_view_that_ends_during_a_run_is_named_as_the_cause)
{
    view_backing_folder({"--die-at", std::string("write:") + v10.image_name});
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    make_folder(stored, every_tape());
    static_cast<void>(run_program(base, {}, 0));
    const ::testing::AssertionResult serving = views_serving();
    EXPECT_FALSE(serving);
    EXPECT_NE(std::string(serving.message()).find("has ended"), std::string::npos) << serving.message();
}

// A tape image past 2 GiB has a size that a 32-bit off_t cannot hold, and one past 4 GiB a size that
// agrees with a release's size in its low 32 bits: each must still have the wrong length.
TEST_F(end_to_end, tapes_past_2_and_4_gib_have_the_wrong_length)
{
    for (const std::uintmax_t gib : {2U, 4U}) {
        SCOPED_TRACE(std::to_string(gib) + " GiB");
        write_file(folder / v10.tape_name, {});
        std::error_code error;
        fs::resize_file(folder / v10.tape_name, (gib << 30) + v10.tape_size, error);
        if (error) {
            GTEST_SKIP() << "cannot make a sparse file past " << gib << " GiB here: " << error.message();
        }
        expect_run(standard_error({{v10, wrong_length}}));
        EXPECT_FALSE(fs::exists(folder / v10.image_name));
    }
}

// Two files of one size are told apart by their identity: an image of an earlier run that happens
// to be as long as the wrong-sized V 1.2 tape image is no tape image, and is rebuilt. (Where every
// file has one identity, as in the one-identity view, it is kept instead.)
TEST_F(end_to_end, earlier_image_as_long_as_the_wrong_sized_v12_tape_is_rebuilt)
{
    const bytes v10_tape = random_tape(v10);
    const bytes v12_short = random_bytes(1000, 6);
    const folder_contents tapes{{v10.tape_name, v10_tape}, {v12.tape_name, v12_short}};
    make_folder(folder, joined(tapes, {{v10.image_name, random_bytes(1000, 7)}}));
    expect_run(standard_error({{v10, built}, {v12, wrong_length}}));
    EXPECT_TRUE(folder_holds(folder, joined(tapes, {{v10.image_name, payload_of(v10_tape, v10)}})));
}

// On two mounts that each give every file one identity, two files have the same file index: only
// the volume tells them apart. The V 1.2 tape image, a link into the other mount, has the very size
// of the V 1.0 image of an earlier run, which is still no tape image, and is rebuilt.
TEST_F(end_to_end, a_file_on_another_one_identity_mount_is_told_apart_by_its_volume)
{
    view_backing_folder(one_identity);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    mount_view(base / "other_backing", base / "other_view", one_identity);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const bytes v10_tape = random_tape(v10);
    const bytes v12_short = random_bytes(1000, 6);
    write_file(base / "other_backing" / v12.tape_name, v12_short);
    const symbolic_link v12_elsewhere{std::string("../other_view/") + v12.tape_name};
    const bytes earlier_image = random_bytes(1000, 7);
    make_folder(stored,
                {{v10.tape_name, v10_tape}, {v12.tape_name, v12_elsewhere}, {v10.image_name, earlier_image}});
#ifdef _WIN32
    // Wine gives every folder of its drive Z: one volume serial number: to it the two are one file,
    // and the image is kept.
    expect_run(standard_error({{v10, image_unopened}, {v12, wrong_length}}));
    const bytes& v10_image = earlier_image;
#else
    expect_run(standard_error({{v10, built}, {v12, wrong_length}}));
    const bytes& v10_image = payload_of(v10_tape, v10);
#endif
    EXPECT_TRUE(folder_holds(stored, {{v10.tape_name, v10_tape},
                                      {v12.tape_name, seen_link(v12_elsewhere, v12_short)},
                                      {v10.image_name, v10_image}}));
}

// A payload image that cannot take the payload must not be announced as built.
TEST_F(end_to_end, full_disk_gives_write_error_and_spares_the_other_release)
{
    if (!host_has_character_device("/dev/full")) {
        GTEST_SKIP() << "no /dev/full to link to here";
    }
    const folder_contents tapes = tapes_of({v10, v12});
    const folder_contents images = images_built_from(tapes);
    const symbolic_link full_device{"/dev/full"};
    make_folder(folder, joined(tapes, {{v10.image_name, full_device}}));
    expect_run(standard_error({{v10, write_failed}, {v12, built}}));
    EXPECT_TRUE(folder_holds(
        folder,
        joined(joined(tapes, {{v10.image_name, seen_link(full_device, character_device{})}}), images)));

    // Wine's calls do not remove a link to a device: the host does.
    ASSERT_EQ(
        run_host_program({"rm", host_path(folder / v10.image_name), host_path(folder / v12.image_name)}), 0);
    make_folder(folder, {{v12.image_name, full_device}});
    expect_run(standard_error({{v10, built}, {v12, write_failed}}));
    EXPECT_TRUE(folder_holds(
        folder,
        joined(joined(tapes, {{v12.image_name, seen_link(full_device, character_device{})}}), images)));
}

// A payload image that is a named pipe is written like a file: its reader receives the payload
// exactly. A pipe has nothing to store; on Windows, asking it to would wait for the reader.
TEST_F(end_to_end, named_pipe_image_gives_its_reader_the_payload)
{
    const bytes v10_tape = random_tape(v10);
    make_folder(folder, {{v10.tape_name, v10_tape}, {v10.image_name, named_pipe{}}});
    // Bounded, so that a program that never opens the pipe fails the test instead of holding it up.
    std::thread reader([&] {
        EXPECT_EQ(run_host_program({"/bin/sh", "-c", "exec timeout 30 cat \"$1\" >\"$2\"", "sh",
                                    host_path(folder / v10.image_name), host_path(base / "received")}),
                  0);
    });
    expect_run(standard_error({{v10, built}}));
    reader.join();
    EXPECT_EQ(read_file(base / "received"), payload_of(v10_tape, v10));
    EXPECT_EQ(read_file(folder / v10.tape_name), v10_tape);
}

#ifdef _WIN32
// A file-size limit between the two payloads' lengths ends wine itself during V 1.2's write, since a
// Windows program cannot ignore SIGXFSZ: V 1.0's message must have left already, its image whole.
TEST_F(end_to_end, a_process_ended_during_v12_keeps_the_v10_message)
{
    constexpr std::size_t limit = 75 * 512;
    static_assert(v10.payload_length <= limit && limit < v12.payload_length);
    const folder_contents tapes = tapes_of({v10, v12});
    make_folder(folder, tapes);
    const int status =
        run_with_file_size_limit(limit, false, program_path(), base / "stdout", base / "stderr");
    if (status == -1) {
        GTEST_SKIP() << "not wine: Windows has no file-size limit";
    }
    EXPECT_NE(status, 0) << "wine was not ended";
    EXPECT_EQ(read_file(base / "stdout"), bytes{});
    const bytes error = read_file(base / "stderr");
    EXPECT_EQ(std::string(error.begin(), error.end()), text_stream_bytes(message(v10, built)));
    EXPECT_TRUE(folder_holds(
        folder, joined(tapes, {{v10.image_name, payload_of(random_tape(v10), v10)},
                               {v12.image_name, payload_of(random_tape(v12), v12.payload_offset, limit)}})));
}
#else
// Runs the program in the current folder with standard error on `error_fd`, standard output to
// `output_file` and every file it writes capped at `file_size_limit` bytes. SIGPIPE and SIGXFSZ take
// their default action in the child, as in a shell's children, even where the test runner ignores
// them. Returns the wait status.
int run_with_default_signals(int error_fd, const fs::path& output_file, rlim_t file_size_limit)
{
    std::vector<std::string> words = program_launcher;
    words.push_back(program_path().string());
    // Made before the fork: the child only execs.
    std::vector<char*> arguments = argument_vector(words);
    const int output_fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output_fd < 0) {
        ADD_FAILURE() << "cannot open " << output_file;
        return -1;
    }
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        close(output_fd);
        return -1;
    }
    if (child == 0) {
        const rlimit limit{file_size_limit, file_size_limit};
        if (std::signal(SIGPIPE, SIG_DFL) == SIG_ERR || std::signal(SIGXFSZ, SIG_DFL) == SIG_ERR ||
            dup2(output_fd, STDOUT_FILENO) < 0 || dup2(error_fd, STDERR_FILENO) < 0 ||
            setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(126);
        }
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    close(output_fd);
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
}

::testing::AssertionResult exited_with_0(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return ::testing::AssertionSuccess();
    }
    if (WIFSIGNALED(status)) {
        return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
    }
    return ::testing::AssertionFailure() << "wait status " << status;
}

// A caller that stopped reading (`kestal_convert 2>&1 | grep -q built`) must not cut the run short.
TEST_F(end_to_end, standard_error_without_a_reader_still_builds_every_image)
{
    const folder_contents tapes = every_tape();
    make_folder(folder, tapes);
    std::array<int, 2> pipe_ends{};
    ASSERT_EQ(pipe(pipe_ends.data()), 0);
    close(pipe_ends[0]);
    EXPECT_TRUE(exited_with_0(run_with_default_signals(pipe_ends[1], base / "stdout", RLIM_INFINITY)));
    close(pipe_ends[1]);
    EXPECT_EQ(read_file(base / "stdout"), bytes{});
    EXPECT_TRUE(folder_holds(folder, joined(tapes, images_built_from(tapes))));
}

// A file-size limit (`ulimit -f`) below a payload refuses the write like a full disk does.
TEST_F(end_to_end, file_size_limit_below_a_payload_gives_write_errors)
{
    constexpr std::size_t limit = 10000;
    static_assert(std::ranges::all_of(releases, [](const release& r) { return limit < r.payload_length; }));
    const folder_contents tapes = every_tape();
    make_folder(folder, tapes);
    const int error_fd = open((base / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(error_fd, 0);
    EXPECT_TRUE(exited_with_0(run_with_default_signals(error_fd, base / "stdout", limit)));
    close(error_fd);
    EXPECT_EQ(read_file(base / "stdout"), bytes{});
    const bytes error = read_file(base / "stderr");
    const std::string shown(error.begin(), error.end());
    EXPECT_EQ(shown, standard_error_of_every_release(write_failed)) << release_count_note(shown);
    // The system takes a write up to the limit and refuses the rest.
    EXPECT_TRUE(folder_holds(folder, joined(tapes, for_every_release(image_name, [](const release& r) {
                                                return payload_of(random_tape(r), r.payload_offset, limit);
                                            }))));
}
#endif

// The programs the tests run are given the tests' own home, in the build folder, and under wine the
// tests' own prefix: never the user's. Their temporary and runtime folders lie in the home too, or
// in a world of their own in its private /tmp.
TEST(test_run, home_temporary_folder_and_wine_prefix_lie_in_the_build_folder)
{
    const std::string home = std::string(KESTAL_CONVERT_TESTS_HOME) + "/";
#ifdef _WIN32
    // Wine gives a Windows program no Unix home: drive C:, with the Windows user's home and
    // temporary folder, lies in wine's prefix.
    const std::string drive_c = host_path("C:\\");
    EXPECT_TRUE(drive_c.starts_with(home)) << "drive C: is " << drive_c;
#else
    const bool own_world = std::getenv("KESTAL_CONVERT_TESTS_OWN_WORLD") != nullptr;
    for (const char* name : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        const std::string folder = std::string(value) + "/";
        const bool private_temporary =
            own_world && folder.starts_with("/tmp/") &&
            (std::string_view(name) == "TMPDIR" || std::string_view(name) == "XDG_RUNTIME_DIR");
        EXPECT_TRUE(folder.starts_with(home) || private_temporary) << name << " is " << value;
    }
#endif
}

} // namespace
