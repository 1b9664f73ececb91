// Reads the Windows program's manifest and version details as Windows and Explorer read them.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// The program's resources, loaded as data: nothing of it runs.
class win32_resources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed load is fatal, so GoogleTest skips the test body, which needs the handle.
        program = LoadLibraryExA(KESTAL_CONVERT_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(program, nullptr) << KESTAL_CONVERT_PATH;
    }

    void TearDown() override
    {
        // TearDown runs even after SetUp has failed, and then there is nothing to free.
        if (program != nullptr) {
            static_cast<void>(FreeLibrary(program));
        }
    }

    HMODULE program = nullptr;
};

TEST_F(win32_resources, manifest_runs_as_invoker_on_every_windows_since_vista)
{
    const HRSRC found = FindResourceA(program, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    ASSERT_NE(found, nullptr) << "no manifest";
    const HGLOBAL loaded = LoadResource(program, found);
    ASSERT_NE(loaded, nullptr);
    // The resource need not end in a null, so its length comes from SizeofResource. The locked
    // pointer is good only while the program stays loaded and needs no release of its own.
    const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                               SizeofResource(program, found));
    // A plain text search, not an XML parse: order, spacing and quotes must match exactly, so an
    // equivalent manifest written differently fails.
    EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"),
              std::string::npos)
        << manifest;
    // Vista, 7, 8, 8.1, and 10 and 11.
    for (const std::string_view id :
         {"e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
          "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
          "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {
        EXPECT_NE(manifest.find("<supportedOS Id=\"{" + std::string(id) + "}\"/>"), std::string::npos) << id;
    }
}

TEST_F(win32_resources, version_details_name_the_program_its_version_and_licence)
{
    DWORD ignored = 0;
    // The version calls read the file by its path, not through the fixture's handle. This one
    // gives the buffer size the next one needs.
    const DWORD size = GetFileVersionInfoSizeA(KESTAL_CONVERT_PATH, &ignored);
    ASSERT_NE(size, 0U) << "no version resource";
    std::vector<char> info(size);
    ASSERT_NE(GetFileVersionInfoA(KESTAL_CONVERT_PATH, 0, size, info.data()), 0);
    // The value found points into `info`, so it is returned as a copy. An absent or empty entry
    // gives "(none)", which then shows in the failed comparison.
    const auto value_of = [&](const std::string& name) {
        void* value = nullptr;
        UINT length = 0;
        // Only the 040904B0 table is searched; a text filed under another one counts as absent.
        const std::string path = "\\StringFileInfo\\040904B0\\" + name;
        if (VerQueryValueA(info.data(), path.c_str(), &value, &length) == 0 || length == 0) {
            return std::string("(none)");
        }
        return std::string(static_cast<const char*>(value));
    };
    EXPECT_EQ(value_of("FileVersion"), PROJECT_VERSION);
    EXPECT_EQ(value_of("ProductVersion"), PROJECT_VERSION);
    EXPECT_EQ(value_of("ProductName"), "kestal_convert");
    EXPECT_EQ(value_of("InternalName"), "kestal_convert");
    EXPECT_EQ(value_of("OriginalFilename"), "kestal_convert.exe");
    EXPECT_EQ(value_of("FileDescription"), PROJECT_DESCRIPTION);
    EXPECT_EQ(value_of("LegalCopyright"),
              "Copyright (c) 2026 the kestal_convert authors. MIT licence: see LICENSE.txt.");

    // The numbers Windows compares, beside the texts it shows.
    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_NE(VerQueryValueA(info.data(), "\\", &fixed, &length), 0);
    // The cast below relies on this size.
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    // MAKELONG takes the low word first, which puts the major number in the high word: 1.2 becomes
    // 0x00010002.
    const DWORD version = MAKELONG(PROJECT_VERSION_MINOR, PROJECT_VERSION_MAJOR);
    EXPECT_EQ(numbers->dwFileVersionMS, version);
    EXPECT_EQ(numbers->dwProductVersionMS, version);
    // The low half holds the version's third and fourth parts, which must both be 0.
    EXPECT_EQ(numbers->dwFileVersionLS, 0U);
}

} // namespace
