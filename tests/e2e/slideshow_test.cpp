/*
 * Gives a test its own desktop, starts the real program there and judges it by the pixels on
 * screen. SetUp settles the target, then the geometry for the DPI, from which both the expected
 * frames and the desktop are made. Once a window is found in place, m_client holds its position,
 * and captures and pointer moves are worked out from that. Waiting is done by polling, and
 * failures come back as values, so the test chooses whether to stop. TearDown puts back what the
 * test changed outside its own objects.
 */
#include "slideshow_test.h"

#include "kit/poll_until.h"
#include "slideshow/form1.h"

#include <algorithm>
#include <map>
#include <thread>

namespace e2e {

namespace {

constexpr auto poll_interval = 20ms;
// The DPI at which SetUp leaves the desktop's setting alone, and to which TearDown returns it.
constexpr int usual_dpi = 96;

// The pictures as they must look at each DPI, decoded once per test program.
platform::Result<ExpectedFrames const*> expected_frames(ScreenGeometry const& geometry) {
    // Keyed by DPI alone. A std::map never moves its elements, so a pointer handed to one test
    // stays valid when a later test adds another DPI.
    static std::map<int, ExpectedFrames> decoded;
    auto found = decoded.find(geometry.dpi());
    if (found == decoded.end()) {
        auto frames = ExpectedFrames::decode(geometry);
        // A failed decode is not stored, so the next test at this DPI tries again.
        if (!frames)
            return frames.error();
        found = decoded.emplace(geometry.dpi(), std::move(*frames)).first;
    }
    return &found->second;
}

// The command line wins over the build tree's program. The result is null only when nothing was
// chosen and no executable was compiled in, or when linux_target gave none.
Target const* target_or_default() {
    if (Target const* chosen = target_under_test())
        return chosen;
#ifdef SLIDESHOW_EXECUTABLE
    static auto const this_tree = linux_target(slideshow_executable());
    return this_tree.get();
#else
    return nullptr;
#endif
}

} // namespace

#ifdef SLIDESHOW_EXECUTABLE
std::string slideshow_executable() {
    return SLIDESHOW_EXECUTABLE;
}
#endif

// Must not be called while target_or_default() is null; SetUp asserts that before anything else.
Target const& target() {
    return *target_or_default();
}

void SlideshowTest::SetUp() {
    ASSERT_NE(target_or_default(), nullptr) << "no --target on the command line";
    // Two layers: an error means the check itself failed, which fails the test; a value holding a
    // reason means the target cannot run here, which skips it.
    auto unavailable = target().unavailable();
    ASSERT_TRUE(unavailable) << unavailable.error();
    if (*unavailable)
        GTEST_SKIP() << target().name() << " cannot run here: " << **unavailable;
    // Set before the desktop starts, so that TearDown still cleans up when one of the later steps
    // fails.
    m_available = true;

    m_geometry.emplace(dpi());
    m_client = m_geometry->client_on_screen();
    auto frames = expected_frames(*m_geometry);
    ASSERT_TRUE(frames) << frames.error();
    m_frames = *frames;
    auto desktop = target().start_desktop(*m_geometry, physical_dpi());
    ASSERT_TRUE(desktop) << desktop.error();
    m_desktop = std::move(*desktop);
    if (auto const reason = target().cannot_show(*m_desktop, dpi())) {
        // Back to false, so that TearDown does nothing for a test skipped here.
        m_available = false;
        GTEST_SKIP() << target().name() << " cannot show " << dpi() << " dpi here: " << *reason;
    }
    if (dpi() != usual_dpi) {
        // Set before the call, so that a change that fails halfway is also undone in TearDown.
        m_dpi_changed = true;
        auto const status = target().use_dpi(*m_desktop, dpi());
        ASSERT_TRUE(status) << status.error();
    }
}

void SlideshowTest::TearDown() {
    if (!m_available)
        return;
    // The test's programs are gone by now; what they leave behind must not reach the next.
    if (m_dpi_changed && m_desktop) {
        auto const status = target().use_dpi(*m_desktop, usual_dpi);
        EXPECT_TRUE(status) << status.error();
    }
    // Runs even if the desktop never started or restoring the DPI failed, because the check above
    // only records its failure.
    auto const status = target().clean_up();
    EXPECT_TRUE(status) << status.error();
}

platform::Result<ChildProcess>
SlideshowTest::start_slideshow(std::vector<std::string> const& arguments, StartGate const* gate) {
    SpawnOptions options;
    options.run_as = m_run_as;
    options.gate = gate;
    // Another user's start bypasses the target and spawns the given executable directly, so the
    // environment that leads it to this desktop has to be passed here.
    if (m_run_as)
        return ChildProcess::spawn(m_run_as_executable, arguments, program_environment(), options);
    return target().start(arguments, *m_desktop, options);
}

std::vector<std::string> SlideshowTest::program_environment() const {
    std::vector<std::string> environment = environment_for(std::nullopt);
    std::vector<std::string> const desktop_entries = m_desktop->environment();
    std::erase_if(environment, [&](std::string const& entry) {
        // The name keeps its '=': "DISPLAY=:0" gives "DISPLAY=", which matches the desktop's own
        // DISPLAY entry but not a longer name such as "DISPLAY_X=1". Matching entries are removed
        // first, so no variable appears twice with different values.
        std::string const name = entry.substr(0, entry.find('=') + 1);
        return std::ranges::any_of(desktop_entries,
                                   [&](std::string const& ours) { return ours.starts_with(name); });
    });
    environment.insert(environment.end(), desktop_entries.begin(), desktop_entries.end());
    return environment;
}

void SlideshowTest::run_as(Credentials user, std::string executable) {
    m_run_as = user;
    m_run_as_executable = std::move(executable);
}

std::vector<WindowId> SlideshowTest::program_windows() const {
    return m_desktop->program_windows(target().window_class());
}

platform::Result<WindowId>
SlideshowTest::wait_for_window(ChildProcess& slideshow,
                               std::optional<std::chrono::milliseconds> timeout) {
    std::string const step = "waiting for the slideshow window";
    auto const limit = timeout.value_or(5s + target().startup_allowance());
    // An empty optional means look again; a filled one ends the wait, whether it holds a window or
    // an error. That is how a program that has ended is reported at once and not after the whole
    // timeout.
    auto found = poll_until(
        [&]() -> std::optional<platform::Result<WindowId>> {
            for (WindowId const window : program_windows()) {
                // A window without a client area is not on screen yet, so it is passed over.
                if (m_desktop->client_area(window))
                    return window;
            }
            // Ending at once with status 0 is what a second instance does.
            if (auto const status = slideshow.wait_for_exit(0ms))
                return platform::Error{step, "the slideshow " + status->describe() +
                                                 " (is another one running for this user?); "
                                                 "stderr \"" +
                                                 slideshow.error_output() + "\""};
            return std::nullopt;
        },
        limit, poll_interval);
    if (!found)
        return platform::Error{step,
                               "none on screen after " + std::to_string(limit.count()) + " ms"};
    return std::move(*found);
}

platform::Result<WindowId>
SlideshowTest::wait_for_picture_one(ChildProcess& slideshow,
                                    std::chrono::milliseconds picture_timeout) {
    auto window = wait_for_window(slideshow);
    if (!window)
        return window;
    // The place is read again at each look until picture 1 is there: a Wayland window may be
    // laid out again once the compositor tells the program its output's scale, which Mutter
    // does only after the window is shown.
    std::string step = "placing the slideshow window";
    // The order matters: window_in_place stores the window's position in m_client, and shows_frame
    // captures exactly that rectangle. `step` is set at each look, so after a timeout it names the
    // check that failed last.
    auto const shown = poll_until(
        [&] {
            auto in_place = window_in_place(*window);
            if (!in_place) {
                step = "placing the slideshow window";
                return in_place;
            }
            step = "waiting for picture 1";
            return shows_frame(1);
        },
        picture_timeout, poll_interval);
    if (!shown)
        return platform::Error{step, shown.message()};
    return window;
}

platform::Result<SlideshowTest::ShownSlideshow>
SlideshowTest::start_showing_picture_one(std::vector<std::string> const& arguments,
                                         std::chrono::milliseconds picture_timeout) {
    auto slideshow = start_slideshow(arguments);
    if (!slideshow)
        return slideshow.error();
    auto window = wait_for_picture_one(*slideshow, picture_timeout);
    if (!window)
        return window.error();
    return ShownSlideshow{std::move(*slideshow), *window};
}

::testing::AssertionResult SlideshowTest::window_in_place(WindowId window) {
    auto const client = m_desktop->client_area(window);
    if (!client)
        return ::testing::AssertionFailure() << "the window is not on screen";
    platform::PixelRect const expected = geometry().client_on_screen();
    // The size the target gives the client area for this layout; it is compared only where the
    // desktop places windows itself. Elsewhere position and size must both equal the layout's
    // rectangle.
    platform::PixelSize const size =
        target().window_client({expected.width, expected.height}, dpi());
    bool const in_place = target().places_its_window()
                              ? *client == expected
                              : client->width == size.width && client->height == size.height;
    if (!in_place)
        return ::testing::AssertionFailure()
               << "client area " << client->width << "x" << client->height << " at (" << client->x
               << "," << client->y << "); expected " << size.width << "x" << size.height
               << (target().places_its_window() ? " at (" + std::to_string(expected.x) + "," +
                                                      std::to_string(expected.y) + ")"
                                                : "");
    // The layout's part of it is what the pictures are checked in.
    m_client = {client->x, client->y, expected.width, expected.height};
    return ::testing::AssertionSuccess();
}

platform::Result<RgbImage> SlideshowTest::capture_client() {
    return m_desktop->capture(m_client);
}

::testing::AssertionResult SlideshowTest::shows_frame(int frame) {
    auto capture = capture_client();
    if (!capture)
        return ::testing::AssertionFailure() << capture.error();
    // Compares against the whole client area, so a stray pixel outside the picture counts as much
    // as a wrong one inside it.
    auto same = same_pixels(*capture, frames().client(frame), target().tolerance());
    if (!same)
        return ::testing::AssertionFailure()
               << "frame " << frame << " is not on screen: " << same.message();
    return same;
}

::testing::AssertionResult SlideshowTest::wait_for_frame(int frame,
                                                         std::chrono::milliseconds timeout) {
    return poll_until([&] { return shows_frame(frame); }, timeout, poll_interval);
}

::testing::AssertionResult SlideshowTest::move_pointer(platform::PixelPoint point) {
    return m_desktop->move_pointer(to_screen(point));
}

::testing::AssertionResult SlideshowTest::button_down(unsigned int button) {
    return m_desktop->button(button, true);
}

::testing::AssertionResult SlideshowTest::button_up(unsigned int button) {
    return m_desktop->button(button, false);
}

::testing::AssertionResult SlideshowTest::drag(platform::PixelPoint press,
                                               platform::PixelPoint release, unsigned int button) {
    // The pointer is moved before each button event, because a button event carries no position of
    // its own here. The first step that fails ends the drag and is what the caller gets.
    if (auto moved = move_pointer(press); !moved)
        return moved;
    if (auto down = button_down(button); !down)
        return down;
    if (auto moved = move_pointer(release); !moved)
        return moved;
    return button_up(button);
}

::testing::AssertionResult SlideshowTest::click_client(platform::PixelPoint point,
                                                       unsigned int button) {
    // A click is a drag of no length; the second move goes to where the pointer already is.
    return drag(point, point, button);
}

::testing::AssertionResult SlideshowTest::ends_cleanly(ChildProcess& slideshow,
                                                       std::chrono::milliseconds timeout) {
    auto const status = slideshow.wait_for_exit(timeout);
    if (!status)
        return ::testing::AssertionFailure()
               << "the slideshow still runs " << timeout.count() << " ms later";
    // Compares the descriptions, so an end by a signal fails just as another exit status does, and
    // the message can quote what happened.
    if (status->describe() != exited_with(0))
        return ::testing::AssertionFailure() << "the slideshow " << status->describe()
                                             << "; stderr: \"" << slideshow.error_output() << "\"";
    // The server or compositor tears down a client's windows when it notices the closed
    // connection, which may come a moment after the process is gone.
    std::size_t left = 0;
    // `left` lives outside the lambda so that the failure message can give the count from the last
    // look.
    if (poll_until(
            [&] {
                left = program_windows().size();
                return left == 0;
            },
            1s, poll_interval))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << left << " slideshow window(s) left on the desktop";
}

void SlideshowTest::stop_x_server(int signal) {
    m_desktop->stop(signal);
}

void SlideshowTest::sleep_until(ChildProcess const& process,
                                std::chrono::milliseconds since_start) {
    // An absolute time counted from the process's start, so time spent on earlier checks does not
    // add up: after 7 s of work, waiting for 10 s sleeps 3 s. If the moment has already passed, it
    // returns at once.
    std::this_thread::sleep_until(process.started() + since_start);
}

} // namespace e2e
