// Reads a built slideshow.exe back and checks what Windows and Explorer read from it: the PE
// headers, the imported DLLs, the version record, the icon and the manifest.
//
// Usage: windows_executable_test --exe <slideshow.exe> --scr <slideshow.scr>
//                                --ico <slideshow.ico> --bits <32|64> [gtest flags]

#include "pe_image.h"
#include "version_info.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Four command-line values go into one global, which the tests read when they run, so main must
// parse them before it starts the tests. The fixture loads the executable once and shares the
// parsed image across the suite. Its helpers pick resources out of that image by type and decode
// the version record, and the tests compare the results with fixed expected values. Two tests also
// read whole files from disk: one compares the .scr with the executable, the other compares the
// embedded icons with the .ico.
struct Options {
    std::filesystem::path exe;
    std::filesystem::path scr;
    std::filesystem::path ico;
    int bits = 0;
};

Options options;

// Binary mode matters on Windows, where text mode would translate line ends and spoil the byte
// comparisons. A file that cannot be opened throws, which GoogleTest reports as a failure of the
// calling test.
std::vector<std::uint8_t> read_file(std::filesystem::path const& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7F can be.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

class Executable : public testing::Test {
protected:
    // Runs once before the suite's first test, so the file is parsed a single time however many
    // tests follow.
    static void SetUpTestSuite() { image = pe::PeImage::load(options.exe); }
    static void TearDownTestSuite() { image.reset(); }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests and helpers can
    // dereference the image without checking it again.
    void SetUp() override { ASSERT_TRUE(image) << "could not read " << options.exe; }

    // Returns copies in the image's own order, and an empty vector when the type is absent;
    // callers check the count before using front().
    static std::vector<pe::Resource> resources_of_type(std::uint32_t type) {
        std::vector<pe::Resource> found;
        for (pe::Resource const& resource : image->resources())
            if (resource.type == type)
                found.push_back(resource);
        return found;
    }

    // The record must be unique for front() to be the one meant. This function returns a value, so
    // it cannot use ASSERT macros, and a wrong count is thrown instead.
    static pe::VersionInfo version_info() {
        auto const records = resources_of_type(pe::rt_version);
        if (records.size() != 1)
            throw std::runtime_error("expected one version record, found " +
                                     std::to_string(records.size()));
        return pe::parse_version_info(records.front().data);
    }

    // Static because GoogleTest builds a new fixture object for each test, while the loaded image
    // has to outlive them all.
    static inline std::optional<pe::PeImage> image;
};

TEST_F(Executable, IsAGuiProgramForItsArchitecture) {
    if (options.bits == 32) {
        EXPECT_EQ(image->machine(), 0x14c) << "expected i386";
        EXPECT_EQ(image->optional_magic(), 0x10b) << "expected PE32";
    } else {
        EXPECT_EQ(image->machine(), 0x8664) << "expected x86-64";
        EXPECT_EQ(image->optional_magic(), 0x20b) << "expected PE32+";
    }
    EXPECT_EQ(image->subsystem(), 2) << "expected the Windows GUI subsystem";
}

// Statically linked: nothing from MinGW (libstdc++, libgcc, libwinpthread) is needed beside
// the executable, only DLLs every Windows has.
TEST_F(Executable, ImportsOnlySystemDlls) {
    // Entries must be lower case, since the imported name is lowered before the search:
    // KERNEL32.dll is looked up as kernel32.dll.
    static constexpr std::array<std::string_view, 9> system_dlls{
        "advapi32.dll", "gdi32.dll",  "kernel32.dll", "msvcrt.dll",       "ole32.dll",
        "oleaut32.dll", "user32.dll", "shell32.dll",  "windowscodecs.dll"};
    auto const imports = image->imported_dlls();
    // Without this check an empty import list would pass, as the loop below would have nothing to
    // test.
    EXPECT_FALSE(imports.empty());
    for (std::string const& dll : imports) {
        EXPECT_NE(std::find(system_dlls.begin(), system_dlls.end(), lowercase(dll)),
                  system_dlls.end())
            << dll << " is not a system DLL";
    }
}

TEST_F(Executable, ScreenSaverCopyIsTheSameProgram) {
    // Comparing inside EXPECT_TRUE keeps the files' byte values out of the failure message; only
    // the two paths are printed.
    EXPECT_TRUE(read_file(options.scr) == read_file(options.exe))
        << options.scr << " differs from " << options.exe;
}

TEST_F(Executable, VersionRecordFixedPart) {
    pe::VersionInfo const info = version_info();
    EXPECT_EQ(info.key, "VS_VERSION_INFO");
    pe::FixedFileInfo const& fixed = info.fixed;
    EXPECT_EQ(fixed.signature, 0xFEEF04BDu);
    // 1,0,0,8: major and minor in the high double word, build and revision in the low one.
    EXPECT_EQ(fixed.file_version_ms, 0x00010000u);
    EXPECT_EQ(fixed.file_version_ls, 0x00000008u);
    EXPECT_EQ(fixed.product_version_ms, 0x00010000u);
    EXPECT_EQ(fixed.product_version_ls, 0x00000008u);
    EXPECT_EQ(fixed.file_flags, 0u) << "neither debug, pre-release nor patched";
    EXPECT_EQ(fixed.file_os, 0x00000004u) << "expected VOS__WINDOWS32";
    EXPECT_EQ(fixed.file_type, 0x00000001u) << "expected VFT_APP";
}

TEST_F(Executable, VersionRecordStrings) {
    pe::VersionInfo const info = version_info();
    // Exactly one table must exist before begin() is dereferenced below.
    ASSERT_EQ(info.string_tables.size(), 1u);
    ASSERT_EQ(info.string_tables.begin()->first, "040904B0") << "expected U.S. English, Unicode";
    auto const& strings = info.string_tables.begin()->second;
    // Gives a marker for an absent name instead of dereferencing end(). The marker is not empty,
    // so the loop below needs its separate contains() check to notice a missing string.
    auto value = [&](std::string const& name) {
        auto const found = strings.find(name);
        return found == strings.end() ? std::string("<missing>") : found->second;
    };
    // The version is checked in three independent spellings: the fixed part's 1,0,0,8, this
    // 1.00.0008 and the manifest's 1.0.0.8. A new version number has to change in all of them.
    EXPECT_EQ(value("FileVersion"), "1.00.0008");
    EXPECT_EQ(value("ProductVersion"), "1.00.0008");
    EXPECT_EQ(value("OriginalFilename"), "slideshow.exe");
    EXPECT_EQ(value("ProductName"), "Slideshow");
    for (char const* name : {"Comments", "CompanyName", "FileDescription", "InternalName",
                             "OriginalFilename", "ProductName"}) {
        EXPECT_TRUE(strings.contains(name)) << name << " is missing";
        EXPECT_NE(value(name), "") << name << " is empty";
    }
}

TEST_F(Executable, VersionRecordTranslation) {
    pe::VersionInfo const info = version_info();
    using Translation = std::pair<std::uint16_t, std::uint16_t>;
    // The same language and code page as the string table's key, 040904B0, split into 0x0409 and
    // 0x04B0; the two must agree for readers that build the key from this pair.
    EXPECT_EQ(info.translations, std::vector<Translation>{Translation(0x0409, 0x04B0)});
}

// The icon group Explorer shows is the first one; it must be id 1, and its images the .ico
// file's, byte for byte and in the file's order.
TEST_F(Executable, ApplicationIconIsTheFirstGroupWithTheIcoImagesInOrder) {
    auto const groups = resources_of_type(pe::rt_group_icon);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups.front().id, 1u);
    auto const group = groups.front().data;
    ASSERT_EQ(pe::read_u16(group, 2), 1) << "not an icon group";

    auto const ico = read_file(options.ico);
    std::span<const std::uint8_t> const file = ico;
    // A group resource and an .ico file begin with the same 6-byte header, so the image count is
    // at offset 4 in both.
    std::uint16_t const count = pe::read_u16(group, 4);
    ASSERT_EQ(count, pe::read_u16(file, 4));

    struct Image {
        int width;
        int height;
        int bits;
    };
    static constexpr std::array<Image, 3> expected{{{16, 16, 24}, {32, 32, 4}, {32, 32, 8}}};
    // Guards expected[i] in the loop: adding an image to the .ico means adding a row above, at the
    // same position.
    ASSERT_EQ(count, expected.size());
    auto const icons = resources_of_type(pe::rt_icon);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        // Group entries are 14 bytes from offset 6: width, height, colours, reserved, planes,
        // bit count, size, then the RT_ICON id.
        std::size_t const entry = 6 + i * 14;
        // For the third image, i = 2, the entry starts at 6 + 28 = 34 and its id is at 46.
        std::uint16_t const icon_id = pe::read_u16(group, entry + 12);
        auto const icon = std::find_if(icons.begin(), icons.end(),
                                       [&](pe::Resource const& r) { return r.id == icon_id; });
        // Must be fatal, because the checks below dereference the iterator.
        ASSERT_NE(icon, icons.end()) << "no RT_ICON " << icon_id;

        // The image's own BITMAPINFOHEADER: width at 4, double height at 8, bit count at 14.
        auto const& want = expected[i];
        EXPECT_EQ(group[entry], want.width);
        EXPECT_EQ(group[entry + 1], want.height);
        EXPECT_EQ(static_cast<int>(pe::read_u32(icon->data, 4)), want.width);
        // The stored height counts the colour rows and the mask rows together, so a 32-pixel image
        // says 64.
        EXPECT_EQ(static_cast<int>(pe::read_u32(icon->data, 8)), want.height * 2);
        EXPECT_EQ(pe::read_u16(icon->data, 14), want.bits);

        // .ico entries are 16 bytes from offset 6, the image's size and offset at 8 and 12.
        std::size_t const ico_entry = 6 + i * 16;
        // An .ico entry ends in a 4-byte file offset where a group entry has a 2-byte id, hence 16
        // bytes against 14. For i = 2 the entry starts at 38, with the size at 46 and the offset
        // at 50.
        auto const ico_image =
            file.subspan(pe::read_u32(file, ico_entry + 12), pe::read_u32(file, ico_entry + 8));
        // With both end iterators given, std::equal also fails when the lengths differ.
        EXPECT_TRUE(
            std::equal(icon->data.begin(), icon->data.end(), ico_image.begin(), ico_image.end()))
            << "differs from image " << i + 1 << " of " << options.ico;
    }
}

