#include "tape_fixtures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Low byte first: 6914 (0x1B02) is written as 02 1B. Higher bits are dropped without notice, so a
// caller must keep its value to 65535 or less.
void append_le16(bytes& out, std::size_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// A block: its 16-bit little-endian length, the flag byte, the data, and the XOR of flag and data.
void append_block(bytes& tape, unsigned char flag, const bytes& data)
{
    // The length counts the flag and checksum but not its own two bytes: a 17-byte header is
    // written as 19, and data can be at most 65533 bytes long.
    append_le16(tape, data.size() + 2);
    tape.push_back(flag);
    tape.insert(tape.end(), data.begin(), data.end());
    unsigned char checksum = flag;
    for (const unsigned char byte : data) {
        checksum ^= byte;
    }
    tape.push_back(checksum);
}

constexpr unsigned char header_flag = 0x00;
constexpr unsigned char data_flag = 0xFF;
constexpr unsigned char program_type = 0;
constexpr unsigned char bytes_type = 3;

// A header block followed by the data block it describes.
void append_file(bytes& tape, unsigned char type, std::string_view name, std::size_t start, const bytes& data)
{
    bytes header{type};
    std::string padded_name(name);
    // Pads a short name and would cut one longer than ten, so that the header stays at the 17
    // bytes header_block_size counts on: one for the type, ten for the name and three words of
    // two.
    padded_name.resize(10, ' ');
    header.insert(header.end(), padded_name.begin(), padded_name.end());
    append_le16(header, data.size());
    append_le16(header, start);
    // A program repeats its data length in the last word; another type gets 32768.
    append_le16(header, type == program_type ? data.size() : 32768);
    append_block(tape, header_flag, header);
    append_block(tape, data_flag, data);
}

constexpr std::size_t block_overhead = 4; // length, flag and checksum
constexpr std::size_t header_block_size = 17 + block_overhead;
constexpr std::size_t screen_size = 6912;
constexpr std::size_t screen_blocks = header_block_size + screen_size + block_overhead;
// The loader's header and its data block's overhead, the code's header, and the code data block's
// length and flag: the loader's data, and the screen where it fits, take up what they leave before
// the payload.
constexpr std::size_t blocks_before_code = header_block_size + block_overhead + header_block_size + 3;
// A block's length is 16 bits wide.
constexpr std::size_t largest_block_data = 0xFFFF - 2;

static_assert(
    std::ranges::all_of(releases,
                        [](const release& r) {
                            return r.payload_offset >= blocks_before_code &&
                                   r.tape_size - r.payload_offset <= largest_block_data + 1 &&
                                   r.payload_offset - blocks_before_code <= largest_block_data;
                        }),
    "a release's payload leaves no room before it for a loader and the code block's header, or is too "
    "long for one block: structured_tape cannot lay out a well-formed tape image of it; give its "
    "rows tapes of their own");

} // namespace

bytes random_bytes(std::size_t size, std::uint8_t seed)
{
    // The generator is made anew on each call, so no earlier call changes the result. The C++
    // standard fixes the engine's sequence but not the distribution's, so another standard library
    // may give other bytes for the same seed.
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte_values(0, 255);
    bytes result(size);
    std::ranges::generate(result, [&] { return static_cast<unsigned char>(byte_values(generator)); });
    return result;
}

bytes structured_tape(const release& r, std::uint8_t seed)
{
    std::size_t loader_size = r.payload_offset - blocks_before_code;
    const bool with_screen = loader_size >= screen_blocks;
    if (with_screen) {
        loader_size -= screen_blocks;
    }
    // The code block's data: the payload, then what lies between it and the checksum; or, where
    // the payload runs to the end, all of it but its last byte, which the checksum is.
    const std::size_t after_payload = r.tape_size - r.payload_offset - r.payload_length;
    const std::size_t code_size =
        after_payload == 0 ? r.payload_length - 1 : r.payload_length + after_payload - 1;
    bytes tape;
    append_file(tape, program_type, "loader", 10, random_bytes(loader_size, 1));
    if (with_screen) {
        append_file(tape, bytes_type, "screen", 16384, random_bytes(screen_size, 2));
    }
    append_file(tape, bytes_type, "code", 24576, random_bytes(code_size, seed));
    return tape;
}

bytes payload_of(const bytes& tape, std::size_t offset, std::size_t length)
{
    const auto first = tape.begin() + static_cast<std::ptrdiff_t>(offset);
    return bytes(first, first + static_cast<std::ptrdiff_t>(length));
}

bytes payload_of(const bytes& tape, const release& r)
{
    return payload_of(tape, r.payload_offset, r.payload_length);
}

fs::path utf8_path(std::string_view utf8)
{
    return {std::u8string(utf8.begin(), utf8.end())};
}

