// The reliability cases of the program on a Wayland desktop, on a headless compositor of the
// kit's (sway, Mutter or KWin, as the test's registration names it): the compositor going away
// under the slideshow, and an X11 and a Wayland start of the same user at once. The program runs as
// the session's user (nobody, when the tests run as root), the only user besides root that may
// reach the compositor's socket.
#include "kit/compositor_session.h"
#include "kit/error_printer.h"
#include "kit/expected_frames.h"
#include "kit/poll_until.h"
#include "kit/process_stats.h"
#include "kit/shared_copy.h"
#include "kit/window_properties.h"
#include "kit/x_connection.h"
#include "kit/xvfb_server.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace reliability {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kit::ChildProcess;
using kit::Clock;

class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_program.path().empty()) << "cannot copy the program for another user";
        auto compositor = kit::compositor_under_test();
        ASSERT_TRUE(compositor) << compositor.error();
        m_compositor = *compositor;
        if (auto const missing = kit::compositor_missing(m_compositor))
            GTEST_SKIP() << *missing;
        ASSERT_TRUE(start_compositor());
        m_lock_folder = "/tmp/slideshow-" + std::to_string(m_session->uid());
        m_lock_folder_existed = fs::exists(m_lock_folder);
        auto frames = kit::ExpectedFrames::decode();
        ASSERT_TRUE(frames) << frames.error();
        m_frames.emplace(std::move(*frames));
    }

    void TearDown() override {
        m_session.reset();
        std::error_code ignored;
        if (!m_lock_folder_existed)
            fs::remove_all(m_lock_folder, ignored);
    }

    ::testing::AssertionResult start_compositor() {
        auto session = kit::start_compositor(m_compositor);
        if (!session)
            return ::testing::AssertionFailure() << session.error();
        m_session = std::move(*session);
        return ::testing::AssertionSuccess();
    }

    // The slideshow's windows on the compositor.
    std::vector<kit::CompositorWindow> slideshow_views() const {
        auto windows = m_session->windows();
        std::vector<kit::CompositorWindow> found;
        for (kit::CompositorWindow const& window :
             windows ? *windows : std::vector<kit::CompositorWindow>{}) {
            if (kit::is_slideshow(window))
                found.push_back(window);
        }
        return found;
    }

    // Waits until the slideshow's window shows picture 1.
    ::testing::AssertionResult shows_picture_one() {
        return kit::poll_until(
            [&]() -> ::testing::AssertionResult {
                auto const views = slideshow_views();
                if (views.size() != 1)
                    return ::testing::AssertionFailure() << views.size() << " slideshow windows";
                platform::PixelRect const client = m_frames->geometry().client_on_screen();
                auto capture = m_session->capture(
                    kit::client_of(views.front(), {client.width, client.height}));
                if (!capture)
                    return ::testing::AssertionFailure() << capture.error();
                return kit::same_pixels(*capture, m_frames->client(1));
            },
            5s, 50ms);
    }

    kit::SharedCopy m_program{SLIDESHOW_EXECUTABLE, "slideshow-wayland-reliability"};
    kit::Compositor m_compositor = kit::Compositor::Sway;
    std::unique_ptr<kit::CompositorSession> m_session;
    std::optional<kit::ExpectedFrames> m_frames;
    std::string m_lock_folder;
    bool m_lock_folder_existed = false;
};

// The sanitizer build's exit checks the whole heap for leaks: 50 to 70 ms of CPU here, and 340 to
// 370 ms on Mutter, where the window's frame has loaded libdecor, Pango and fontconfig. A loop
// spinning on the dead connection would burn the whole second either way.
#ifdef SLIDESHOW_SANITIZED
constexpr auto exit_cpu_allowance = 600ms;
#else
constexpr auto exit_cpu_allowance = 50ms;
#endif

