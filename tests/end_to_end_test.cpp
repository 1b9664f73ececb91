// Runs the built program in a fresh folder, as a user does, and checks everything it leaves behind.
#include "tape_fixtures.h"

#include <algorithm>
#include <array>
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

constexpr std::size_t v10_tape_size = 45066;
constexpr std::size_t v12_tape_size = 47178;
constexpr std::size_t v10_payload_length = 37888;
constexpr std::size_t v12_payload_length = 40000;
// A size that is no release's tape image's, and longer than any payload: an earlier payload image
// of it shows whether a run replaced it or appended to it.
constexpr std::size_t no_tape_size = std::max(v10_tape_size, v12_tape_size) + 1;
static_assert(no_tape_size > std::max(v10_payload_length, v12_payload_length));

const std::string v10_tape_unopened = "Can't open 'KESTAL.TAP' (V 1.0) for read; no conversion possible.\n";
const std::string v12_tape_unopened = "Can't open 'KESTAL12.TAP' (V 1.2) for read; no conversion possible.\n";
const std::string v10_wrong_length = "KESTAL.TAP has wrong length; no conversion possible.\n";
const std::string v12_wrong_length = "KESTAL12.TAP has wrong length; no conversion possible.\n";
const std::string v10_image_unopened = "Can't open 'KES_V10.bin' for write; no conversion possible.\n";
const std::string v12_image_unopened = "Can't open 'KES_V12.bin' for write; no conversion possible.\n";
const std::string v10_short_read = "Read length error in 'KESTAL.TAP'; no conversion possible.\n";
const std::string v12_short_read = "Read length error in 'KESTAL12.TAP'; no conversion possible.\n";
const std::string v10_write_failed = "Write error in 'KES_V10.bin'; no conversion possible.\n";
const std::string v12_write_failed = "Write error in 'KES_V12.bin'; no conversion possible.\n";
const std::string v10_built = "\nKES_V10.bin successfully built.\n";
const std::string v12_built = "\nKES_V12.bin successfully built.\n";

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
    static const fs::path program = fs::absolute(KESTAL_CONVERT_PATH).make_preferred();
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
        command += quoted(fs::path(word)) + ' ';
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
        // On POSIX and Windows alike, std::system gives 0 exactly when the program exited with 0.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error, text_stream_bytes(expected_error));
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

