#include "reliability_test.h"

#include "kit/window_properties.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace reliability {

namespace fs = std::filesystem;

namespace {

constexpr uid_t first_test_uid = SLIDESHOW_FIRST_TEST_UID;

// The shared copy and its directory, removed when the test process ends.
class SharedCopy {
public:
    SharedCopy() {
        std::string pattern = (fs::temp_directory_path() / "slideshow-reliability-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_directory = pattern;
        std::error_code error;
        fs::permissions(m_directory,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
        fs::path const copy = m_directory / "slideshow";
        if (!error && fs::copy_file(e2e::slideshow_executable(), copy, error))
            m_path = copy.string();
    }
    SharedCopy(SharedCopy const&) = delete;
    SharedCopy& operator=(SharedCopy const&) = delete;
    ~SharedCopy() {
        std::error_code ignored;
        if (!m_directory.empty())
            fs::remove_all(m_directory, ignored);
    }

    // Empty when the copy could not be made.
    std::string const& path() const { return m_path; }

private:
    fs::path m_directory;
    std::string m_path;
};

} // namespace

Credentials test_user(int number) {
    auto const id = first_test_uid + static_cast<uid_t>(number);
    return {id, static_cast<gid_t>(id)};
}

std::string const& shared_executable() {
    static SharedCopy const copy;
    return copy.path();
}

std::string fallback_lock_directory(uid_t uid) {
    return "/tmp/slideshow-" + std::to_string(uid);
}

std::optional<::Window> error_message_window(kit::XConnection const& x) {
    std::optional<::Window> found;
    for (::Window const window : kit::top_level_windows(x)) {
        auto const hint = kit::window_class(x, window);
        auto const place = kit::window_place(x, window);
        if (hint && hint->instance == "slideshow-error" && place && place->viewable)
            found = window;
    }
    return found;
}

void ReliabilityTest::use_user(int number) {
    ASSERT_FALSE(shared_executable().empty()) << "no copy of the program for other users";
    m_user = test_user(number);
    run_as(m_user, shared_executable());
    std::string const directory = fallback_lock_directory(m_user.uid);
    if (std::find(m_cleanup.begin(), m_cleanup.end(), directory) != m_cleanup.end())
        return;
    // A directory left by an earlier run that was cut short.
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    m_cleanup.push_back(directory);
}

void ReliabilityTest::TearDown() {
    std::error_code ignored;
    for (std::string const& directory : m_cleanup)
        fs::remove_all(directory, ignored); // a planted symbolic link goes, not its target
}

platform::Result<::Window> ReliabilityTest::wait_for_own_window(ChildProcess& slideshow,
                                                                std::chrono::milliseconds timeout) {
    std::string const step = "waiting for the window of process " + std::to_string(slideshow.pid());
    auto const deadline = Clock::now() + timeout;
    for (;;) {
        for (::Window const window : kit::windows_of(x(), slideshow.pid())) {
            auto const place = kit::window_place(x(), window);
            if (place && place->viewable)
                return window;
        }
        if (auto const status = slideshow.wait_for_exit(0ms))
            return platform::Error{step, "it " + status->describe() + "; stderr \"" +
                                             slideshow.error_output() + "\""};
        if (Clock::now() >= deadline)
            return platform::Error{step, "none on screen after " + std::to_string(timeout.count()) +
                                             " ms"};
        std::this_thread::sleep_for(10ms);
    }
}

::testing::AssertionResult
ReliabilityTest::ends_as_second_instance(ChildProcess& slideshow,
                                         std::chrono::milliseconds timeout) {
    auto const status = slideshow.wait_for_exit(timeout);
    if (!status)
        return ::testing::AssertionFailure() << "still running " << timeout.count() << " ms later";
    if (status->describe() != kit::exited_with(0) || !slideshow.error_output().empty())
        return ::testing::AssertionFailure()
               << "it " << status->describe() << ", stderr \"" << slideshow.error_output() << "\"";
    return ::testing::AssertionSuccess();
}

} // namespace reliability
