// The Debian package: its name, control fields, dependencies and files, lintian's verdict, and
// a real installation with dpkg on this machine: the installed program runs on a private X
// server, shows picture 1 in its place, ends on a click on its background, and dpkg then
// removes every file it brought.

#include "kit/child_process.h"
#include "kit/error_printer.h"
#include "kit/expected_frames.h"
#include "kit/file_text.h"
#include "kit/poll_until.h"
#include "kit/screen_capture.h"
#include "kit/temp_dir.h"
#include "kit/xtest_input.h"
#include "kit/xvfb_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace install_test {
namespace {

using namespace kit;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path const package_file = SLIDESHOW_DEB_PACKAGE;
fs::path const source_dir = SLIDESHOW_SOURCE_DIR;

// A final newline adds no empty line: "a\nb\n" gives "a" and "b", and empty text gives no lines at
// all.
std::vector<std::string> lines_of(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Blanks are spaces, newlines and tabs. Text made only of blanks is already empty after the loop,
// so the search returns end() and the result is an empty string.
std::string trimmed(std::string text) {
    auto const blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    auto const first = std::find_if_not(text.begin(), text.end(), blank);
    return {first, text.end()};
}

// What the command wrote; a test failure when it cannot run or does not succeed.
std::string output_of(std::vector<std::string> const& argv) {
    auto result = run_command(argv);
    if (!result) {
        // ADD_FAILURE marks the test as failed but does not leave it, so callers go on with an
        // empty string and must cope with that.
        ADD_FAILURE() << result.error();
        return {};
    }
    if (!result->succeeded())
        ADD_FAILURE() << command_line(argv) << " " << result->status.describe() << ":\n"
                      << result->output;
    return result->output;
}

// The control fields of the package; a continued field's lines are joined with '\n'.
std::map<std::string, std::string> control_fields() {
    std::map<std::string, std::string> fields;
    std::string name;
    for (std::string const& line : lines_of(output_of({"dpkg-deb", "--field", package_file}))) {
        // A continued line starts with a space and belongs to the field read last. Appending from
        // position 1 drops that space, so "Description: Shows pictures" followed by " One by one"
        // becomes "Shows pictures\nOne by one".
        if (!line.empty() && line.front() == ' ' && !name.empty()) {
            fields[name].append("\n").append(line, 1);
            continue;
        }
        // Only the first colon splits the line, so a value that contains colons stays whole.
        auto const colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        name = line.substr(0, colon);
        fields[name] = trimmed(line.substr(colon + 1));
    }
    return fields;
}

TEST(DebianPackage, IsNamedForItsVersionAndArchitectureAndDescribesItself) {
    std::string const architecture = trimmed(output_of({"dpkg", "--print-architecture"}));
    EXPECT_EQ(package_file.filename().string(), "slideshow_1.0.0.8_" + architecture + ".deb");
    ASSERT_TRUE(fs::exists(package_file)) << package_file;

    // Not const, because operator[] adds an empty value for a field the package lacks; the
    // comparison then fails with a readable message instead of throwing.
    auto fields = control_fields();
    EXPECT_EQ(fields["Package"], "slideshow");
    EXPECT_EQ(fields["Version"], "1.0.0.8");
    EXPECT_EQ(fields["Architecture"], architecture);
    EXPECT_EQ(fields["Section"], "x11");
    EXPECT_EQ(fields["Priority"], "optional");
    EXPECT_NE(fields["Maintainer"].find(" <"), std::string::npos) << fields["Maintainer"];
    // A one-line summary, then a longer description.
    auto const description = lines_of(fields["Description"]);
    // Fatal, because front() below needs at least one line. Two lines mean a summary and at least
    // one continued line.
    ASSERT_GE(description.size(), 2U) << fields["Description"];
    EXPECT_LE(description.front().size(), 80U);
    EXPECT_NE(fields["Installed-Size"], "");
}

// Each library the program loads belongs to a package that Depends names; and the program is
// shipped stripped.
TEST(DebianPackage, DependsOnThePackageOfEveryLibraryTheProgramLoads) {
    TempDir unpacked("slideshow-deb-contents");
    // With an empty path, `program` below would be the relative path usr/bin/slideshow, which has
    // nothing to do with the unpacked package.
    ASSERT_FALSE(unpacked.path().empty());
    output_of({"dpkg-deb", "--extract", package_file, unpacked.path()});
    std::string const program = (unpacked.path() / "usr/bin/slideshow").string();

    std::set<std::string> depends;
    // Entries are separated by commas and may carry a version: "libc6 (>= 2.34), libx11-6" gives
    // "libc6" and "libx11-6". The cut is at the first space; without one, find returns npos and
    // substr keeps the whole entry. Of alternatives such as "a | b" only "a" is kept.
    std::istringstream entries(control_fields()["Depends"]);
    for (std::string entry; std::getline(entries, entry, ',');) {
        entry = trimmed(entry);
        depends.insert(entry.substr(0, entry.find(' ')));
    }
    ASSERT_FALSE(depends.empty());

    std::vector<std::string> libraries;
    for (std::string const& line : lines_of(output_of({"readelf", "--dynamic", program}))) {
        // A wanted line looks like "(NEEDED) Shared library: [libX11.so.6]", and the name is what
        // lies between the brackets. With '[' at 10 and ']' at 22 the length is 22 - 10 - 1 = 11.
        // Other dynamic entries lack the NEEDED tag and are passed over.
        auto const open = line.find("(NEEDED)");
        auto const bracket = line.find('[');
        if (open != std::string::npos && bracket != std::string::npos)
            libraries.push_back(line.substr(bracket + 1, line.rfind(']') - bracket - 1));
    }
    // Without this check an empty list would skip the loop below and the test would pass having
    // compared nothing.
    ASSERT_FALSE(libraries.empty()) << program << " loads no shared library";
    for (std::string const& library : libraries) {
        std::set<std::string> owners;
        for (std::string const& line :
             lines_of(output_of({"dpkg-query", "--search", "*/" + library}))) {
            // dpkg reports diversions among the matches; those lines do not start with a list of
            // owning packages.
            if (line.starts_with("diversion "))
                continue;
            // In "libx11-6:amd64: /usr/lib/..." the colon followed by a space ends the owners,
            // while the bare colon only sets off the architecture. Cutting at ": " and then each
            // name at ':' leaves "libx11-6", the form used in `depends`.
            std::istringstream names(line.substr(0, line.find(": ")));
            for (std::string name; std::getline(names, name, ',');)
                owners.insert(trimmed(name.substr(0, name.find(':'))));
        }
        // One owner named in Depends is enough, as more than one package can ship a file of this
        // name.
        bool const named = std::any_of(owners.begin(), owners.end(),
                                       [&](auto const& owner) { return depends.contains(owner); });
        EXPECT_TRUE(named) << library << " comes from a package that Depends does not name";
    }

    // The dynamic symbols needed for loading are in .dynsym, which this search does not match.
    // Empty output would satisfy both checks, but output_of has then already failed the test.
    std::string const sections = output_of({"readelf", "--section-headers", program});
    EXPECT_EQ(sections.find(".symtab"), std::string::npos) << program << " is not stripped";
    EXPECT_EQ(sections.find(".comment"), std::string::npos) << program << " keeps .comment";
}

// The first two columns of a listing line, kept for entries that are not directories.
struct PackageEntry {
    std::string permissions;
    std::string owner;
};

TEST(DebianPackage, HoldsTheProgramAndItsFilesInDebiansLayout) {
    std::map<std::string, PackageEntry> files;
    for (std::string const& line : lines_of(output_of({"dpkg-deb", "--contents", package_file}))) {
        // A line has the columns of a tar listing: permissions, owner/group, size, date, time and
        // path, as in "-rwxr-xr-x root/root 51200 ... ./usr/bin/slideshow". Splitting at blanks is
        // enough as long as no packaged path contains one.
        std::istringstream fields(line);
        std::string permissions, owner, size, date, time, path;
        fields >> permissions >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << path;
        // Directories are checked on the spot and left out of `files`. A symbolic link starts with
        // 'l', so it lands in `files` and would show up as an unexpected entry.
        if (permissions.starts_with('d'))
            EXPECT_EQ(permissions, "drwxr-xr-x") << path;
        else
            files[path] = {permissions, owner};
    }
    std::string const data = "-rw-r--r--";
    std::map<std::string, std::string> const expected{
        {"./usr/bin/slideshow", "-rwxr-xr-x"},
        {"./usr/share/applications/" SLIDESHOW_APP_ID ".desktop", data},
        {"./usr/share/metainfo/" SLIDESHOW_APP_ID ".metainfo.xml", data},
        {"./usr/share/icons/hicolor/16x16/apps/slideshow.png", data},
        {"./usr/share/icons/hicolor/32x32/apps/slideshow.png", data},
        {"./usr/share/man/man1/slideshow.1.gz", data},
        {"./usr/share/doc/slideshow/README.md", data},
        {"./usr/share/doc/slideshow/CREDITS.md", data},
        {"./usr/share/doc/slideshow/LICENSE", data},
        {"./usr/share/doc/slideshow/copyright", data},
        {"./usr/share/doc/slideshow/changelog.gz", data},
    };
    std::map<std::string, std::string> actual;
    for (auto const& [path, entry] : files)
        actual[path] = entry.permissions;
    // Comparing whole maps catches a missing file, an extra one and a wrong mode alike, so a file
    // added to the package must be added to `expected` too.
    EXPECT_EQ(actual, expected);

    // The compressed files hold their sources, with no name or time in the gzip header, so
    // that the package builds the same every time.
    TempDir unpacked("slideshow-deb-contents");
    ASSERT_FALSE(unpacked.path().empty());
    output_of({"dpkg-deb", "--extract", package_file, unpacked.path()});
    // `packaged` is relative to the unpacked package, `source` to the source directory.
    struct Compressed {
        char const* packaged;
        char const* source;
    };
    for (Compressed const& file :
         {Compressed{"usr/share/man/man1/slideshow.1.gz", "packaging/slideshow.1"},
          Compressed{"usr/share/doc/slideshow/changelog.gz", "packaging/debian/changelog"}}) {
        fs::path const packaged = unpacked.path() / file.packaged;
        // A gzip file starts with a fixed header of 10 bytes: byte 3 holds the flags and bytes 4
        // to 7 the modification time, where zero means that none is recorded.
        std::string const header = read_file(packaged).value_or("").substr(0, 10);
        // Fatal, because header[3] and substr(4, 4) need these bytes; an unreadable file arrives
        // here as an empty string.
        ASSERT_EQ(header.size(), 10U) << packaged;
        constexpr char file_name_flag = 0x08;
        EXPECT_EQ(header[3] & file_name_flag, 0) << packaged << " records a file name";
        EXPECT_EQ(header.substr(4, 4), std::string(4, '\0')) << packaged << " records a time";
        // The fallback "-" keeps an unreadable source from matching the empty text that output_of
        // returns when gzip cannot be run.
        EXPECT_EQ(output_of({"gzip", "--decompress", "--stdout", packaged.string()}),
                  read_file(source_dir / file.source).value_or("-"))
            << packaged;
    }
    EXPECT_EQ(read_file(unpacked.path() / "usr/share/doc/slideshow/copyright"),
              read_file(source_dir / "packaging/debian/copyright"));
}

// Lintian's full report goes to the test log: the warnings are allowed, errors are not.
TEST(DebianPackage, LintianFindsNoErrors) {
    // With --fail-on error, warnings leave the exit status at zero. A display limit of 0 means no
    // limit, so repeated tags are all listed in the log.
    auto checked = run_command({"lintian", "--fail-on", "error", "--tag-display-limit", "0",
                                "--display-info", package_file.string()});
    ASSERT_TRUE(checked) << checked.error().step << ": " << checked.error().reason;
    std::cout << "lintian " << checked->status.describe() << ":\n" << checked->output;
    EXPECT_TRUE(checked->succeeded()) << checked->output;
    // Names each offending line on its own, besides the check of the exit status.
    for (std::string const& line : lines_of(checked->output))
        EXPECT_FALSE(line.starts_with("E: ")) << line;
}

// --- Installing it for real ---

// dpkg's short status of the package ("ii " when installed); empty when dpkg has no record
// of it, or one that says "not installed" and nothing more.
std::string package_status() {
    // Calls run_command directly instead of output_of, because dpkg-query fails for a package it
    // does not know, and here that is an ordinary answer. A package removed with its configuration
    // files left behind would give "rc ", which is not empty and so still counts as known.
    auto result =
        run_command({"dpkg-query", "--show", "--showformat=${db:Status-Abbrev}", "slideshow"});
    if (!result || !result->succeeded() || result->output.starts_with("un"))
        return {};
    return result->output;
}

// Runs dpkg, waiting while another package tool holds its lock.
CommandResult run_dpkg(std::vector<std::string> const& argv) {
    // Holds the latest attempt, so when the waiting time runs out the caller gets the last lock
    // failure with dpkg's own message.
    CommandResult last;
    poll_until(
        [&] {
            auto result = run_command(argv, {"DEBIAN_FRONTEND=noninteractive"});
            if (!result) {
                // A command that cannot be run is not tried again; the reason takes the place of
                // its output, so callers report it like any other failure.
                last = {ExitStatus{-1}, result.error().step + ": " + result.error().reason};
                return true;
            }
            last = std::move(*result);
            // Only a failure whose output mentions "lock" is worth another try. Success, or a
            // different failure, ends the polling at once.
            return last.succeeded() || last.output.find("lock") == std::string::npos;
        },
        3min, 2s);
    return last;
}

// Removes the package at the end of the test, whatever happened in it.
class InstalledPackage {
public:
    explicit InstalledPackage(fs::path const& file) {
        m_result = run_dpkg({"dpkg", "--install", file.string()});
        // Judged by dpkg's record, not by the exit status of the command. A package that was
        // unpacked but not configured has a status other than "ii": it counts as not installed,
        // yet the destructor still removes it.
        m_installed = package_status().starts_with("ii");
    }
    InstalledPackage(InstalledPackage const&) = delete;
    InstalledPackage& operator=(InstalledPackage const&) = delete;
    // Asks dpkg again instead of using m_installed, so it does nothing after a successful remove()
    // and cleans up after a partial installation or an ASSERT that left the test early.
    ~InstalledPackage() {
        if (package_status() != "")
            remove();
    }

    // The state just after the installation; remove() does not change it.
    bool installed() const { return m_installed; }
    CommandResult const& result() const { return m_result; }

    CommandResult remove() { return run_dpkg({"dpkg", "--remove", "slideshow"}); }

private:
    CommandResult m_result;
    bool m_installed = false;
};

// Picture 1 is shown for the first eight seconds.
constexpr auto picture_one_shown_for = 6s;
constexpr auto exit_timeout = 5s;
// The package's program decodes with the system's TurboJPEG, as the test does; the margin
// covers a rounding difference between two builds of it.
constexpr int tolerance = 2;

// The program makes a folder for its lock in /tmp; the test removes it again if it was not
// there before.
class LockFolderCleanup {
public:
    // Looks for the folder at construction, so the object must exist before the program starts.
    // m_existed reads the member m_folder, since the parameter has been moved from by then.
    explicit LockFolderCleanup(fs::path folder)
        : m_folder(std::move(folder)), m_existed(fs::exists(m_folder)) {}
    LockFolderCleanup(LockFolderCleanup const&) = delete;
    LockFolderCleanup& operator=(LockFolderCleanup const&) = delete;
    ~LockFolderCleanup() {
        // The overload with an error code keeps remove_all from throwing file system errors out of
        // a destructor.
        std::error_code ignored;
        if (!m_existed)
            fs::remove_all(m_folder, ignored);
    }

private:
    // Must stay declared before m_existed: members are initialised in this order, and m_existed is
    // computed from this one.
    fs::path m_folder;
    bool m_existed;
};

// Runs the installed program the way the menu entry does (by name, through PATH) as an
// ordinary user, whose lock then lives in its own folder, apart from any other test's.
void run_installed_program_and_end_it_with_a_click() {
    // Decoded before the program starts, so that the work takes nothing from the time in which
    // picture 1 can be seen.
    auto frames = ExpectedFrames::decode();
    ASSERT_TRUE(frames) << frames.error();
    ScreenGeometry const& geometry = frames->geometry();
    auto server = XvfbServer::start();
    ASSERT_TRUE(server) << server.error();
    auto x = XConnection::open(server->display_name());
    ASSERT_TRUE(x) << x.error();

    // 65534 is the id of the user nobody on Debian, to whom setpriv switches below. Declared
    // before the program, so the folder is looked for before the program can make it.
    LockFolderCleanup const lock_folder_cleanup("/tmp/slideshow-65534");
    SpawnOptions both_outputs;
    both_outputs.merge_output = true;
    // setpriv drops root's user, group and supplementary groups and then replaces itself with
    // slideshow, so the exit status seen here is the program's own.
    auto program = ChildProcess::spawn(
        "setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "slideshow"},
        {"DISPLAY=" + server->display_name(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, both_outputs);
    ASSERT_TRUE(program) << program.error();

    // Six of the eight seconds, which leaves a margin for the click: its position is worked out
    // for picture 1, so that picture should still be on the screen.
    auto const deadline = std::chrono::steady_clock::now() + picture_one_shown_for;
    ::testing::AssertionResult shown = ::testing::AssertionFailure() << "no capture";
    RgbImage frame;
    while (std::chrono::steady_clock::now() < deadline) {
        auto capture = capture_screen(*x, geometry.client_on_screen());
        ASSERT_TRUE(capture) << capture.error();
        // Kept outside the loop, so the last capture can be saved if no capture matches.
        frame = std::move(*capture);
        shown = same_pixels(frame, frames->client(1), tolerance);
        if (shown)
            break;
        // Serves as the pause between captures, and reports a program that ends early at once,
        // with its output, instead of at the deadline.
        auto ended = program->wait_for_exit(100ms);
        ASSERT_FALSE(ended) << "slideshow " << ended->describe() << ":\n"
                            << program->standard_output();
    }
    // Saved before the assertion, which leaves the function when it fails.
    if (!shown)
        save_ppm(frame, "installed_program_frame.ppm");
    ASSERT_TRUE(shown) << "picture 1 is not alone in its place in the window (capture: "
                          "installed_program_frame.ppm)";

    // The background point is given in the window's coordinates, while the click needs those of
    // the screen.
    ASSERT_TRUE(click(*x, geometry.to_screen(geometry.background_in_client(1))));
    auto ended = program->wait_for_exit(exit_timeout);
    ASSERT_TRUE(ended) << "slideshow still runs after a click on its background:\n"
                       << program->standard_output();
    EXPECT_EQ(ended->describe(), exited_with(0)) << program->standard_output();
    EXPECT_EQ(program->standard_output(), "");
}

TEST(DebianPackage, InstallsWithDpkgRunsAndIsRemovedWithoutATrace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing a package with dpkg needs root";
    // Guards a copy the user installed: the test would install over it and remove it at the end.
    ASSERT_EQ(package_status(), "")
        << "slideshow is already known to dpkg on this machine; remove it first "
           "(dpkg --purge slideshow)";

    // Declared outside the block, because the list is needed after the package is gone.
    std::vector<fs::path> files;
    {
        InstalledPackage package(package_file);
        ASSERT_TRUE(package.installed())
            << "dpkg --install " << package.result().status.describe() << ":\n"
            << package.result().output;

        // dpkg lists directories as well. symlink_status does not follow links, so only regular
        // files are kept.
        for (std::string const& line :
             lines_of(output_of({"dpkg-query", "--listfiles", "slideshow"}))) {
            if (fs::is_regular_file(fs::symlink_status(line)))
                files.emplace_back(line);
        }
        // binary_search needs sorted input.
        std::sort(files.begin(), files.end());
        EXPECT_TRUE(std::binary_search(files.begin(), files.end(), "/usr/bin/slideshow"));
        // The same eleven files that the layout test expects in the package; the two must change
        // together.
        EXPECT_EQ(files.size(), 11U);

        // A fatal failure in there returns only from that function, so the removal below is still
        // carried out and checked.
        run_installed_program_and_end_it_with_a_click();

        // Removed explicitly so that the result can be checked; the destructor then finds no
        // status left and does nothing.
        auto removed = package.remove();
        EXPECT_TRUE(removed.succeeded()) << "dpkg --remove " << removed.status.describe() << ":\n"
                                         << removed.output;
    }

    EXPECT_EQ(package_status(), "") << "dpkg still knows the package after removing it";
    // symlink_status makes a dangling link count as left behind, where a plain exists() would
    // follow it and find nothing.
    for (fs::path const& file : files)
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file << " is left behind";
    EXPECT_FALSE(fs::exists("/usr/share/doc/slideshow"));
    for (char const* record : {"list", "md5sums"}) {
        fs::path const path = fs::path("/var/lib/dpkg/info") / (std::string("slideshow.") + record);
        EXPECT_FALSE(fs::exists(path)) << path << " is left behind";
    }
}

} // namespace
} // namespace install_test
