// The seam's rules, kept by platform::Platform in front of the fake backend: the contract
// table's cases of misuse, as the real backends run them, and what the rules keep from the
// backend.

#include "contract/platform_contract.h"
#include "contract/red_picture.h"
#include "fake_backend.h"
#include "kit/error_printer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace contract {
namespace {

// The fake backend as the table sees a backend: its screen is what the fake last painted.
class FakeContractBackend final : public Backend {
public:
    std::unique_ptr<platform::Backend> make_backend() override {
        auto backend = std::make_unique<fake::FakeBackend>();
        for (int id = 1; id <= platform::frame_count; ++id)
            backend->set_decoded_size(id, {red_picture_width, red_picture_height});
        m_fake = backend.get();
        return backend;
    }

    platform::Result<platform::Rgb> pixel(platform::PixelPoint point) override {
        if (m_fake->picture_on_screen_at(point))
            return platform::Rgb{220, 30, 30};
        return platform::Rgb{0, 0, 0};
    }

    platform::Outcome click(platform::PixelPoint point) override {
        m_fake->schedule_click(m_fake->now(), point, point);
        return platform::Outcome::ok();
    }

    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::time_point(m_fake->now());
    }

private:
    fake::FakeBackend* m_fake = nullptr;
};

std::vector<ContractCase> misuse_cases() {
    std::vector<ContractCase> misuses;
    for (ContractCase const& contract_case : contract_cases()) {
        if (contract_case.kind == CaseKind::Misuse)
            misuses.push_back(contract_case);
    }
    return misuses;
}

class PlatformContractOnFakeTest : public ::testing::TestWithParam<ContractCase> {};

TEST_P(PlatformContractOnFakeTest, Holds) {
    auto backend = start_backend();
    ASSERT_TRUE(backend) << backend.error();
    GetParam().check(**backend);
}

INSTANTIATE_TEST_SUITE_P(PlatformContractOnFake, PlatformContractOnFakeTest,
                         ::testing::ValuesIn(misuse_cases()),
                         [](auto const& test) { return std::string(test.param.name); });

} // namespace

platform::Result<std::unique_ptr<Backend>> start_backend() {
    return std::unique_ptr<Backend>(std::make_unique<FakeContractBackend>());
}

} // namespace contract

namespace {

using fake::Milliseconds;
using platform::Outcome;
using platform::PixelPoint;

constexpr platform::WindowSpec spec{"Rules", {0, 0, 320, 240}, {0, 0, 0}, {}};
constexpr std::uint8_t some_bytes[] = {0xff, 0xd8};

// Every verb of the window, each once; the misuses among them fail in front of the backend.
void call_every_window_verb(platform::Platform& platform, platform::WindowEvents& events) {
    using namespace std::chrono_literals;
    static_cast<void>(platform.create_picture(1, some_bytes, {0, 0}));
    static_cast<void>(platform.set_picture_visibility(1, platform::Visibility::Shown));
    static_cast<void>(platform.move_picture(1, {1, 1}));
    static_cast<void>(platform.resize_client_area({100, 100}));
    static_cast<void>(platform.set_window_input(platform::InputState::Enabled));
    static_cast<void>(platform.show_window());
    static_cast<void>(platform.arm_timer(1, 10ms));
    static_cast<void>(platform.disarm_timer(1));
    static_cast<void>(platform.close_window());
    static_cast<void>(platform.run_event_loop(events));
}

// The events that reach the core.
struct Recorder final : platform::WindowEvents {
    std::vector<std::string> events;