// The compositor dies under a running slideshow: the program ends within a second, with
// status 1 and one report line on stderr, and spends no CPU time after the loss.
TEST_F(WaylandTest, CompositorGoneEndsTheSlideshowWithinASecond) {
    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "terminated");
        if (!m_session) {
            ASSERT_TRUE(start_compositor());
        }
        auto slideshow = m_session->spawn(m_program.path().string(), {});
        ASSERT_TRUE(slideshow) << slideshow.error();
        ASSERT_TRUE(shows_picture_one()) << slideshow->error_output();
        auto before = kit::sample_process(slideshow->pid());
        ASSERT_TRUE(before) << before.error();

        auto const lost = Clock::now();
        m_session->process().stop(signal, 5000ms);
        auto const status = slideshow->wait_for_exit(1s);
        ASSERT_TRUE(status) << "still running 1 s after the compositor ended";
        auto const took = Clock::now() - lost;
        std::string const report = slideshow->error_output();
        EXPECT_EQ(status->describe(), kit::exited_with(1));
        EXPECT_TRUE(report.starts_with("slideshow: ") &&
                    std::count(report.begin(), report.end(), '\n') == 1)
            << "stderr \"" << report << "\"";
        EXPECT_NE(report.find("the compositor closed the connection"), std::string::npos) << report;
        // A loop that spun on the dead connection would burn the whole second; the exit itself
        // takes 2 ms without the sanitizers (see exit_cpu_allowance).
        auto const spent = status->cpu_time - before->cpu_time;
        EXPECT_LT(spent, exit_cpu_allowance) << "CPU time climbed after the loss";
        std::printf("%s %s: ended %.1f ms after the signal; %.1f ms of CPU after the loss: %s",
                    kit::compositor_name(m_compositor), signal == SIGKILL ? "killed" : "terminated",
                    std::chrono::duration<double, std::milli>(took).count(),
                    std::chrono::duration<double, std::milli>(spent).count(), report.c_str());
        m_session.reset();
    }
}

// An X11 start and a Wayland start of the same user, let go at the same instant, five times:
// one lock for both, so one window on one of the two desktops, and the other start ends at
// once as a second instance does.
TEST_F(WaylandTest, X11AndWaylandStartsAtOnceGiveOneWindow) {
    auto server = kit::XvfbServer::start();
    ASSERT_TRUE(server) << server.error();
    auto x = kit::XConnection::open(server->display_name());
    ASSERT_TRUE(x) << x.error();
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto gate = kit::StartGate::create();
        ASSERT_TRUE(gate) << gate.error();
        kit::SpawnOptions options;
        options.gate = &*gate;
        auto on_wayland = m_session->spawn(m_program.path().string(), {}, {}, options);
        ASSERT_TRUE(on_wayland) << on_wayland.error();
        // The X11 start: the same user, with DISPLAY and no Wayland display.
        auto on_x11 =
            m_session->spawn(m_program.path().string(), {},
                             {"DISPLAY=" + server->display_name(), "WAYLAND_DISPLAY="}, options);
        ASSERT_TRUE(on_x11) << on_x11.error();
        gate->open();
        ASSERT_TRUE(on_wayland->await_exec());
        ASSERT_TRUE(on_x11->await_exec());

        std::optional<kit::ExitStatus> wayland_end;
        std::optional<kit::ExitStatus> x11_end;
        kit::poll_until(
            [&] {
                wayland_end = on_wayland->wait_for_exit(0ms);
                x11_end = on_x11->wait_for_exit(0ms);
                return wayland_end || x11_end;
            },
            5s, 5ms);
        ASSERT_TRUE(wayland_end.has_value() != x11_end.has_value())
            << (wayland_end ? "both ended" : "neither ended within 5 s");
        ChildProcess& ended = wayland_end ? *on_wayland : *on_x11;
        ChildProcess& survivor = wayland_end ? *on_x11 : *on_wayland;
        auto const status = ended.wait_for_exit(0ms);
        EXPECT_EQ(status->describe(), kit::exited_with(0));
        EXPECT_EQ(ended.error_output(), "");
        std::printf("round %d: the %s start ran, the other ended as a second instance\n", round,
                    wayland_end ? "X11" : "Wayland");

        // One window on the two desktops together, for a while.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(survivor.running()) << survivor.error_output();
        std::size_t const windows = slideshow_views().size() + kit::slideshow_windows(*x).size();
        EXPECT_EQ(windows, 1U);
        survivor.stop(SIGTERM, 3000ms);
        kit::poll_until([&] { return slideshow_views().empty(); }, 2s);
    }
}

} // namespace
} // namespace reliability
