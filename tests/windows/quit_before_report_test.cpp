// The run-time error report after a failure that destroyed the window: the window procedure
// has posted WM_QUIT by the time the report comes, as when a paint fails while the window is
// first shown. The slideshow's own platform runs here with its showing made to fail that way.
// A second thread waits for the report's message box and presses its OK button.

#include "app/module1.h"
#include "own_thread.h"
#include "platform/win32/win32_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

using namespace platform;

// The real platform, but showing the window destroys it and fails.
class FailingShow final : public Platform {
public:
    explicit FailingShow(Platform& real) : m_real(real) {}

    Result<InstanceTest> test_previous_instance() override {
        return m_real.test_previous_instance();
    }
    Result<int> screen_dpi() override { return m_real.screen_dpi(); }
    Status create_window(WindowSpec const& spec) override { return m_real.create_window(spec); }
    Result<PixelSize> create_picture(PictureId id, std::span<const std::uint8_t> jpeg,
                                     PixelPoint origin) override {
        return m_real.create_picture(id, jpeg, origin);
    }
    Status set_picture_visibility(PictureId id, Visibility visibility) override {
        return m_real.set_picture_visibility(id, visibility);
    }
    Status move_picture(PictureId id, PixelPoint origin) override {
        return m_real.move_picture(id, origin);
    }
    Status resize_client_area(PixelSize size) override { return m_real.resize_client_area(size); }
    Status set_window_input(InputState state) override { return m_real.set_window_input(state); }
    Status show_window() override {
        if (auto status = m_real.show_window(); !status)
            return status;
        if (auto status = m_real.close_window(); !status)
            return status;
        return Error{"showing the window", "made to fail by the test"};
    }
    Status close_window() override { return m_real.close_window(); }
    Status arm_timer(TimerId id, std::chrono::milliseconds interval) override {
        return m_real.arm_timer(id, interval);
    }
    Status disarm_timer(TimerId id) override { return m_real.disarm_timer(id); }
    Status run_event_loop(WindowEvents& events) override { return m_real.run_event_loop(events); }
    void report_error(Error const& error) override { m_real.report_error(error); }

private:
    Platform& m_real;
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
        platform::win32::Win32Platform real(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
        FailingShow platform(real);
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
