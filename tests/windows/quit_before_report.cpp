// The run-time error report after a failure that destroyed the window: the window procedure
// has posted WM_QUIT by the time the report comes, as when a paint fails while the window is
// first shown. The slideshow's own platform runs here with its showing made to fail that way.
// A second thread waits for the report's message box and presses its OK button. Exits 0 when
// the program ended with status 1 after its message box was on screen.

#include "app/module1.h"
#include "kit/forwarding_backend.h"
#include "platform/win32/win32_platform.h"

#include <cstdio>
#include <windows.h>

namespace {

using namespace platform;

// The real backend, but showing the window destroys it and fails.
class FailingShow final : public kit::ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;

    Outcome show_window(std::string const& step) override {
        if (auto status = real().show_window(step); !status)
            return status;
        if (auto status = real().close_window("closing the window"); !status)
            return status;
        return Error{step, "made to fail by the test"};
    }
};

struct Watch {
    volatile LONG done = 0;
    volatile LONG seen = 0;
};

DWORD WINAPI press_ok_on_the_report(void* parameter) {
    auto* const watch = static_cast<Watch*>(parameter);
    for (int wait = 0; wait < 300 && InterlockedCompareExchange(&watch->done, 0, 0) == 0; ++wait) {
        HWND const box = FindWindowW(L"#32770", L"Slideshow");
        if (box != nullptr && IsWindowVisible(box)) {
            InterlockedExchange(&watch->seen, 1);
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        Sleep(50);
    }
    return 0;
}

} // namespace

int main() {
    auto const real = platform::win32::make_backend(SW_SHOWNORMAL);
    FailingShow failing(*real);
    platform::Platform platform(failing);
    Watch watch;
    HANDLE const watcher = CreateThread(nullptr, 0, press_ok_on_the_report, &watch, 0, nullptr);
    if (watcher == nullptr) {
        std::fprintf(stderr, "CreateThread failed: %lu\n", GetLastError());
        return 3;
    }
    int const status = Module1::run_program(platform);
    InterlockedExchange(&watch.done, 1);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    if (status != 1) {
        std::fprintf(stderr, "the program ended with status %d, not 1\n", status);
        return 2;
    }
    if (InterlockedCompareExchange(&watch.seen, 0, 0) == 0) {
        std::fprintf(stderr, "the report's message box never came on screen\n");
        return 1;
    }
    return 0;
}
