#include "kit/poll_until.h"
#include "kit/temp_dir.h"
#include "kit/window_properties.h"
#include "kit/xtest_input.h"
#include "reliability_test.h"

#include <X11/keysym.h>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace reliability {
namespace {

namespace fs = std::filesystem;

constexpr int owner_number = 5;    // the user whose slideshow starts
constexpr int intruder_number = 6; // another user, who plants things

class LockSafetyTest : public ReliabilityTest {
protected:
    void TearDown() override {
        std::error_code ignored;
        for (fs::path const& path : m_scratch)
            fs::remove_all(path, ignored);
        if (m_made_run_user)
            fs::remove("/run/user", ignored);
        ReliabilityTest::TearDown();
    }

    // A new directory owned by `user` with `mode`, removed when the test ends.
    fs::path scratch_directory(Credentials const& user, fs::perms mode) {
        fs::path const& directory =
            m_intruder_directories.emplace_back("slideshow-intruder").path();
        EXPECT_FALSE(directory.empty()) << "no temporary directory";
        own(directory, user, mode);
        return directory;
    }

    // The runtime directory of the test's user, /run/user/<uid>, made for the test with
    // `owner` and `mode` and removed after it.
    fs::path runtime_directory(Credentials const& owner, fs::perms mode) {
        std::error_code error;
        if (!fs::exists("/run/user")) {
            fs::create_directories("/run/user", error);
            m_made_run_user = !error;
        }
        fs::path const directory = "/run/user/" + std::to_string(user().uid);
        fs::remove_all(directory, error);
        fs::create_directory(directory, error);
        EXPECT_FALSE(error) << error.message();
        m_scratch.push_back(directory);
        own(directory, owner, mode);
        return directory;
    }

    static void own(fs::path const& path, Credentials const& user, fs::perms mode) {
        EXPECT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0) << path;
        std::error_code error;
        fs::permissions(path, mode, error);
        EXPECT_FALSE(error) << path << ": " << error.message();
    }

    // Starts the slideshow, which must refuse: the run-time error report (a line on stderr
    // naming the step and the place, and the message window), no slideshow window, status 1
    // once the user dismisses the message.
    void expect_refusal(std::string const& place) {
        auto slideshow = start_slideshow();
        ASSERT_TRUE(slideshow) << slideshow.error();
        std::optional<::Window> message;
        auto const deadline = Clock::now() + 5s;
        kit::poll_until(
            [&] { return (message = error_message_window(x())) || !slideshow->running(); }, 5s,
            10ms);
        ASSERT_TRUE(message) << "no error message; the slideshow "
                             << (slideshow->running() ? "runs" : "ended") << ", stderr \""
                             << slideshow->error_output() << "\"";
        EXPECT_TRUE(kit::slideshow_windows(x()).empty()) << "it made its window all the same";
        // The message takes the focus when it is first exposed; a key before then is lost.
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        EXPECT_TRUE(kit::poll_until([&] { return has_focus(x(), *message); }, left, 10ms))
            << "the message did not take the keyboard focus";
        EXPECT_TRUE(kit::press_key(x(), XK_Return));
        auto const status = slideshow->wait_for_exit(2s);
        ASSERT_TRUE(status) << "still running after the message was dismissed";
        EXPECT_EQ(status->describe(), kit::exited_with(1));
        std::string const report = slideshow->error_output();
        EXPECT_TRUE(report.starts_with("slideshow: testing for another instance: ")) << report;
        EXPECT_NE(report.find(place), std::string::npos) << report;
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    }

    // Starts the slideshow, which must run normally, and ends it with a click.
    void expect_normal_run() {
        auto slideshow = start_slideshow();
        ASSERT_TRUE(slideshow) << slideshow.error();
        auto window = wait_for_own_window(*slideshow);
        ASSERT_TRUE(window) << window.error();
        EXPECT_TRUE(wait_for_frame(1));
        auto second = start_slideshow();
        ASSERT_TRUE(second) << second.error();
        EXPECT_TRUE(ends_as_second_instance(*second));
        ASSERT_TRUE(click_client(geometry().background_in_client(1)));
        EXPECT_TRUE(ends_cleanly(*slideshow));
    }

private:
    std::vector<fs::path> m_scratch;
    std::deque<kit::TempDir> m_intruder_directories;
    bool m_made_run_user = false;
};

