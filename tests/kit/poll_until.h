#pragma once

#include <chrono>
#include <thread>

namespace kit {

// Asks `condition` every `interval` until its answer holds or `timeout` has passed, and
// returns the last answer: a bool, an optional, a Result or an AssertionResult. For what a
// test can only look at from outside, such as windows on the X server, the pixels on screen
// or a file another process writes; the end of a child is waited for, not polled
// (ChildProcess::wait_for_exit).
template <typename Condition>
auto poll_until(Condition&& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds{20}) {
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto answer = condition();
        if (static_cast<bool>(answer) || std::chrono::steady_clock::now() >= deadline)
            return answer;
        std::this_thread::sleep_for(interval);
    }
}

} // namespace kit
