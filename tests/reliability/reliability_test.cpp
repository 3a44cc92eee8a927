/*
 * Gives the reliability tests separate users to run the slideshow as, and the waits and checks
 * they share. use_user comes first: it selects the user for later starts and clears that user's
 * lock directory, which TearDown removes again. The waiting helpers take a started process and
 * report an early exit or a timeout with its details.
 */
#include "reliability_test.h"

#include "kit/poll_until.h"
#include "kit/shared_copy.h"
#include "kit/window_properties.h"

#include <algorithm>
#include <filesystem>

namespace reliability {

namespace fs = std::filesystem;

namespace {

constexpr uid_t first_test_uid = SLIDESHOW_FIRST_TEST_UID;

} // namespace

// User and group share one id, so different numbers give different users and therefore different
// lock directories.
Credentials test_user(int number) {
    auto const id = first_test_uid + static_cast<uid_t>(number);
    return {id, static_cast<gid_t>(id)};
}

std::string const& shared_executable() {
    // Removed when the test process ends.
    static kit::SharedCopy const copy(e2e::slideshow_executable(), "slideshow-reliability");
    // Both statics are built on the first call and live until the process exits, so the returned
    // reference stays valid across tests.
    static std::string const path = copy.path().string();
    return path;
}

std::string lock_directory_of(uid_t uid) {
    return "/tmp/slideshow-" + std::to_string(uid);
}

// Only a viewable window counts, so one that exists but is not yet mapped gives nullopt. With
// several matches the last one listed is returned.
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

bool has_focus(kit::XConnection const& x, ::Window window) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display(), &focus, &revert);
    // With no focus window the server reports None or PointerRoot, and neither equals a real
    // window's id.
    return focus == window;
}

void ReliabilityTest::use_user(int number) {
    ASSERT_FALSE(shared_executable().empty()) << "no copy of the program for other users";
    m_user = test_user(number);
    run_as(m_user, shared_executable());
    std::string const directory = lock_directory_of(m_user.uid);
    // A test may come back to a user whose slideshow is still running, as when it switches between
    // users 3 and 4. Removing the directory again would take the lock away from that instance, so
    // it is cleared only on the user's first use in a test.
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
    // An empty optional keeps the poll going; a window or an Error ends it. A slideshow that dies
    // early is thus reported at once with its stderr, without waiting out the timeout.
    auto found = kit::poll_until(
        [&]() -> std::optional<platform::Result<::Window>> {
            for (::Window const window : kit::windows_of(x(), slideshow.pid())) {
                auto const place = kit::window_place(x(), window);
                if (place && place->viewable)
                    return window;
            }
            // A zero timeout only asks whether the process has ended.
            if (auto const status = slideshow.wait_for_exit(0ms))
                return platform::Error{step, "it " + status->describe() + "; stderr \"" +
                                                 slideshow.error_output() + "\""};
            return std::nullopt;
        },
        timeout, 10ms);
    if (!found)
        return platform::Error{step,
                               "none on screen after " + std::to_string(timeout.count()) + " ms"};
    return std::move(*found);
}

::testing::AssertionResult
ReliabilityTest::ends_as_second_instance(ChildProcess& slideshow,
                                         std::chrono::milliseconds timeout) {
    auto const status = slideshow.wait_for_exit(timeout);
    if (!status)
        return ::testing::AssertionFailure() << "still running " << timeout.count() << " ms later";
    // A second instance has to give way silently: status 0 with anything on stderr still fails.
    if (status->describe() != kit::exited_with(0) || !slideshow.error_output().empty())
        return ::testing::AssertionFailure()
               << "it " << status->describe() << ", stderr \"" << slideshow.error_output() << "\"";
    return ::testing::AssertionSuccess();
}

} // namespace reliability