// What a file looks like from outside: enough to tell that nothing wrote to it.
struct FileState {
    std::string content;
    struct timespec modified{};
    nlink_t links = 0;

    static FileState of(fs::path const& path) {
        FileState state;
        if (int const fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
            char buffer[4096];
            ssize_t count = 0;
            while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
                state.content.append(buffer, static_cast<std::size_t>(count));
            ::close(fd);
        }
        struct stat info{};
        if (::lstat(path.c_str(), &info) == 0) {
            state.modified = info.st_mtim;
            state.links = info.st_nlink;
        }
        return state;
    }
    bool operator==(FileState const& other) const {
        return content == other.content && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && links == other.links;
    }
};

std::vector<std::string> entries(fs::path const& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(directory, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two users each run their own slideshow on the same display; neither's lock holds the other
// back, and each user's second start still sees that user's own instance.
TEST_F(LockSafetyTest, TwoUsersEachRunTheirOwnInstance) {
    use_user(3);
    auto first = start_slideshow();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(wait_for_own_window(*first));
    use_user(4);
    auto other = start_slideshow();
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(wait_for_own_window(*other)) << "the other user's slideshow did not come up";
    EXPECT_EQ(kit::slideshow_windows(x()).size(), 2U);

    for (int number : {3, 4}) {
        use_user(number);
        auto again = start_slideshow();
        ASSERT_TRUE(again) << again.error();
        EXPECT_TRUE(ends_as_second_instance(*again)) << "user " << number;
        struct stat info{};
        std::string const directory = lock_directory_of(user().uid);
        ASSERT_EQ(::lstat(directory.c_str(), &info), 0) << directory;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, user().uid);
        EXPECT_EQ(info.st_mode & 07777, 0700U) << directory;
    }
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(other->running());
    EXPECT_TRUE(wait_for_frame(1));

    // The later window lies on top: the first click ends it, the second the other.
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    auto const other_status = other->wait_for_exit(3s);
    ASSERT_TRUE(other_status) << "the top slideshow did not end";
    EXPECT_EQ(other_status->describe(), kit::exited_with(0));
    EXPECT_TRUE(first->running());
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(*first));
}

// Things another user (or an earlier mishap) may leave where the lock goes. The program
// refuses them with its error report and writes nothing through them; with the plant gone,
// it runs again.
TEST_F(LockSafetyTest, RefusesPlantedLockPlacesAndWritesNothingThroughThem) {
    Credentials const intruder = test_user(intruder_number);
    use_user(intruder_number); // for the removal of its directory
    use_user(owner_number);
    Credentials const owner = user();
    std::string const lock_directory = lock_directory_of(user().uid);
    std::string const lock_file = lock_directory + "/slideshow.lock";
    auto const all = fs::perms::all;
    auto const owner_only = fs::perms::owner_all;

    struct Plant {
        char const* label;
        std::function<void(fs::path const& elsewhere)> make;
        std::string named; // the place the report names
    };
    std::vector<Plant> const plants{
        {"lock directory is a symbolic link to another user's directory",
         [&](fs::path const& elsewhere) {
             fs::create_directory_symlink(elsewhere, lock_directory);
         },
         lock_directory},
        {"lock directory belongs to another user and anyone may write to it",
         [&](fs::path const&) {
             fs::create_directory(lock_directory);
             own(lock_directory, intruder, all | fs::perms::sticky_bit);
         },
         lock_directory},
        {"lock directory belongs to another user",
         [&](fs::path const&) {
             fs::create_directory(lock_directory);
             own(lock_directory, intruder, owner_only);
         },
         lock_directory},
        {"lock directory is the user's but anyone may write to it",
         [&](fs::path const&) {
             fs::create_directory(lock_directory);
             own(lock_directory, owner, all);
         },
         lock_directory},
        {"lock file is a symbolic link to another user's file",
         [&](fs::path const& elsewhere) {
             fs::create_directory(lock_directory);
             own(lock_directory, owner, owner_only);
             fs::create_symlink(elsewhere / "victim", lock_file);
             EXPECT_EQ(::lchown(lock_file.c_str(), owner.uid, owner.gid), 0);
         },
         lock_file},
        {"lock file is a hard link to another user's file",
         [&](fs::path const& elsewhere) {
             fs::create_directory(lock_directory);
             own(lock_directory, owner, owner_only);
             fs::create_hard_link(elsewhere / "victim", lock_file);
         },
         lock_file},
        {"lock file is a named pipe",
         [&](fs::path const&) {
             fs::create_directory(lock_directory);
             own(lock_directory, owner, owner_only);
             EXPECT_EQ(::mkfifo(lock_file.c_str(), 0600), 0);
             own(lock_file, owner, fs::perms::owner_read | fs::perms::owner_write);
         },
         lock_file},
        {"lock file is a directory",
         [&](fs::path const&) {
             fs::create_directory(lock_directory);
             own(lock_directory, owner, owner_only);
             fs::create_directory(lock_file);
             own(lock_file, owner, owner_only);
         },
         lock_file},
    };

    for (Plant const& plant : plants) {
        SCOPED_TRACE(plant.label);
        std::error_code ignored;
        fs::remove_all(lock_directory, ignored);
        // The intruder's own directory, open to all, with a file anyone may write.
        fs::path const elsewhere = scratch_directory(intruder, all);
        std::ofstream(elsewhere / "victim") << "the intruder's file\n";
        own(elsewhere / "victim", intruder, all);
        plant.make(elsewhere);
        auto const victim_before = FileState::of(elsewhere / "victim");
        auto const elsewhere_before = entries(elsewhere);

        expect_refusal(plant.named);
        EXPECT_TRUE(FileState::of(elsewhere / "victim") == victim_before)
            << "the intruder's file changed";
        EXPECT_EQ(entries(elsewhere), elsewhere_before) << "files appeared in " << elsewhere;
    }
    std::error_code ignored;
    fs::remove_all(lock_directory, ignored);
    expect_normal_run();
}