    Outcome on_timer(platform::TimerId id) override {
        events.push_back("tick " + std::to_string(id));
        return Outcome::ok();
    }
    Outcome on_press(PixelPoint point) override {
        events.push_back("press at " + std::to_string(point.x));
        return Outcome::ok();
    }
    Outcome on_release(PixelPoint point) override {
        events.push_back("release at " + std::to_string(point.x));
        return Outcome::ok();
    }
    Outcome on_close_request() override { return Outcome::ok(); }
    Outcome on_dpi_change(int) override { return Outcome::ok(); }
};

// Before the window, and once the system has destroyed it, no verb of the window reaches the
// backend: each fails in front of it, or does nothing.
TEST(PlatformRules, KeepMisusesFromTheBackend) {
    fake::FakeBackend fake;
    platform::Platform platform(fake);
    Recorder events;
    call_every_window_verb(platform, events);
    EXPECT_EQ(fake.calls(), std::vector<std::string>{});

    ASSERT_TRUE(platform.create_window(spec));
    fake.destroy_window();
    std::size_t const before = fake.calls().size();
    call_every_window_verb(platform, events);
    EXPECT_EQ(fake.calls().size(), before) << fake.calls().back();
    auto const shown = platform.show_window();
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), (platform::Error{"showing the window", "the window is closed"}));
    EXPECT_TRUE(platform.close_window());
    EXPECT_TRUE(platform.disarm_timer(1));
    EXPECT_TRUE(platform.run_event_loop(events));
    EXPECT_TRUE(events.events.empty());
}

// The instance test's answer holds for the process's life: the backend is asked once.
TEST(PlatformRules, AskTheInstanceTestOnce) {
    fake::FakeBackend fake;
    fake.set_another_instance_running(true);
    platform::Platform platform(fake);
    for (int call = 0; call < 2; ++call) {
        auto answer = platform.test_previous_instance();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, platform::InstanceTest::AnotherInstanceRunning);
    }
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"test previous instance"});
}

// A picture the backend failed to make is no picture; one it made is, until the window goes.
TEST(PlatformRules, KnowWhichPicturesExist) {
    fake::FakeBackend fake;
    fake.refuse(fake::Call::CreatePicture, 1);
    platform::Platform platform(fake);
    ASSERT_TRUE(platform.create_window(spec));
    ASSERT_FALSE(platform.create_picture(1, some_bytes, {0, 0}));
    auto const refused = platform.set_picture_visibility(1, platform::Visibility::Shown);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (platform::Error{"showing picture 1", "there is no such picture"}));
    ASSERT_TRUE(platform.create_picture(1, some_bytes, {0, 0}));
    EXPECT_TRUE(platform.set_picture_visibility(1, platform::Visibility::Shown));
}

// The core hears a press only while the window takes input, and a release only of a press it
// heard, whatever the backend delivers: input at 10, 20, ... ms.
struct InputCase {
    char const* what;
    std::vector<std::pair<char, int>> input; // 'p'ress or 'r'elease, at x
    std::vector<std::string> heard;
    bool disable_at_15_ms = false;
};

TEST(PlatformRules, PassOnInputOnlyAsTheWindowTakesIt) {
    std::vector<InputCase> const cases{
        {"a click", {{'p', 1}, {'r', 2}}, {"press at 1", "release at 2"}},
        {"a lone release", {{'r', 1}, {'p', 2}, {'r', 3}}, {"press at 2", "release at 3"}},
        {"two releases", {{'p', 1}, {'r', 2}, {'r', 3}}, {"press at 1", "release at 2"}},
        {"input disabled while the button is down",
         {{'p', 1}, {'r', 2}, {'p', 3}, {'r', 4}},
         {"press at 1"},
         true},
    };
    for (InputCase const& input_case : cases) {
        SCOPED_TRACE(input_case.what);
        fake::FakeBackend fake;
        platform::Platform platform(fake);
        ASSERT_TRUE(platform.create_window(spec));
        ASSERT_TRUE(platform.set_window_input(platform::InputState::Enabled));
        ASSERT_TRUE(platform.show_window());
        Milliseconds at{10};
        for (auto const& [kind, x] : input_case.input) {
            if (kind == 'p')
                fake.schedule_press(at, {x, 0});
            else
                fake.schedule_release(at, {x, 0});
            at += Milliseconds{10};
        }
        Recorder events;
        if (input_case.disable_at_15_ms) {
            fake.stop_loop_at(Milliseconds{15});
            ASSERT_TRUE(platform.run_event_loop(events));
            ASSERT_TRUE(platform.set_window_input(platform::InputState::Disabled));
        }
        fake.stop_loop_at(Milliseconds{100});
        ASSERT_TRUE(platform.run_event_loop(events));
        EXPECT_EQ(events.events, input_case.heard);
    }
}

} // namespace