// Both folders' entries; where both hold a name, `first`'s entry stands.
folder_contents joined(folder_contents first, const folder_contents& second)
{
    first.insert(second.begin(), second.end());
    return first;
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

std::vector<conversion_case> conversion_cases()
{
    const bytes v10_code = random_bytes(v10_payload_length, 10);
    const bytes v12_code = random_bytes(v12_payload_length, 12);
    const bytes v10_structured = structured_tape(v10_code);
    const bytes v12_structured = structured_tape(v12_code);
    const bytes v10_random = random_bytes(v10_tape_size, 100);
    const bytes v12_random = random_bytes(v12_tape_size, 120);
    const folder_contents both_tapes{{"KESTAL.TAP", v10_random}, {"KESTAL12.TAP", v12_random}};
    const folder_contents v10_built_image{{"KES_V10.bin", payload_of(v10_random, v10_payload_length)}};
    const folder_contents v12_built_image{{"KES_V12.bin", payload_of(v12_random, v12_payload_length)}};
    const folder_contents both_built = joined(v10_built_image, v12_built_image);
    // Both tape images, and the payload image `image_name` a link to one of them. That image is never
    // opened for writing, which would empty the tape image before its payload is read; the other
    // release builds `other_built`.
    const auto refused_link = [&](std::string name, const char* image_name, const folder_entry& link,
                                  const folder_contents& other_built, std::string standard_error) {
        const folder_contents before = joined(both_tapes, {{image_name, link}});
        return conversion_case{std::move(name), before, joined(before, other_built),
                               std::move(standard_error)};
    };
    // Payload images an earlier run left, larger than a payload, so that appending would show.
    const folder_contents old_images{{"KES_V10.bin", random_bytes(no_tape_size, 7)},
                                     {"KES_V12.bin", random_bytes(no_tape_size, 8)}};

    // Bytes that text-mode streams would translate or stop at.
    bytes line_end_tape(v10_tape_size);
    for (std::size_t i = 0; i < line_end_tape.size(); ++i) {
        static constexpr unsigned char awkward[] = {'\r', '\n', 0x1A, 0x00, '\n', '\r', 0xFF, 0x1A, 0x1A};
        line_end_tape[i] = awkward[i % sizeof awkward];
    }

    const auto resized = [](bytes tape, std::size_t size) {
        tape.resize(size, 0x55);
        return tape;
    };
    // Tape images of the wrong size, which the program must leave as they are.
    const folder_contents v10_short_v12_long{{"KESTAL.TAP", resized(v10_random, v10_tape_size - 1)},
                                             {"KESTAL12.TAP", resized(v12_random, v12_tape_size + 1)}};
    const folder_contents v10_long_v12_short{{"KESTAL.TAP", resized(v10_random, v10_tape_size + 1)},
                                             {"KESTAL12.TAP", resized(v12_random, v12_tape_size - 1)}};
    const folder_contents empty_tapes{{"KESTAL.TAP", bytes{}}, {"KESTAL12.TAP", bytes{}}};
    const folder_contents swapped_tapes{{"KESTAL.TAP", v12_random}, {"KESTAL12.TAP", v10_random}};
    const folder_contents v10_wrong_size{{"KESTAL.TAP", resized(v10_random, 1000)},
                                         {"KESTAL12.TAP", v12_random}};
    const folder_contents v12_wrong_size{{"KESTAL.TAP", v10_random},
                                         {"KESTAL12.TAP", resized(v12_random, 1000)}};

    // The V 1.2 tape image a link that leads nowhere: it names no tape image, so V 1.0's image of an
    // earlier run is rebuilt.
    const auto v12_tape_leading_nowhere = [&](std::string name, const std::string& target) {
        const folder_contents v12_tape{{"KESTAL12.TAP", symbolic_link{target}}};
        folder_contents after = joined(
            {{"KESTAL.TAP", v10_random}, {"KES_V12.bin", old_images.at("KES_V12.bin")}}, v10_built_image);
#ifndef _WIN32
        // Wine lists no link that leads nowhere.
        after.insert(v12_tape.begin(), v12_tape.end());
#endif
        return conversion_case{std::move(name),
                               joined(joined(v12_tape, old_images), {{"KESTAL.TAP", v10_random}}), after,
                               v10_built + v12_tape_unopened};
    };
    const bytes short_tape = resized(v12_random, 1000);
    const auto v12_link_to_short = [&](const folder_entry& link) {
        return folder_contents{{"KESTAL.TAP", v10_random},
                               {"short.tap", short_tape},
                               {"KESTAL12.TAP", link},
                               {"KES_V10.bin", hard_link{"short.tap"}}};
    };

    const symbolic_link zero_device{"/dev/zero"};
#ifdef _WIN32
    // Windows opens no folder as a file.
    const std::string v12_folder_tape = v12_tape_unopened;
#else
    const std::string v12_folder_tape = v12_wrong_length;
#endif

    std::vector<conversion_case> cases{
        {"no_tape_images", {}, {}, v10_tape_unopened + v12_tape_unopened},
        {"well_formed_tapes_give_their_code_blocks",
         {{"KESTAL.TAP", v10_structured}, {"KESTAL12.TAP", v12_structured}},
         {{"KESTAL.TAP", v10_structured},
          {"KESTAL12.TAP", v12_structured},
          {"KES_V10.bin", v10_code},
          {"KES_V12.bin", v12_code}},
         v10_built + v12_built},
        {"any_content_of_the_right_size_is_converted", both_tapes, joined(both_tapes, both_built),
         v10_built + v12_built},
        {"old_payload_images_are_replaced_whole", joined(both_tapes, old_images),
         joined(both_tapes, both_built), v10_built + v12_built},
        {"arguments_are_ignored",
         both_tapes,
         joined(both_tapes, both_built),
         v10_built + v12_built,
         {"--help", "-o", "out.bin", "KESTAL12.TAP", ""}},
        {"only_v12_tape",
         {{"KESTAL12.TAP", v12_random}},
         {{"KESTAL12.TAP", v12_random}, {"KES_V12.bin", payload_of(v12_random, v12_payload_length)}},
         v10_tape_unopened + v12_built},
        {"only_v10_tape",
         {{"KESTAL.TAP", v10_random}},
         {{"KESTAL.TAP", v10_random}, {"KES_V10.bin", payload_of(v10_random, v10_payload_length)}},
         v10_built + v12_tape_unopened},
        {"one_byte_short_of_v10_one_byte_over_v12_keeps_old_images", joined(v10_short_v12_long, old_images),
         joined(v10_short_v12_long, old_images), v10_wrong_length + v12_wrong_length},
        {"one_byte_over_v10_one_byte_short_of_v12", v10_long_v12_short, v10_long_v12_short,
         v10_wrong_length + v12_wrong_length},
        {"empty_tapes", empty_tapes, empty_tapes, v10_wrong_length + v12_wrong_length},
        {"each_tape_has_the_other_release_size", swapped_tapes, swapped_tapes,
         v10_wrong_length + v12_wrong_length},
        {"wrong_v10_size_does_not_stop_v12", v10_wrong_size,
         joined(v10_wrong_size, {{"KES_V12.bin", payload_of(v12_random, v12_payload_length)}}),
         v10_wrong_length + v12_built},
        {"v10_image_name_taken_by_a_directory", joined(both_tapes, {{"KES_V10.bin", directory}}),
         joined(both_tapes,
                {{"KES_V10.bin", directory}, {"KES_V12.bin", payload_of(v12_random, v12_payload_length)}}),
         v10_image_unopened + v12_built},
        {"v12_image_name_taken_by_a_directory", joined(both_tapes, {{"KES_V12.bin", directory}}),
         joined(both_tapes,
                {{"KES_V12.bin", directory}, {"KES_V10.bin", payload_of(v10_random, v10_payload_length)}}),
         v10_built + v12_image_unopened},
        refused_link("v10_image_hard_linked_to_its_tape", "KES_V10.bin", hard_link{"KESTAL.TAP"},
                     v12_built_image, v10_image_unopened + v12_built),
        refused_link("v12_image_hard_linked_to_the_v10_tape", "KES_V12.bin", hard_link{"KESTAL.TAP"},
                     v10_built_image, v10_built + v12_image_unopened),
        {"images_of_an_earlier_run_are_rebuilt", joined(both_tapes, both_built),
         joined(both_tapes, both_built), v10_built + v12_built},
        // No payload image is as long as a tape image: such a file is a tape image, and is kept.
        {"tape_images_saved_under_the_image_names_are_kept",
         joined(both_tapes, {{"KES_V10.bin", v12_random}, {"KES_V12.bin", v10_random}}),
         joined(both_tapes, {{"KES_V10.bin", v12_random}, {"KES_V12.bin", v10_random}}),
         v10_image_unopened + v12_image_unopened},
        {"v10_image_hard_linked_to_a_v12_tape_of_another_size",
         joined(v12_wrong_size, {{"KES_V10.bin", hard_link{"KESTAL12.TAP"}}}),
         joined(v12_wrong_size, {{"KES_V10.bin", hard_link{"KESTAL12.TAP"}}}),
         v10_image_unopened + v12_wrong_length},
        v12_tape_leading_nowhere("v12_tape_a_link_loop", "KESTAL12.TAP"),
        v12_tape_leading_nowhere("v12_tape_a_path_through_a_file", "KESTAL.TAP/KESTAL12.TAP"),
        v12_tape_leading_nowhere("v12_tape_a_link_into_a_missing_folder", "missing/KESTAL12.TAP"),
        // The question about the other tape follows links, as opening it does.
        {"v12_tape_a_link_to_a_wrong_sized_file_the_v10_image_is",
         v12_link_to_short(symbolic_link{"short.tap"}),
         v12_link_to_short(seen_link(symbolic_link{"short.tap"}, short_tape)),
         v10_image_unopened + v12_wrong_length},
        // A tape image that is missing says nothing about the V 1.0 image: it is rebuilt.
        {"v12_tape_missing_rebuilds_the_v10_image", joined({{"KESTAL.TAP", v10_random}}, old_images),
         joined({{"KESTAL.TAP", v10_random}, {"KES_V12.bin", old_images.at("KES_V12.bin")}}, v10_built_image),
         v10_built + v12_tape_unopened},
        // A folder is no tape image: asking about it tells so, and the V 1.0 image is rebuilt.
        {"v12_tape_a_folder_rebuilds_the_v10_image",
         joined({{"KESTAL.TAP", v10_random}, {"KESTAL12.TAP", directory}}, old_images),
         joined({{"KESTAL.TAP", v10_random},
                 {"KESTAL12.TAP", directory},
                 {"KES_V12.bin", old_images.at("KES_V12.bin")}},
                v10_built_image),
         v10_built + v12_folder_tape},
        // A device of endless bytes has no size, whatever a read of it would give.
        {"v10_tape_a_link_to_a_device_has_wrong_length",
         {{"KESTAL.TAP", zero_device}, {"KESTAL12.TAP", v12_random}},
         joined({{"KESTAL.TAP", seen_link(zero_device, character_device{})}, {"KESTAL12.TAP", v12_random}},
                v12_built_image),
         v10_wrong_length + v12_built},
        {"line_end_and_end_of_file_bytes_stay_exact",
         {{"KESTAL.TAP", line_end_tape}},
         {{"KESTAL.TAP", line_end_tape}, {"KES_V10.bin", payload_of(line_end_tape, v10_payload_length)}},
         v10_built + v12_tape_unopened},
    };
#ifdef _WIN32
    // Windows finds a file in any letter case, and a file it replaces keeps its own name.
    const folder_contents lower_case_tape{{"kestal.tap", v10_random}};
    cases.push_back({"names_in_any_letter_case_on_windows",
                     joined(lower_case_tape, {{"kes_v10.bin", bytes{1, 2}}}),
                     joined(lower_case_tape, {{"kes_v10.bin", payload_of(v10_random, v10_payload_length)}}),
                     v10_built + v12_tape_unopened});
    // Windows has no file-size limit of its own; the runner sets one through wine.
    constexpr std::size_t limit = 10240;
    cases.push_back({"file_size_limit_below_a_payload_gives_write_errors",
                     both_tapes,
                     joined(both_tapes, {{"KES_V10.bin", payload_of(v10_random, limit)},
                                         {"KES_V12.bin", payload_of(v12_random, limit)}}),
                     v10_write_failed + v12_write_failed,
                     {},
                     limit});
#else
    // The Windows build's tests cannot make symbolic links or named pipes.
    const std::vector<conversion_case> native_cases{
        // Wine cannot tell a name too long from a failure of the system.
        v12_tape_leading_nowhere("v12_tape_a_name_too_long", std::string(300, 'K')),
        refused_link("v10_image_a_symbolic_link_to_its_tape", "KES_V10.bin", symbolic_link{"KESTAL.TAP"},
                     v12_built_image, v10_image_unopened + v12_built),
        refused_link("v10_image_a_symbolic_link_to_the_v12_tape", "KES_V10.bin",
                     symbolic_link{"KESTAL12.TAP"}, v12_built_image, v10_image_unopened + v12_built),
        {"v12_tape_a_symbolic_link_to_its_image",
         {{"KESTAL.TAP", v10_random},
          {"KESTAL12.TAP", symbolic_link{"KES_V12.bin"}},
          {"KES_V12.bin", v12_random}},
         {{"KESTAL.TAP", v10_random},
          {"KESTAL12.TAP", symbolic_link{"KES_V12.bin"}},
          {"KES_V12.bin", v12_random},
          {"KES_V10.bin", payload_of(v10_random, v10_payload_length)}},
         v10_built + v12_image_unopened},
        // Opening a named pipe that nobody writes to would wait forever.
        {"named_pipe_tape_has_wrong_length",
         {{"KESTAL.TAP", named_pipe{}}, {"KESTAL12.TAP", v12_random}},
         {{"KESTAL.TAP", named_pipe{}},
          {"KESTAL12.TAP", v12_random},
          {"KES_V12.bin", payload_of(v12_random, v12_payload_length)}},
         v10_wrong_length + v12_built},
    };
    cases.insert(cases.end(), native_cases.begin(), native_cases.end());
#endif
    return cases;
}

// The test's folder is a second view of the folder beside it (see view_backing_folder): one file has
// an identity in each, so only its size tells a tape image reached through a link.
std::vector<conversion_case> second_view_cases()
{
    const bytes v10_random = random_bytes(v10_tape_size, 100);
    const bytes v12_random = random_bytes(v12_tape_size, 120);
    const folder_contents both_tapes{{"KESTAL.TAP", v10_random}, {"KESTAL12.TAP", v12_random}};
    const symbolic_link v10_tape_beneath{"../backing/KESTAL.TAP"};
    return {
        {"v10_image_a_link_to_its_tape_beneath_the_view",
         joined(both_tapes, {{"KES_V10.bin", v10_tape_beneath}}),
         joined(both_tapes, {{"KES_V10.bin", seen_link(v10_tape_beneath, v10_random)},
                             {"KES_V12.bin", payload_of(v12_random, v12_payload_length)}}),
         v10_image_unopened + v12_built},
        {"v12_image_a_link_to_the_v10_tape_beneath_the_view",
         joined(both_tapes, {{"KES_V12.bin", v10_tape_beneath}}),
         joined(both_tapes, {{"KES_V12.bin", seen_link(v10_tape_beneath, v10_random)},
                             {"KES_V10.bin", payload_of(v10_random, v10_payload_length)}}),
         v10_built + v12_image_unopened},
    };
}

// Storage that refuses what the program asks of it: a network drive that takes written data and
// refuses it when it is to be stored or the file closed, one that cannot empty a file or answer a
// question about a file by name.
std::vector<conversion_case> failing_view_cases()
{
    const bytes v10_random = random_bytes(v10_tape_size, 100);
    const bytes v12_random = random_bytes(v12_tape_size, 120);
    const folder_contents both_tapes{{"KESTAL.TAP", v10_random}, {"KESTAL12.TAP", v12_random}};
    const folder_contents with_both_built =
        joined(both_tapes, {{"KES_V10.bin", payload_of(v10_random, v10_payload_length)},
                            {"KES_V12.bin", payload_of(v12_random, v12_payload_length)}});
    const folder_contents with_old_images =
        joined(both_tapes, {{"KES_V10.bin", random_bytes(no_tape_size, 7)},
                            {"KES_V12.bin", random_bytes(no_tape_size, 8)}});
    const folder_contents saved_tapes =
        joined(both_tapes, {{"KES_V10.bin", v12_random}, {"KES_V12.bin", v10_random}});
    // mirror_fs.py's `option` once for each of `values`.
    const auto each = [](const std::string& option, const std::vector<std::string>& values) {
        std::vector<std::string> options;
        for (const std::string& value : values) {
            options.insert(options.end(), {option, value});
        }
        return options;
    };
    // `operation` fails on both payload images.
    const auto on_both_images = [&](const std::string& operation) {
        return each("--fail", {operation + ":KES_V10.bin", operation + ":KES_V12.bin"});
    };
    const std::vector<std::string> store_and_close =
        each("--fail", {"fsync:KES_V10.bin", "flush:KES_V10.bin", "fsync:KES_V12.bin", "flush:KES_V12.bin"});
    const std::vector<std::string> emptying_refused_then_unanswered =
        each("--fail", {"truncate:KES_V10.bin", "getattr_once_truncated:KES_V10.bin", "truncate:KES_V12.bin",
                        "getattr_once_truncated:KES_V12.bin"});
    const std::string both_write_failed = v10_write_failed + v12_write_failed;
#ifdef _WIN32
    // Windows asks about a file by opening it: with the V 1.0 tape unanswerable once open, V 1.2
    // cannot tell whether its image is that tape, and keeps it.
    const folder_contents v12_beside_unanswered_tape{};
    const std::string v12_beside_unanswered_tape_message = v12_image_unopened;
#else
    const folder_contents v12_beside_unanswered_tape{
        {"KES_V12.bin", payload_of(v12_random, v12_payload_length)}};
    const std::string v12_beside_unanswered_tape_message = v12_built;
#endif
    // The storage holds what was written; only its refusal tells that the payload may be lost.
    std::vector<conversion_case> cases{
        // Refused as it is written, while the store and the close succeed: the emptied images stay
        // empty.
        {.name = "storage_refusing_the_write_alone_gives_write_errors",
         .before = both_tapes,
         .after = joined(both_tapes, {{"KES_V10.bin", bytes{}}, {"KES_V12.bin", bytes{}}}),
         .standard_error = both_write_failed,
         .view_options = on_both_images("write")},
        {.name = "storage_refusing_the_store_and_the_close_gives_write_errors",
         .before = both_tapes,
         .after = with_both_built,
         .standard_error = both_write_failed,
         .view_options = store_and_close},
        // Written data that is never stored is lost: only a store makes an image whole.
        {.name = "storage_keeping_only_what_was_stored_holds_whole_images",
         .before = with_old_images,
         .after = with_both_built,
         .standard_error = v10_built + v12_built,
         .view_options = {"--keep-only-stored"}},
        {.name = "images_that_cannot_be_emptied_are_kept",
         .before = with_old_images,
         .after = with_old_images,
         .standard_error = v10_image_unopened + v12_image_unopened,
         .view_options = on_both_images("truncate")},
        // Storage that empties a file and then says it could not (smbnetfs does): the file holds
        // nothing any more, so it is built, run after run.
        {.name = "images_emptied_though_the_emptying_was_refused_are_rebuilt_each_run",
         .before = with_old_images,
         .after = with_both_built,
         .standard_error = v10_built + v12_built,
         .view_options = each("--fail-after", {"truncate:KES_V10.bin", "truncate:KES_V12.bin"}),
         .runs = 3},
        // Refused, and then nothing tells whether the file was emptied.
        {.name = "images_unanswered_after_a_refused_emptying_are_kept",
         .before = with_old_images,
         .after = with_old_images,
         .standard_error = v10_image_unopened + v12_image_unopened,
         .view_options = emptying_refused_then_unanswered},
        // The whole payload is read before its image is touched: a tape image that fails part-way
        // (a failing card, a copy cut short behind a right size) keeps an earlier image as it was,
        // and creates none where there was none.
        {.name = "tapes_unreadable_part_way_keep_the_earlier_images",
         .before = with_old_images,
         .after = with_old_images,
         .standard_error = v10_short_read + v12_short_read,
         .view_options = each("--unreadable-from", {"KESTAL.TAP:20000", "KESTAL12.TAP:47000"})},
        {.name = "v12_tape_unreadable_part_way_creates_no_image",
         .before = both_tapes,
         .after = joined(both_tapes, {{"KES_V10.bin", payload_of(v10_random, v10_payload_length)}}),
         .standard_error = v10_built + v12_short_read,
         .view_options = each("--unreadable-from", {"KESTAL12.TAP:47000"})},
        // Nothing tells whether the V 1.0 image is the V 1.2 tape image.
        {.name = "v12_tape_unanswered_keeps_the_v10_image",
         .before = with_old_images,
         .after = with_old_images,
         .standard_error = v10_image_unopened + v12_tape_unopened,
         .view_options = {"--fail", "getattr:KESTAL12.TAP"}},
        // An empty file holds nothing to lose, whatever the other tape image is.
        {.name = "empty_v10_image_is_rebuilt_though_the_v12_tape_is_unanswered",
         .before = joined(both_tapes, {{"KES_V10.bin", bytes{}}}),
         .after = joined(both_tapes, {{"KES_V10.bin", payload_of(v10_random, v10_payload_length)}}),
         .standard_error = v10_built + v12_tape_unopened,
         .view_options = {"--fail", "getattr:KESTAL12.TAP"}},
        // Found and opened, then unanswerable: nothing tells what the file is.
        {.name = "tapes_saved_under_the_image_names_unanswered_once_open_are_kept",
         .before = saved_tapes,
         .after = saved_tapes,
         .standard_error = v10_image_unopened + v12_image_unopened,
         .view_options = on_both_images("getattr_while_open")},
        {.name = "v10_tape_unanswered_once_open_is_unreadable",
         .before = with_old_images,
         .after = joined(v12_beside_unanswered_tape, with_old_images),
         .standard_error = v10_tape_unopened + v12_beside_unanswered_tape_message,
         .view_options = {"--fail", "getattr_while_open:KESTAL.TAP"}},
    };
    // A regular file has no excuse for a refused store: whatever the error, the payload may be lost.
    // A full disk and a quota are the common late refusals; EROFS is ext4's once an error has made
    // it read-only, the data dropped.
    for (const std::string error : {"EIO", "ENOSPC", "EDQUOT", "EROFS", "EINVAL"}) {
        cases.push_back(
            {.name = "storage_refusing_the_store_with_" + error + "_gives_write_errors",
             .before = both_tapes,
             .after = with_both_built,
             .standard_error = both_write_failed,
             .view_options = each("--fail", {"fsync:KES_V10.bin:" + error, "fsync:KES_V12.bin:" + error})});
    }
#ifndef _WIN32
    // Closing a handle on Windows reports no deferred failure; the store does.
    cases.push_back({.name = "storage_refusing_the_close_gives_write_errors",
                     .before = both_tapes,
                     .after = with_both_built,
                     .standard_error = both_write_failed,
                     .view_options = on_both_images("flush")});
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
    const bytes v10 = random_bytes(v10_tape_size, 3);
    const bytes v12 = random_bytes(v12_tape_size, 4);
    const folder_contents expected{{"KESTAL.TAP", v10},
                                   {"KESTAL12.TAP", v12},
                                   {"KES_V10.bin", payload_of(v10, v10_payload_length)},
                                   {"KES_V12.bin", payload_of(v12, v12_payload_length)}};
    make_folder(folder, {{"KESTAL.TAP", v10}, {"KESTAL12.TAP", v12}});
    for (int run = 0; run < 2; ++run) {
        expect_run(v10_built + v12_built);
        EXPECT_TRUE(folder_holds(folder, expected));
    }
}

// A tape image past 2 GiB has a size that a 32-bit off_t cannot hold, and one past 4 GiB a size that
// agrees with a release's size in its low 32 bits: each must still have the wrong length.
TEST_F(end_to_end, tapes_past_2_and_4_gib_have_the_wrong_length)
{
    for (const std::uintmax_t gib : {2U, 4U}) {
        SCOPED_TRACE(std::to_string(gib) + " GiB");
        write_file(folder / "KESTAL.TAP", {});
        std::error_code error;
        fs::resize_file(folder / "KESTAL.TAP", (gib << 30) + v10_tape_size, error);
        if (error) {
            GTEST_SKIP() << "cannot make a sparse file past " << gib << " GiB here: " << error.message();
        }
        expect_run(v10_wrong_length + v12_tape_unopened);
        EXPECT_FALSE(fs::exists(folder / "KES_V10.bin"));
    }
}

// Two files of one size are told apart by their identity: an image of an earlier run that happens
// to be as long as the wrong-sized V 1.2 tape image is no tape image, and is rebuilt. (Where every
// file has one identity, as in the one-identity view, it is kept instead.)
TEST_F(end_to_end, earlier_image_as_long_as_the_wrong_sized_v12_tape_is_rebuilt)
{
    const bytes v10 = random_bytes(v10_tape_size, 5);
    const bytes v12_short = random_bytes(1000, 6);
    const folder_contents tapes{{"KESTAL.TAP", v10}, {"KESTAL12.TAP", v12_short}};
    make_folder(folder, joined(tapes, {{"KES_V10.bin", random_bytes(1000, 7)}}));
    expect_run(v10_built + v12_wrong_length);
    EXPECT_TRUE(folder_holds(folder, joined(tapes, {{"KES_V10.bin", payload_of(v10, v10_payload_length)}})));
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
    const bytes v10 = random_bytes(v10_tape_size, 5);
    const bytes v12_short = random_bytes(1000, 6);
    write_file(base / "other_backing" / "KESTAL12.TAP", v12_short);
    const symbolic_link v12_elsewhere{"../other_view/KESTAL12.TAP"};
    const bytes old_image = random_bytes(1000, 7);
    make_folder(stored, {{"KESTAL.TAP", v10}, {"KESTAL12.TAP", v12_elsewhere}, {"KES_V10.bin", old_image}});
#ifdef _WIN32
    // Wine gives every folder of its drive Z: one volume serial number: to it the two are one file,
    // and the image is kept.
    expect_run(v10_image_unopened + v12_wrong_length);
    const bytes& v10_image = old_image;
#else
    expect_run(v10_built + v12_wrong_length);
    const bytes& v10_image = payload_of(v10, v10_payload_length);
#endif
    EXPECT_TRUE(folder_holds(stored, {{"KESTAL.TAP", v10},
                                      {"KESTAL12.TAP", seen_link(v12_elsewhere, v12_short)},
                                      {"KES_V10.bin", v10_image}}));
}

// A payload image that cannot take the payload must not be announced as built.
TEST_F(end_to_end, full_disk_gives_write_error_and_spares_the_other_release)
{
    const bytes v10 = random_bytes(v10_tape_size, 5);
    const bytes v12 = random_bytes(v12_tape_size, 6);
    if (!host_has_character_device("/dev/full")) {
        GTEST_SKIP() << "no /dev/full to link to here";
    }
    const folder_contents tapes{{"KESTAL.TAP", v10}, {"KESTAL12.TAP", v12}};
    const symbolic_link full_device{"/dev/full"};
    make_folder(folder, joined(tapes, {{"KES_V10.bin", full_device}}));
    expect_run(v10_write_failed + v12_built);
    EXPECT_TRUE(
        folder_holds(folder, joined(tapes, {{"KES_V10.bin", seen_link(full_device, character_device{})},
                                            {"KES_V12.bin", payload_of(v12, v12_payload_length)}})));

    // Wine's calls do not remove a link to a device: the host does.
    ASSERT_EQ(run_host_program({"rm", host_path(folder / "KES_V10.bin"), host_path(folder / "KES_V12.bin")}),
              0);
    make_folder(folder, {{"KES_V12.bin", full_device}});
    expect_run(v10_built + v12_write_failed);
    EXPECT_TRUE(
        folder_holds(folder, joined(tapes, {{"KES_V10.bin", payload_of(v10, v10_payload_length)},
                                            {"KES_V12.bin", seen_link(full_device, character_device{})}})));
}

// A payload image that is a named pipe is written like a file: its reader receives the payload
// exactly. A pipe has nothing to store; on Windows, asking it to would wait for the reader.
TEST_F(end_to_end, named_pipe_image_gives_its_reader_the_payload)
{
    const bytes v10 = random_bytes(v10_tape_size, 5);
    make_folder(folder, {{"KESTAL.TAP", v10}, {"KES_V10.bin", named_pipe{}}});
    // Bounded, so that a program that never opens the pipe fails the test instead of holding it up.
    std::thread reader([&] {
        EXPECT_EQ(run_host_program({"/bin/sh", "-c", "exec timeout 30 cat \"$1\" >\"$2\"", "sh",
                                    host_path(folder / "KES_V10.bin"), host_path(base / "received")}),
                  0);
    });
    expect_run(v10_built + v12_tape_unopened);
    reader.join();
    EXPECT_EQ(read_file(base / "received"), payload_of(v10, v10_payload_length));
    EXPECT_EQ(read_file(folder / "KESTAL.TAP"), v10);
}

#ifdef _WIN32
// A file-size limit between the two payloads' lengths ends wine itself during V 1.2's write, since a
// Windows program cannot ignore SIGXFSZ: V 1.0's message must have left already, its image whole.
TEST_F(end_to_end, a_process_ended_during_v12_keeps_the_v10_message)
{
    constexpr std::size_t limit = 75 * 512;
    static_assert(v10_payload_length <= limit && limit < v12_payload_length);
    const bytes v10 = random_bytes(v10_tape_size, 5);
    const bytes v12 = random_bytes(v12_tape_size, 6);
    make_folder(folder, {{"KESTAL.TAP", v10}, {"KESTAL12.TAP", v12}});
    const int status =
        run_with_file_size_limit(limit, false, program_path(), base / "stdout", base / "stderr");
    if (status == -1) {
        GTEST_SKIP() << "not wine: Windows has no file-size limit";
    }
    EXPECT_NE(status, 0) << "wine was not ended";
    EXPECT_EQ(read_file(base / "stdout"), bytes{});
    const bytes error = read_file(base / "stderr");
    EXPECT_EQ(std::string(error.begin(), error.end()), text_stream_bytes(v10_built));
    EXPECT_TRUE(folder_holds(folder, {{"KESTAL.TAP", v10},
                                      {"KESTAL12.TAP", v12},
                                      {"KES_V10.bin", payload_of(v10, v10_payload_length)},
                                      {"KES_V12.bin", payload_of(v12, limit)}}));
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
TEST_F(end_to_end, standard_error_without_a_reader_still_builds_both_images)
{
    const bytes v10 = random_bytes(v10_tape_size, 5);
    const bytes v12 = random_bytes(v12_tape_size, 6);
    make_folder(folder, {{"KESTAL.TAP", v10}, {"KESTAL12.TAP", v12}});
    std::array<int, 2> pipe_ends{};
    ASSERT_EQ(pipe(pipe_ends.data()), 0);
    close(pipe_ends[0]);
    EXPECT_TRUE(exited_with_0(run_with_default_signals(pipe_ends[1], base / "stdout", RLIM_INFINITY)));
    close(pipe_ends[1]);
    EXPECT_EQ(read_file(base / "stdout"), bytes{});
    EXPECT_TRUE(folder_holds(folder, {{"KESTAL.TAP", v10},
                                      {"KESTAL12.TAP", v12},
                                      {"KES_V10.bin", payload_of(v10, v10_payload_length)},
                                      {"KES_V12.bin", payload_of(v12, v12_payload_length)}}));
}

// A file-size limit (`ulimit -f`) below a payload refuses the write like a full disk does.
TEST_F(end_to_end, file_size_limit_below_a_payload_gives_write_errors)
{
    constexpr std::size_t limit = 10000;
    const bytes v10 = random_bytes(v10_tape_size, 5);
    const bytes v12 = random_bytes(v12_tape_size, 6);
    make_folder(folder, {{"KESTAL.TAP", v10}, {"KESTAL12.TAP", v12}});
    const int error_fd = open((base / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(error_fd, 0);
    EXPECT_TRUE(exited_with_0(run_with_default_signals(error_fd, base / "stdout", limit)));
    close(error_fd);
    EXPECT_EQ(read_file(base / "stdout"), bytes{});
    const bytes error = read_file(base / "stderr");
    EXPECT_EQ(std::string(error.begin(), error.end()), v10_write_failed + v12_write_failed);
    // The system takes a write up to the limit and refuses the rest.
    EXPECT_TRUE(folder_holds(folder, {{"KESTAL.TAP", v10},
                                      {"KESTAL12.TAP", v12},
                                      {"KES_V10.bin", payload_of(v10, limit)},
                                      {"KES_V12.bin", payload_of(v12, limit)}}));
}
#endif

// The programs the tests run are given the tests' own home and temporary folder, in the build
// folder, and under wine the tests' own prefix: never the user's.
TEST(test_run, home_temporary_folder_and_wine_prefix_lie_in_the_build_folder)
{
    const std::string home = std::string(KESTAL_CONVERT_TESTS_HOME) + "/";
#ifdef _WIN32
    // Wine gives a Windows program no Unix home: drive C:, with the Windows user's home and
    // temporary folder, lies in wine's prefix.
    const std::string drive_c = host_path("C:\\");
    EXPECT_TRUE(drive_c.starts_with(home)) << "drive C: is " << drive_c;
#else
    for (const char* name : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_TRUE((std::string(value) + "/").starts_with(home)) << name << " is " << value;
    }
#endif
}

} // namespace
