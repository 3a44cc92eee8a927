/*
 * Tests InstanceLock::take_in on real lock files in a temporary directory made for each test. The
 * result has two levels: an error when the place is not acceptable, and otherwise a lock whose
 * held() tells whether this taker got it. The first tests cover taking, releasing and
 * close-on-exec; the others prepare directories and files with something wrong and look for the
 * matching reason.
 */
#include "kit/temp_dir.h"
#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {
namespace {

namespace fs = std::filesystem;

// A fresh private directory, removed with everything in it at the end.
class LockDirectory : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with an empty root.
    void SetUp() override { ASSERT_FALSE(m_root.empty()) << "no temporary directory"; }

    std::string dir() const { return m_root.string(); }
    kit::TempDir const m_directory{"slideshow-lock-test"};
    // Members are initialised in order of declaration, so this has to follow m_directory.
    fs::path const m_root = m_directory.path();
};

TEST_F(LockDirectory, ASecondTakerSeesTheFirstUntilItLetsGo) {
    {
        // first lives only in this block; its destruction is what lets third take the lock.
        auto first = InstanceLock::take_in(dir());
        ASSERT_TRUE(first) << first.error().reason;
        EXPECT_TRUE(first->held());

        // A separate open of the same file, as another process would make.
        auto second = InstanceLock::take_in(dir());
        ASSERT_TRUE(second) << second.error().reason;
        // Losing to another holder is no error: the call succeeds and only held() is false.
        EXPECT_FALSE(second->held());
    }
    auto third = InstanceLock::take_in(dir());
    ASSERT_TRUE(third) << third.error().reason;
    EXPECT_TRUE(third->held());

    struct stat info{};
    ASSERT_EQ(::stat((m_root / "slideshow.lock").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LockDirectory, TheLockIsNotInheritedByProgramsItStarts) {
    auto lock = InstanceLock::take_in(dir());
    ASSERT_TRUE(lock) << lock.error().reason;
    ASSERT_TRUE(lock->held());
    // Every descriptor of the lock file is close-on-exec, so a child program cannot keep the
    // lock after this process ends.
    for (auto const& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto const target = fs::read_symlink(entry.path(), error);
        // Links that vanish meanwhile, and those of pipes or sockets, do not lead to the lock file
        // and are passed over.
        if (error || target != m_root / "slideshow.lock")
            continue;
        int const fd = std::stoi(entry.path().filename().string());
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
}

TEST_F(LockDirectory, RefusesPlacesAnotherUserCouldTamperWith) {
    struct Case {
        char const* name;
        void (*prepare)(fs::path const& root);
        std::string directory; // relative to the test's directory
        char const* reason;
    };
    // The cases use different letters in the shared root, so none disturbs another. The last field
    // is matched as a part of the reason, since the full text may say more.
    std::vector<Case> const cases{
        {"lock file is a symbolic link",
         [](fs::path const& root) {
             fs::create_directory(root / "a");
             // Private permissions, set whatever the umask, leave the link as the only ground for
             // refusal.
             fs::permissions(root / "a", fs::perms::owner_all);
             // The target exists, so a refusal cannot come from a dangling link.
             std::ofstream(root / "target");
             fs::create_symlink(root / "target", root / "a" / "slideshow.lock");
         },
         "a", "opening"},
        {"lock file is a directory",
         [](fs::path const& root) {
             fs::create_directory(root / "b");
             fs::permissions(root / "b", fs::perms::owner_all);
             fs::create_directory(root / "b" / "slideshow.lock");
         },
         "b", "opening"},
        {"directory writable by others",
         [](fs::path const& root) {
             fs::create_directory(root / "c");
             fs::permissions(root / "c", fs::perms::all);
         },
         "c", "writable only by it"},
        {"directory writable by its group",
         [](fs::path const& root) {
             fs::create_directory(root / "d");
             fs::permissions(root / "d", fs::perms::owner_all | fs::perms::group_write);
         },
         "d", "writable only by it"},
        {"directory is a symbolic link",
         [](fs::path const& root) {
             fs::create_directory(root / "e");
             fs::permissions(root / "e", fs::perms::owner_all);
             // e itself is private and owned by this user; only reaching it through a link is
             // wrong.
             fs::create_directory_symlink(root / "e", root / "f");
         },
         "f", "opening"},
        {"directory is missing", [](fs::path const&) {}, "g", "opening"},
    };
    for (Case const& c : cases) {
        c.prepare(m_root);
        auto lock = InstanceLock::take_in((m_root / c.directory).string());
        ASSERT_FALSE(lock) << c.name;
        EXPECT_EQ(lock.error().step, "testing for another instance") << c.name;
        EXPECT_NE(lock.error().reason.find(c.reason), std::string::npos)
            << c.name << ": " << lock.error().reason;
    }
}

TEST_F(LockDirectory, RefusesAnotherUsersDirectoryAndFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files away takes root";
    // The test runs as user 0 here, so this id is sure to be someone else's.
    uid_t const other = 65534;
    fs::create_directory(m_root / "theirs");
    fs::permissions(m_root / "theirs", fs::perms::owner_all);
    ASSERT_EQ(::chown((m_root / "theirs").c_str(), other, other), 0);
    auto in_theirs = InstanceLock::take_in((m_root / "theirs").string());
    ASSERT_FALSE(in_theirs);
    EXPECT_NE(in_theirs.error().reason.find("owned by this user"), std::string::npos);

    fs::create_directory(m_root / "mine");
    fs::permissions(m_root / "mine", fs::perms::owner_all);
    std::ofstream(m_root / "mine" / "slideshow.lock");
    ASSERT_EQ(::chown((m_root / "mine" / "slideshow.lock").c_str(), other, other), 0);
    auto their_file = InstanceLock::take_in((m_root / "mine").string());
    ASSERT_FALSE(their_file);
    // The longer phrase tells the file's check from the directory's, whose reason also has "owned
    // by this user".
    EXPECT_NE(their_file.error().reason.find("regular file owned by this user"), std::string::npos);
}

} // namespace
} // namespace platform::posix
