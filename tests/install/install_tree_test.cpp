// `cmake --install` into a fresh prefix: the files a user gets, and that Debian's own tools
// accept the desktop entry, the AppStream metadata and the manual page.

#include "kit/child_process.h"
#include "kit/error_printer.h"
#include "kit/file_text.h"
#include "kit/temp_dir.h"

#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace install_test {
namespace {

using namespace kit;
namespace fs = std::filesystem;

constexpr mode_t executable_mode = 0755;
constexpr mode_t data_mode = 0644;
// The menu entry and the AppStream metadata are named by the program's id.
std::string const app_id = SLIDESHOW_APP_ID;
fs::path const desktop_entry = "share/applications/" + app_id + ".desktop";
fs::path const metainfo = "share/metainfo/" + app_id + ".metainfo.xml";

class InstallTree : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_prefix = std::make_unique<TempDir>("slideshow-install-tree");
        ASSERT_FALSE(s_prefix->path().empty()) << "cannot make a temporary directory";
        auto installed = run_command({SLIDESHOW_CMAKE_COMMAND, "--install", SLIDESHOW_BUILD_DIR,
                                      "--prefix", s_prefix->path().string()});
        ASSERT_TRUE(installed) << installed.error();
        ASSERT_TRUE(installed->succeeded())
            << "cmake --install " << installed->status.describe() << ":\n"
            << installed->output;
    }
    static void TearDownTestSuite() { s_prefix.reset(); }

    void SetUp() override {
        if (s_prefix == nullptr || !fs::exists(prefix() / "bin"))
            GTEST_SKIP() << "the installation failed";
    }

    static fs::path prefix() { return s_prefix->path(); }

    // Every file and symbolic link under the prefix, relative to it, with its permission bits.
    static std::map<std::string, mode_t> installed_files() {
        std::map<std::string, mode_t> files;
        for (auto const& entry : fs::recursive_directory_iterator(prefix())) {
            if (entry.is_directory())
                continue;
            struct stat info{};
            ::lstat(entry.path().c_str(), &info);
            files[entry.path().lexically_relative(prefix()).string()] = info.st_mode & 07777;
        }
        return files;
    }

    static inline std::unique_ptr<TempDir> s_prefix;
};

TEST_F(InstallTree, HoldsTheProgramItsMenuEntryIconsManualAndDocuments) {
    std::map<std::string, mode_t> const expected{
        {"bin/slideshow", executable_mode},
        {desktop_entry, data_mode},
        {metainfo, data_mode},
        {"share/icons/hicolor/16x16/apps/slideshow.png", data_mode},
        {"share/icons/hicolor/32x32/apps/slideshow.png", data_mode},
        {"share/man/man1/slideshow.1", data_mode},
        {"share/doc/slideshow/README.md", data_mode},
        {"share/doc/slideshow/CREDITS.md", data_mode},
        {"share/doc/slideshow/LICENSE", data_mode},
    };
    EXPECT_EQ(installed_files(), expected);

    for (auto const& entry : fs::recursive_directory_iterator(prefix())) {
        if (!entry.is_directory())
            continue;
        struct stat info{};
        ::stat(entry.path().c_str(), &info);
        EXPECT_EQ(info.st_mode & 07777, executable_mode) << entry.path();
    }
}