void write_file(const fs::path& path, const bytes& contents)
{
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    // A fatal assertion returns from this function only; the caller carries on unless it checks
    // for failures.
    ASSERT_NE(file, nullptr) << path;
    // An empty vector's data() may be null, which fwrite must not be given.
    if (!contents.empty()) {
        EXPECT_EQ(std::fwrite(contents.data(), 1, contents.size(), file), contents.size()) << path;
    }
    // Buffered bytes may be written out only on closing, so a full disk can show up here first.
    EXPECT_EQ(std::fclose(file), 0) << path;
}

bytes read_file(const fs::path& path)
{
    bytes contents;
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) {
        // ASSERT macros need a function that returns void, so the failure is recorded this way and
        // the caller gets empty contents.
        ADD_FAILURE() << "cannot open " << path;
        return contents;
    }
    unsigned char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        contents.insert(contents.end(), chunk, chunk + count);
    }
    // fread gives 0 both at the end of the file and on an error; ferror tells them apart.
    EXPECT_EQ(std::ferror(file), 0) << path;
    EXPECT_EQ(std::fclose(file), 0) << path;
    return contents;
}

void make_folder(const fs::path& root, const folder_contents& contents)
{
    // Links come last, once the files they name are there.
    for (const auto& [name, entry] : contents) {
        // The map runs in name order, so a directory "a" exists before a file named "a/b" is
        // written into it.
        if (const bytes* file = std::get_if<bytes>(&entry)) {
            write_file(root / name, *file);
        } else if (std::holds_alternative<subdirectory>(entry)) {
            fs::create_directory(root / name);
        } else if (std::holds_alternative<named_pipe>(entry)) {
#ifdef _WIN32
            // Windows has no named pipes in folders; wine shows the host's.
            ASSERT_EQ(run_host_program({"mkfifo", host_path(root / name)}), 0) << name;
#else
            ASSERT_EQ(mkfifo((root / name).c_str(), 0644), 0) << name;
#endif
        } else if (std::holds_alternative<character_device>(entry)) {
            ADD_FAILURE() << name << ": a device is made by linking to one";
        }
    }
    for (const auto& [name, entry] : contents) {
        // A hard link's target is looked up from root, while a symbolic link's is stored as given:
        // a relative one resolves from the link's own folder and may lead nowhere.
        if (const hard_link* link = std::get_if<hard_link>(&entry)) {
            fs::create_hard_link(root / link->target, root / name);
        } else if (const symbolic_link* symlink = std::get_if<symbolic_link>(&entry)) {
#ifdef _WIN32
            // Wine's own calls make no symbolic links.
            ASSERT_EQ(run_host_program({"ln", "-s", symlink->target, host_path(root / name)}), 0) << name;
#else
            fs::create_symlink(symlink->target, root / name);
#endif
        }
    }
}

namespace {

// What `path` is, read without following a link or opening a pipe.
folder_entry entry_at(const fs::path& path)
{
    // The order of the checks matters: opening a pipe to read would wait for a writer, so pipes
    // must be sorted out before read_file is reached.
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
        return symbolic_link{fs::read_symlink(path).string()};
    }
    if (fs::is_fifo(status)) {
        return named_pipe{};
    }
    if (fs::is_directory(status)) {
        return directory;
    }
#ifdef _WIN32
    // Wine shows a link to a device as a file, often one of endless bytes: the host tells.
    const bool is_device = host_has_character_device(host_path(path));
#else
    const bool is_device = fs::is_character_file(status);
#endif
    if (is_device) {
        return character_device{};
    }
    // A hard link cannot be told from the file it names, so it comes back as bytes too;
    // folder_holds allows for that.
    return read_file(path);
}

std::string_view kind_of(const folder_entry& entry)
{
    // In the order of folder_entry's alternatives, since index() picks the text. The assertion
    // below catches a changed count, but not a changed order.
    static constexpr std::array<std::string_view, 6> kinds{
        "a file", "a directory", "a hard link", "a symbolic link", "a named pipe", "a character device"};
    static_assert(kinds.size() == std::variant_size_v<folder_entry>);
    return kinds.at(entry.index());
}

} // namespace

