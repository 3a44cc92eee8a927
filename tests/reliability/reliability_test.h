#pragma once

#include "slideshow_test.h"

#include <chrono>
#include <string>
#include <vector>

namespace reliability {

using namespace std::chrono_literals;
using kit::ChildProcess;
using kit::Clock;
using kit::Credentials;

// A user of each test's own (uid and gid the build tree's base + number, no account needed),
// so that the tests run beside each other and beside the end-to-end tests without meeting at
// the lock.
Credentials test_user(int number);

// A copy of the program in a directory every user may enter, made once per test process:
// the build tree may lie where other users cannot reach it.
std::string const& shared_executable();

// Where the program keeps its lock for `uid`.
std::string lock_directory_of(uid_t uid);

// The message window of the run-time error report, if one is on screen.
std::optional<::Window> error_message_window(kit::XConnection const& x);

// Whether `window` has the keyboard focus.
bool has_focus(kit::XConnection const& x, ::Window window);

class ReliabilityTest : public e2e::SlideshowTest {
protected:
    void TearDown() override;

    // Later starts run the program as test user `number`. The user's lock directory is
    // removed when the user first comes up in a test, and when the test ends.
    void use_user(int number);
    Credentials const& user() const { return m_user; }

    // Waits until the window of `slideshow` itself is on screen: another process's window,
    // or one the server has not yet torn down, does not count.
    platform::Result<::Window> wait_for_own_window(ChildProcess& slideshow,
                                                   std::chrono::milliseconds timeout = 5s);

    // The process ends within `timeout` as a second instance does: status 0, nothing on
    // stderr.
    ::testing::AssertionResult ends_as_second_instance(ChildProcess& slideshow,
                                                       std::chrono::milliseconds timeout = 1s);

private:
    Credentials m_user;
    std::vector<std::string> m_cleanup; // lock directories to remove
};

} // namespace reliability