TEST_F(Executable, ManifestDeclaresDpiAwarenessAndSupportedWindows) {
    auto const manifests = resources_of_type(pe::rt_manifest);
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests.front().id, 1u) << "CREATEPROCESS_MANIFEST_RESOURCE_ID";
    std::string const text(manifests.front().data.begin(), manifests.front().data.end());
    for (char const* part :
         {"<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true<",
          "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
          "PerMonitorV2, System<",
          "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", // Windows 10 and 11
          "version=\"1.0.0.8\""}) {
        // A plain substring search, so spacing, quotes and attribute order in the manifest must
        // match exactly. The trailing < in the DPI entries pins the end of the value.
        EXPECT_NE(text.find(part), std::string::npos) << "the manifest lacks " << part;
    }
}

// Takes name and value pairs in any order; a repeated name keeps its last value, and an unknown
// one is refused.
bool parse_options(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view const name = argv[i];
        char const* const value = argv[i + 1];
        if (name == "--exe")
            options.exe = value;
        else if (name == "--scr")
            options.scr = value;
        else if (name == "--ico")
            options.ico = value;
        else if (name == "--bits")
            options.bits = std::stoi(value);
        else
            return false;
    }
    // All four options are required. Limiting bits to 32 or 64 lets the architecture test treat
    // anything but 32 as 64.
    return !options.exe.empty() && !options.scr.empty() && !options.ico.empty() &&
           (options.bits == 32 || options.bits == 64);
}

} // namespace

int main(int argc, char** argv) {
    // Comes first because it removes the GoogleTest flags from argv; parse_options would reject
    // them as unknown names.
    testing::InitGoogleTest(&argc, argv);
    if (!parse_options(argc, argv)) {
        std::fprintf(stderr,
                     "usage: %s --exe <slideshow.exe> --scr <slideshow.scr> --ico "
                     "<slideshow.ico> --bits <32|64>\n",
                     argv[0]);
        // Differs from the 1 that RUN_ALL_TESTS returns for failed tests, so a caller can tell
        // wrong usage from a bad executable.
        return 2;
    }
    return RUN_ALL_TESTS();
}