::testing::AssertionResult folder_holds(const fs::path& root, const folder_contents& expected)
{
    folder_contents actual;
    // Lists one level only, so what a subdirectory holds is not compared, and an expected name
    // such as "a/b" counts as missing.
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        actual[entry.path().filename().string()] = entry_at(entry.path());
    }
    for (const auto& [name, entry] : expected) {
        if (!actual.contains(name)) {
            return ::testing::AssertionFailure() << name << " is missing";
        }
    }
    for (const auto& [name, entry] : actual) {
        const auto wanted_at = expected.find(name);
        if (wanted_at == expected.end()) {
            return ::testing::AssertionFailure() << name << " should not be there";
        }
        const folder_entry* wanted = &wanted_at->second;
        // A hard link is the file it names: the same file, holding what that file should hold.
        if (const hard_link* link = std::get_if<hard_link>(wanted)) {
            if (!fs::equivalent(root / name, root / link->target)) {
                return ::testing::AssertionFailure() << name << " is no longer the file " << link->target;
            }
            // The target must be listed in `expected` as a file: at() throws for an unlisted name,
            // and a target that is itself a hard link would fail the kind check below.
            wanted = &expected.at(link->target);
        }
        if (entry.index() != wanted->index()) {
            return ::testing::AssertionFailure()
                   << name << " is " << kind_of(entry) << ", not " << kind_of(*wanted);
        }
        const bytes* file = std::get_if<bytes>(&entry);
        if (file == nullptr) {
            // Directories, pipes and devices have no members and so compare equal; only a symbolic
            // link's target can differ here.
            if (entry != *wanted) {
                return ::testing::AssertionFailure() << name << " links to another name";
            }
            continue;
        }
        const bytes& wanted_file = std::get<bytes>(*wanted);
        if (file->size() != wanted_file.size()) {
            return ::testing::AssertionFailure()
                   << name << " holds " << file->size() << " bytes, not " << wanted_file.size();
        }
        // mismatch stops at the end of the shorter range, so without the size check above, 1 2
        // would pass for 1 2 3.
        const auto [differs, _] = std::ranges::mismatch(*file, wanted_file);
        if (differs != file->end()) {
            return ::testing::AssertionFailure() << name << " differs at byte " << (differs - file->begin());
        }
    }
    return ::testing::AssertionSuccess();
}

std::vector<char*> argument_vector(std::vector<std::string>& words)
{
    // One slot more than there are words stays null as the terminator. The others point into the
    // strings' own storage, so `words` must outlive the result and not be changed meanwhile.
    std::vector<char*> arguments(words.size() + 1, nullptr);
    std::ranges::transform(words, arguments.begin(), [](std::string& word) { return word.data(); });
    return arguments;
}

#ifdef _WIN32
int run_host_program(std::vector<std::string> words)
{
    // Wine's own entry point: it runs a Unix program and, asked to wait, returns its exit status.
    using spawn_function = long(__stdcall*)(char* const* arguments, int wait);
    // Looked up at run time because Windows' own ntdll.dll has no such export; the lookup then
    // gives null.
    const auto spawn =
        std::bit_cast<spawn_function>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp"));
    if (spawn == nullptr) {
        return -1;
    }
    std::vector<char*> arguments = argument_vector(words);
    return static_cast<int>(spawn(arguments.data(), 1));
}

std::string host_path(const fs::path& path)
{
    using unix_name_function = char*(__cdecl*)(const wchar_t* windows_name);
    const auto unix_name_of = std::bit_cast<unix_name_function>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    if (unix_name_of == nullptr) {
        return fs::absolute(path).string();
    }
    char* name = unix_name_of(fs::absolute(path).wstring().c_str());
    // Copied before the buffer goes back to the process heap. A path without a Unix name gives an
    // empty string.
    std::string result = name == nullptr ? std::string() : std::string(name);
    static_cast<void>(HeapFree(GetProcessHeap(), 0, name));
    return result;
}
#else
int run_host_program(std::vector<std::string> words)
{
    std::vector<char*> arguments = argument_vector(words);
    pid_t child = 0;
    // Searches PATH for the first word, so `words` must not be empty. The child inherits this
    // process's streams, environment and current folder. An error comes back as the return value,
    // not through errno.
    if (posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string host_path(const fs::path& path)
{
    return fs::absolute(path).string();
}
#endif

bool host_has_character_device(const std::string& host_name)
{
    // Status 0 means a device, also when reached through a link. Another status, or the -1 of a
    // program that could not be run, gives false.
    return run_host_program({"test", "-c", host_name}) == 0;
}

std::string text_stream_bytes(std::string_view text)
{
#ifdef _WIN32
    std::string result;
    for (const char c : text) {
        // Each LF gains a CR whatever stands before it, so "\r\n" becomes "\r\r\n", as in a text
        // stream.
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
#else
    return std::string(text);
#endif
}

namespace {
constexpr std::size_t scratch_name_letters = KESTAL_CONVERT_TESTS_SCRATCH_NAME_LETTERS;
} // namespace

void scratch_folder_test::SetUp()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name();
    std::ranges::replace(name, '/', '_');
    // Short, so that a deep checkout stays within the 260 characters of a Windows path: the name's
    // beginning tells whose folder a killed run left.
    name.resize(std::min(name.size(), scratch_name_letters));
    base = utf8_path(KESTAL_CONVERT_TESTS_SCRATCH) / (name + "_" + std::to_string(std::random_device{}()));
    folder = base / "run";
    fs::create_directories(folder);
    previous_folder = fs::current_path();
    fs::current_path(folder);
}

void scratch_folder_test::TearDown()
{
    // Leaves the folder first, since Windows does not remove a process's current directory.
    fs::current_path(previous_folder);
#ifdef _WIN32
    // Wine's calls cannot remove a symbolic link whose target is gone, and remove_all then never
    // ends: the host removes what it made.
    if (run_host_program({"rm", "-rf", host_path(base)}) == 0) {
        return;
    }
#endif
    // With an error code remove_all reports instead of throwing, so a leftover folder does not
    // fail the test.
    std::error_code ignored;
    fs::remove_all(base, ignored);
}
