// The run-time error report after a failure that destroyed the window: the window procedure
// has posted WM_QUIT by the time the report comes, as when a paint fails while the window is
// first shown. The slideshow's own platform runs here with its showing made to fail that way.
// A second thread waits for the report's message box and presses its OK button.

#include "app/module1.h"
#include "kit/forwarding_backend.h"
#include "own_thread.h"
#include "platform/win32/win32_platform.h"

#include <gtest/gtest.h>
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

TEST(ErrorReportTest, ComesOnScreenAfterAFailureThatDestroyedTheWindow) {
    edge_cases::run_on_own_thread([] {
        auto const real = platform::win32::make_backend(SW_SHOWNORMAL);
        FailingShow failing(*real);
        platform::Platform platform(failing);
        Watch watch;
        HANDLE const watcher = CreateThread(nullptr, 0, press_ok_on_the_report, &watch, 0, nullptr);
        ASSERT_NE(watcher, nullptr) << "CreateThread failed: " << GetLastError();
        int const status = Module1::run_program(platform);
        InterlockedExchange(&watch.done, 1);
        WaitForSingleObject(watcher, INFINITE);
        CloseHandle(watcher);
        EXPECT_EQ(status, 1) << "the program's exit status";
        EXPECT_NE(InterlockedCompareExchange(&watch.seen, 0, 0), 0)
            << "the report's message box never came on screen";
    });
}
