#pragma once

// The promises of the platform seam that no capture of the running program can see, checked
// in-process against a backend behind the platform: the same cases for the X11 backend on a
// private Xvfb and for the Win32 backend under Wine, and the cases of misuse also for the
// core's fake backend. What differs between them is here.

#include "platform/backend.h"

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <span>

namespace contract {

// Where the cases put the window's client area on the screen, in pixels.
inline constexpr platform::PixelRect client_area{120, 80, 320, 240};

// One backend under test, with the means to look at its window and to click on it.
class Backend {
public:
    virtual ~Backend() = default;

    // A new native backend, with no window yet.
    virtual std::unique_ptr<platform::Backend> make_backend() = 0;

    // The colour drawn at `point` of the client area.
    virtual platform::Result<platform::Rgb> pixel(platform::PixelPoint point) = 0;

    // Presses and releases the left button at `point` of the client area through the
    // system's own input, as a user's mouse does; the window gets the click from its event
    // loop afterwards.
    virtual platform::Outcome click(platform::PixelPoint point) = 0;

    // The time on the clock that the backend's timers follow.
    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

// The backend linked into this test program; started afresh for each case.
platform::Result<std::unique_ptr<Backend>> start_backend();

// Why this machine cannot run the backend's cases at all (its compositor is not installed, say),
// or nothing: they are then skipped with that reason.
std::optional<std::string> backend_cannot_run();

enum class CaseKind {
    Timing, // about time, the screen or input: for the real backends
    Misuse, // about what a verb answers: for every backend, the fake one too
};

// One promise, checked against a backend.
struct ContractCase {
    char const* name;
    void (*check)(Backend&);
    CaseKind kind = CaseKind::Timing;
};

// Every case of the table.
std::span<ContractCase const> contract_cases();

// For the names of the cases in GoogleTest's messages.
void PrintTo(ContractCase const& contract_case, std::ostream* out);

} // namespace contract