// desktop-file-validate says nothing at all about a clean entry: no error, warning or hint.
TEST_F(InstallTree, DesktopEntryIsValidAndNamesTheInstalledProgramAndIcon) {
    fs::path const entry = prefix() / desktop_entry;
    auto validated = run_command({"desktop-file-validate", entry.string()});
    ASSERT_TRUE(validated) << validated.error().reason;
    EXPECT_TRUE(validated->succeeded()) << validated->status.describe();
    EXPECT_EQ(validated->output, "");

    std::map<std::string, std::string> keys;
    std::istringstream lines(read_file(entry).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        auto const equals = line.find('=');
        if (equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    EXPECT_EQ(keys["Name"], "Slideshow");
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_FALSE(keys["Comment"].empty());
    // The menu starts the program by its name, through PATH, and with no arguments.
    EXPECT_EQ(keys["Exec"], "slideshow");
    EXPECT_TRUE(fs::is_regular_file(prefix() / "bin" / keys["Exec"]));
    for (char const* size : {"16x16", "32x32"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix() / "share/icons/hicolor" / size / "apps" /
                                        (keys["Icon"] + ".png")))
            << "no " << size << " icon named " << keys["Icon"];
    }
}

// appstreamcli's verdict: a failure on any error or warning. Its pedantic notes would be shown
// in the test's log, and are allowed.
::testing::AssertionResult appstream_accepts(std::vector<std::string> const& command) {
    auto checked = run_command(command);
    if (!checked)
        return ::testing::AssertionFailure() << checked.error().reason;
    std::cout << command_line(command) << ": " << checked->status.describe() << "\n"
              << checked->output;
    if (!checked->succeeded())
        return ::testing::AssertionFailure() << checked->status.describe() << ":\n"
                                             << checked->output;
    std::istringstream lines(checked->output);
    for (std::string line; std::getline(lines, line);) {
        line.erase(0, line.find_first_not_of(' ')); // validate-tree indents its findings
        if (line.starts_with("E:") || line.starts_with("W:"))
            return ::testing::AssertionFailure() << line;
    }
    return ::testing::AssertionSuccess();
}

// Software centres list the program by its AppStream metadata: valid by itself, and in the
// installed tree, where its menu entry must lie beside it; it describes this release.
TEST_F(InstallTree, AppStreamMetadataIsValidAndNamesTheInstalledMenuEntry) {
    fs::path const file = prefix() / metainfo;
    EXPECT_TRUE(appstream_accepts({"appstreamcli", "validate", "--no-net", "--pedantic", file}));
    EXPECT_TRUE(
        appstream_accepts({"appstreamcli", "validate-tree", "--no-net", "--pedantic", prefix()}));

    std::string const text = read_file(file).value_or("");
    EXPECT_NE(text.find("<id>" + app_id + "</id>"), std::string::npos);
    EXPECT_NE(text.find("<release version=\"" SLIDESHOW_VERSION "\""), std::string::npos)
        << "no release " SLIDESHOW_VERSION;
    // The screenshot's address is given when building, and none was given here.
    EXPECT_EQ(text.find("<screenshot"), std::string::npos);
}

// With the address where docs/screenshot.png is published, the metadata shows it, and is as
// valid; an address that is no web address is refused when building.
TEST(AppStreamMetadata, ShowsTheScreenshotAtTheWebAddressGiven) {
    TempDir scratch("slideshow-metainfo");
    ASSERT_FALSE(scratch.path().empty());
    fs::path const written = scratch.path() / (app_id + ".metainfo.xml");
    auto const write = [&](std::string const& address) {
        return run_command(
            {SLIDESHOW_CMAKE_COMMAND,
             "-DSOURCE=" SLIDESHOW_SOURCE_DIR "/packaging/" + app_id + ".metainfo.xml.in",
             "-DOUTPUT=" + written.string(), "-DSCREENSHOT_URL=" + address, "-P",
             SLIDESHOW_SOURCE_DIR "/packaging/metainfo.cmake"});
    };

    std::string const address = "https://example.org/slideshow/screenshot.png";
    auto made = write(address);
    ASSERT_TRUE(made) << made.error().reason;
    ASSERT_TRUE(made->succeeded()) << made->output;
    EXPECT_TRUE(appstream_accepts({"appstreamcli", "validate", "--no-net", "--pedantic", written}));
    std::string const text = read_file(written).value_or("");
    EXPECT_NE(text.find(">" + address + "</image>"), std::string::npos) << text;

    for (char const* not_web : {"docs/screenshot.png", "file:///usr/share/slideshow.png"}) {
        auto refused = write(not_web);
        ASSERT_TRUE(refused) << refused.error().reason;
        EXPECT_FALSE(refused->succeeded()) << not_web;
    }
}

// The icon theme finds an icon by its folder; the PNG must have that size, and an alpha
// channel for the icon's transparent corners.
TEST_F(InstallTree, IconsArePngImagesOfTheirFolderSizeWithAlpha) {
    for (unsigned const size : {16U, 32U}) {
        auto const side = std::to_string(size);
        fs::path const icon =
            prefix() / "share/icons/hicolor" / (side + "x" + side) / "apps/slideshow.png";
        std::string const png = read_file(icon).value_or("");
        ASSERT_GE(png.size(), 33U) << icon;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << icon;
        EXPECT_EQ(png.substr(12, 4), "IHDR") << icon;
        auto const big_endian = [&png](std::size_t at) {
            unsigned value = 0;
            for (std::size_t i = 0; i < 4; ++i)
                value = (value << 8) | static_cast<unsigned char>(png[at + i]);
            return value;
        };
        EXPECT_EQ(big_endian(16), size) << icon << " width";
        EXPECT_EQ(big_endian(20), size) << icon << " height";
        constexpr int truecolour_with_alpha = 6;
        EXPECT_EQ(png[24], 8) << icon << " bit depth";
        EXPECT_EQ(png[25], truecolour_with_alpha) << icon << " colour type";
    }
}

// The same checks as Debian's lintian makes: groff warnings, and a NAME section that the
// whatis index (lexgrog) can read.
TEST_F(InstallTree, ManualPageRendersWithoutWarningsAndIndexes) {
    fs::path const page = prefix() / "share/man/man1/slideshow.1";
    auto rendered = run_command(
        {"sh", "-c", "man --warnings -E UTF-8 -l -Tutf8 -Z \"$0\" 2>&1 >/dev/null", page.string()},
        {"LC_ALL=C.UTF-8", "MANROFFSEQ=", "MANWIDTH=80"});
    ASSERT_TRUE(rendered) << rendered.error().reason;
    EXPECT_TRUE(rendered->succeeded()) << rendered->status.describe();
    EXPECT_EQ(rendered->output, "");

    auto indexed = run_command({"lexgrog", page.string()});
    ASSERT_TRUE(indexed) << indexed.error().reason;
    EXPECT_TRUE(indexed->succeeded()) << indexed->output;
    EXPECT_NE(indexed->output.find("\"slideshow - "), std::string::npos) << indexed->output;
}

} // namespace
} // namespace install_test
