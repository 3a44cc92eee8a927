#include "kit/window_properties.h"
#include "reliability_test.h"

#include <cstdio>
#include <thread>

namespace reliability {
namespace {

class StartStormTest : public ReliabilityTest {};

constexpr int storm_size = 20;
constexpr int storm_rounds = 5;
// How soon every second instance has ended. Under the sanitizers each start first sets up
// their shadow memory, which for twenty starts at once on a small machine can take longer than
// the whole second a release build is allowed.
#ifdef SLIDESHOW_SANITIZED
constexpr auto storm_limit = std::chrono::seconds(3);
#else
constexpr auto storm_limit = std::chrono::seconds(1);
#endif

// The top-level windows the server has announced as created since the last call.
std::vector<::Window> windows_created(kit::XConnection const& x) {
    XSync(x.display(), False);
    std::vector<::Window> created;
    XEvent event;
    while (XCheckMaskEvent(x.display(), SubstructureNotifyMask, &event)) {
        if (event.type == CreateNotify)
            created.push_back(event.xcreatewindow.window);
    }
    return created;
}

// Twenty starts let go at the same instant: one slideshow, and nineteen that see it and end
// with status 0 within a second without ever creating a window on the server.
TEST_F(StartStormTest, TwentySimultaneousStartsGiveOneWindow) {
    use_user(1);
    XSelectInput(x().display(), x().root(), SubstructureNotifyMask);
    windows_created(x());

    for (int round = 1; round <= storm_rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto gate = kit::StartGate::create();
        ASSERT_TRUE(gate) << gate.error();
        std::vector<ChildProcess> starts;
        for (int i = 0; i < storm_size; ++i) {
            auto start = start_slideshow({}, &*gate);
            ASSERT_TRUE(start) << start.error();
            starts.push_back(std::move(*start));
        }
        gate->open();
        auto const released = Clock::now();
        for (ChildProcess& start : starts)
            ASSERT_TRUE(start.await_exec());

        // Notes when each start ends, for up to the limit after the release.
        std::vector<std::optional<Clock::duration>> ended(starts.size());
        auto const deadline = released + storm_limit;
        for (;;) {
            int running = 0;
            for (std::size_t i = 0; i < starts.size(); ++i) {
                if (!ended[i] && starts[i].wait_for_exit(0ms))
                    ended[i] = Clock::now() - released;
                running += ended[i] ? 0 : 1;
            }
            if (running <= 1 || Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(2ms);
        }

        ChildProcess* survivor = nullptr;
        Clock::duration slowest{};
        for (std::size_t i = 0; i < starts.size(); ++i) {
            if (!ended[i]) {
                EXPECT_EQ(survivor, nullptr)
                    << "more than one start still runs after " << storm_limit.count() << " s";
                survivor = &starts[i];
                continue;
            }
            slowest = std::max(slowest, *ended[i]);
            EXPECT_TRUE(ends_as_second_instance(starts[i], 0ms)) << "start " << i + 1;
        }
        ASSERT_NE(survivor, nullptr) << "every start ended";
        auto window = wait_for_own_window(*survivor);
        ASSERT_TRUE(window) << window.error();
        EXPECT_TRUE(window_in_place(*window));
        EXPECT_TRUE(wait_for_frame(1));

        auto const created = windows_created(x());
        EXPECT_EQ(created, std::vector<::Window>{*window})
            << "windows other than the survivor's were created";
        EXPECT_EQ(kit::slideshow_windows(x()).size(), 1U);

        ASSERT_TRUE(click_client(geometry().background_in_client(1)));
        EXPECT_TRUE(ends_cleanly(*survivor));
        std::printf("round %d: 1 slideshow, %d ended as second instances, the last %.0f ms "
                    "after the release\n",
                    round, storm_size - 1,
                    std::chrono::duration<double, std::milli>(slowest).count());
    }
}

} // namespace
} // namespace reliability
