#pragma once

#include "kit/child_process.h"
#include "kit/error_printer.h"
#include "kit/expected_frames.h"
#include "kit/screen_geometry.h"
#include "kit/x_connection.h"
#include "target.h"
#include "test_desktop.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace kit;
using namespace std::chrono_literals;

// The target the tests run against: the one chosen on the command line, or else the Linux
// build of this tree.
Target const& target();

// The Linux program of this build tree.
std::string slideshow_executable();

// Each test gets its own desktop (an Xvfb with a connection to it, or a headless sway, as the
// target chooses), and starts the real slideshow there, as the target runs it. A fixture that
// overrides dpi() runs the program at that resolution, one that overrides physical_dpi() on an
// X server that reports another size in millimetres.
class SlideshowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The target this test runs: the one chosen on the command line, unless the fixture
    // names its own.
    virtual Target const& target() const { return e2e::target(); }

    // The screen resolution the program sees in this test.
    virtual int dpi() const { return 96; }
    // The resolution the X server reports from its screen's size in millimetres, which is no
    // setting: the program's resolution stays dpi().
    virtual int physical_dpi() const { return 96; }

    TestDesktop& desktop() const { return *m_desktop; }
    // The X server's connection, for the tests that only run on one.
    XConnection const& x() const { return *m_desktop->x(); }
    std::string const& display_name() const { return m_desktop->name(); }
    ScreenGeometry const& geometry() const { return *m_geometry; }
    ExpectedFrames const& frames() const { return *m_frames; }

    // Starts the slideshow on this test's display, as the target does, or as the user given
    // to run_as; at once or when `gate` opens.
    platform::Result<ChildProcess> start_slideshow(std::vector<std::string> const& arguments = {},
                                                   StartGate const* gate = nullptr);

    // What a program started on this test's desktop gets as its environment: this process's,
    // less any display of the session running the tests, and the desktop's own entries.
    std::vector<std::string> program_environment() const;

    // Later starts run `executable` (a copy of the Linux program that `user` can reach) as
    // `user`.
    void run_as(Credentials user, std::string executable);

    // The program's top-level windows, mapped or not: its WM_CLASS (or application id) and the
    // form's title.
    std::vector<WindowId> program_windows() const;

    // Waits until a slideshow window is on screen, and returns it; by default for 5 s plus
    // the target's startup allowance. Fails at once if `slideshow` ends meanwhile.
    platform::Result<WindowId>
    wait_for_window(ChildProcess& slideshow, std::optional<std::chrono::milliseconds> timeout = {});

    // The window is mapped with its client area exactly where it belongs at this test's DPI; on
    // a desktop that places windows itself, of the size it belongs.
    ::testing::AssertionResult window_in_place(WindowId window);

    // Waits until the window of `slideshow` is on screen (as wait_for_window), in place, and
    // shows picture 1 within `picture_timeout` of that; the error names the step that failed.
    platform::Result<WindowId> wait_for_picture_one(ChildProcess& slideshow,
                                                    std::chrono::milliseconds picture_timeout = 5s);

    // A slideshow and its window, on screen in place with picture 1.
    struct ShownSlideshow {
        ChildProcess process;
        WindowId window = 0;
    };

    // Starts the slideshow with `arguments` and waits for picture 1 (wait_for_picture_one).
    platform::Result<ShownSlideshow>
    start_showing_picture_one(std::vector<std::string> const& arguments = {},
                              std::chrono::milliseconds picture_timeout = 5s);

    platform::Result<RgbImage> capture_client();

    // The client area shows frame `frame`'s picture at its place, and black elsewhere: exactly,
    // or within the target's tolerance.
    ::testing::AssertionResult shows_frame(int frame);

    // Captures the client area every 20 ms until it shows `frame`, for up to `timeout`.
    ::testing::AssertionResult wait_for_frame(int frame, std::chrono::milliseconds timeout = 5s);

    // Where the client area is on the screen: the layout's place until a window was found in
    // place, then that window's.
    platform::PixelRect client_on_screen() const { return m_client; }
    platform::PixelPoint to_screen(platform::PixelPoint client) const {
        return {m_client.x + client.x, m_client.y + client.y};
    }

    // The user's pointer, at points of the client area, and its buttons (1 left, 2 middle,
    // 3 right, 4 and 5 the wheel).
    ::testing::AssertionResult move_pointer(platform::PixelPoint point);
    ::testing::AssertionResult button_down(unsigned int button = 1);
    ::testing::AssertionResult button_up(unsigned int button = 1);
    // Presses `button` at `press` and lets go at `release`.
    ::testing::AssertionResult drag(platform::PixelPoint press, platform::PixelPoint release,
                                    unsigned int button = 1);
    // Clicks `button`, by default the left one, at a point of the client area.
    ::testing::AssertionResult click_client(platform::PixelPoint point, unsigned int button = 1);

    // The process ends with status 0 within `timeout`, and no slideshow window is left.
    ::testing::AssertionResult ends_cleanly(ChildProcess& slideshow,
                                            std::chrono::milliseconds timeout = 5s);

    // Ends this test's X server or compositor with `signal`.
    void stop_x_server(int signal = SIGTERM);

    // Sleeps until `since_start` after the process's exec.
    static void sleep_until(ChildProcess const& process, std::chrono::milliseconds since_start);

private:
    std::unique_ptr<TestDesktop> m_desktop;
    std::optional<ScreenGeometry> m_geometry;
    platform::PixelRect m_client;
    ExpectedFrames const* m_frames = nullptr;
    bool m_available = false; // the target runs here: the test was not skipped
    bool m_dpi_changed = false;
    std::optional<Credentials> m_run_as;
    std::string m_run_as_executable;
};

} // namespace e2e
