#pragma once

#include <thread>
#include <utility>

namespace edge_cases {

// Runs `body` on a thread of its own and waits for it to end. A case that runs the slideshow's
// event loop runs it there, as the program's main thread does in a process of its own: what
// the case leaves in the thread's message queue (the quit that a destroyed window posts) and
// its COM apartment end with the thread, and the next case starts afresh.
template <typename Body>
void run_on_own_thread(Body&& body) {
    std::thread(std::forward<Body>(body)).join();
}

} // namespace edge_cases