// Every instance holds the lock in /tmp/slideshow-<uid>, and in the user's runtime directory
// /run/user/<uid> as well when it is private: that directory appearing or vanishing between
// two starts lets no second slideshow run.
TEST_F(LockSafetyTest, RuntimeDirectoryComingOrGoingBetweenStartsChangesNothing) {
    use_user(7);
    std::string const runtime = "/run/user/" + std::to_string(user().uid);
    for (bool appears : {true, false}) {
        SCOPED_TRACE(appears ? "runtime directory made after the first start"
                             : "runtime directory removed after the first start");
        std::error_code ignored;
        fs::remove_all(runtime, ignored);
        if (!appears)
            runtime_directory(user(), fs::perms::owner_all);
        auto first = start_slideshow();
        ASSERT_TRUE(first) << first.error();
        ASSERT_TRUE(wait_for_own_window(*first));
        EXPECT_TRUE(wait_for_frame(1));
        if (appears)
            runtime_directory(user(), fs::perms::owner_all);
        else
            fs::remove_all(runtime);

        auto second = start_slideshow();
        ASSERT_TRUE(second) << second.error();
        EXPECT_TRUE(ends_as_second_instance(*second));
        EXPECT_TRUE(fs::is_regular_file(lock_directory_of(user().uid) + "/slideshow.lock"));
        ASSERT_TRUE(click_client(geometry().background_in_client(1)));
        EXPECT_TRUE(ends_cleanly(*first));
    }
}

// Another user can make /tmp/slideshow-<uid> before the user's first start; a private runtime
// directory then holds the lock alone, and the slideshow still runs one at a time.
TEST_F(LockSafetyTest, RuntimeDirectoryHoldsTheLockWhenTmpIsTaken) {
    Credentials const intruder = test_user(intruder_number);
    use_user(intruder_number); // for the removal of its directory
    use_user(8);
    std::string const shared = lock_directory_of(user().uid);
    std::error_code ignored;
    fs::remove_all(shared, ignored);
    fs::create_directory(shared);
    own(shared, intruder, fs::perms::all);
    fs::path const runtime = runtime_directory(user(), fs::perms::owner_all);
    expect_normal_run();
    EXPECT_TRUE(fs::is_regular_file(runtime / "slideshow.lock"));
    EXPECT_TRUE(entries(shared).empty()) << "the lock went into " << shared;
}

} // namespace
} // namespace reliability
