// Drives the conversion with rows of the tests' own, for failures the real rows cannot reach.
#include "tape_fixtures.h"
#include "tape_release.h"

#include <array>

namespace {

// Any offset will do; this one is a real release's.
constexpr std::uint32_t payload_offset = releases[0].payload_offset;

tape_release test_row(std::uint32_t tape_size, std::uint32_t payload_length, const char* image_name)
{
    return {
        .tape_name = "test.tap",
        .tape_size = tape_size,
        .payload_offset = payload_offset,
        .payload_length = payload_length,
        .image_name = image_name,
        .msg_tape_unopened = "tape unopened\n",
        .msg_wrong_length = "wrong length\n",
        .msg_image_unopened = "image unopened\n",
        .msg_short_read = "short read\n",
        .msg_write_failed = "write failed\n",
        .msg_built = "built\n",
    };
}

// The one message a conversion writes, as standard error's text stream delivers it.
std::string converted(const tape_release& release)
{
    std::array<std::byte, payload_buffer_size> payload_buffer;
    ::testing::internal::CaptureStderr();
    convert_release(release, std::span(&release, 1), payload_buffer);
    return ::testing::internal::GetCapturedStderr();
}

using convert_release_test = scratch_folder_test;

// The payload is read whole before its image is touched: an image of an earlier run is kept as it
// was, and none is made where there was none.
TEST_F(convert_release_test, payload_running_past_the_tape_end_is_a_short_read_keeping_the_image)
{
    const bytes tape = random_bytes(payload_offset + 100, 1);
    const bytes earlier_image = random_bytes(500, 2);
    write_file("test.tap", tape);
    EXPECT_EQ(converted(test_row(payload_offset + 100, 101, "test.bin")), "short read\n");
    EXPECT_TRUE(folder_holds(folder, {{"test.tap", tape}}));
    write_file("test.bin", earlier_image);
    EXPECT_EQ(converted(test_row(payload_offset + 100, 101, "test.bin")), "short read\n");
    EXPECT_TRUE(folder_holds(folder, {{"test.tap", tape}, {"test.bin", earlier_image}}));
}

TEST_F(convert_release_test, payload_up_to_the_tape_end_is_built)
{
    const bytes tape = random_bytes(payload_offset + 100, 1);
    write_file("test.tap", tape);
    EXPECT_EQ(converted(test_row(payload_offset + 100, 100, "test.bin")), "built\n");
    EXPECT_TRUE(
        folder_holds(folder, {{"test.tap", tape}, {"test.bin", payload_of(tape, payload_offset, 100)}}));
}

// However small the payload, a device that refuses it gives the write error, whether the write
// itself or the close that flushes a buffered stream reports the failure.
TEST_F(convert_release_test, small_payload_refused_by_the_device_is_a_write_error)
{
    if (!host_has_character_device("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // Made through the host, whose device the Windows build cannot name itself.
    make_folder(folder,
                {{"test.tap", random_bytes(payload_offset + 11, 1)}, {"full", symbolic_link{"/dev/full"}}});
    EXPECT_EQ(converted(test_row(payload_offset + 11, 10, "full")), "write failed\n");
}

} // namespace
