#pragma once

#include "kit/child_process.h"
#include "kit/expected_frames.h"
#include "kit/x_connection.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// What the desktop tests share: the program as a session starts it, through another program
// (a locker, a compositor's X server), so that the test finds it by its window rather than as
// its own child.
namespace desktop {

using namespace std::chrono_literals;

// The slideshow executable under test.
std::string slideshow_executable();

// The built-in pictures as the client area must show them, decoded once.
kit::ExpectedFrames const& expected_frames();

// Makes this process the reaper of its orphaned descendants, so that a slideshow whose
// starter has ended can still be waited for, and its exit status read.
void adopt_orphans();

// Reaps the orphans adopt_orphans() brought in once they end; those still running after
// `grace` are terminated. To be called when the test's own children are gone.
void reap_orphans(std::chrono::milliseconds grace = 3s);

// Waits until exactly one slideshow window is viewable on `x`, and returns it.
platform::Result<::Window> wait_for_slideshow_window(kit::XConnection const& x,
                                                     std::chrono::milliseconds timeout);

// The process that owns `window`, from its _NET_WM_PID.
std::optional<pid_t> window_pid(kit::XConnection const& x, ::Window window);

// The running processes (not zombies) whose executable is `executable`, by default the
// slideshow under test.
std::vector<pid_t> running_slideshows(std::string const& executable = slideshow_executable());

// The parent of process `pid`, from /proc; nothing when it has ended.
std::optional<pid_t> parent_of(pid_t pid);

// This process's children, running or ended and not yet reaped.
std::vector<pid_t> children();

// Waits up to `timeout` for a descendant adopted by adopt_orphans(), none of `known` (such as
// the children() before it was started), to end; reaps it and returns its pid and wait status.
std::optional<std::pair<pid_t, int>> reap_ended_orphan(std::chrono::milliseconds timeout,
                                                       std::vector<pid_t> const& known);

// Waits for `pid`, a descendant adopted by adopt_orphans(), to end with status 0 within
// `timeout`.
::testing::AssertionResult adopted_process_ends_cleanly(pid_t pid,
                                                        std::chrono::milliseconds timeout);

// Runs a short command to its end with DISPLAY set to `display`, and returns its output;
// fails if it does not end with status 0 within 10 s.
platform::Result<std::string> run_command(std::vector<std::string> const& command,
                                          std::string const& display);

} // namespace desktop
