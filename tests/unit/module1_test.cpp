// The whole program on the platform over the fake backend: the single-instance gate, the normal
// run, and a refused call of the backend at each kind of step, or an exception thrown from one,
// ending the program with the error report.

#include "app/module1.h"
#include "fake_backend.h"

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using fake::Call;
using fake::FakeBackend;
using fake::Milliseconds;

// Runs the program with a background click at 30 s.
int run_with_click(FakeBackend& fake) {
    fake.schedule_click(Milliseconds{30000}, {700, 650}, {700, 650});
    platform::Platform platform(fake);
    return Module1::run_program(platform);
}

TEST(Module1, RunsUntilABackgroundClickAndEndsWithStatusZero) {
    FakeBackend fake;
    EXPECT_EQ(run_with_click(fake), 0);
    EXPECT_TRUE(fake.window_closed());
    EXPECT_TRUE(fake.reported_errors().empty());
    EXPECT_EQ(fake.calls().front(), "test previous instance");
}

TEST(Module1, SecondInstanceEndsAtOnceWithoutAWindow) {
    FakeBackend fake;
    fake.set_another_instance_running(true);
    EXPECT_EQ(run_with_click(fake), 0);
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"test previous instance"});
    EXPECT_TRUE(fake.reported_errors().empty());
}

struct Refusal {
    Call call;
    int nth;
    char const* step; // what the report must say failed
};

// One refusal at each kind of step: start-up, creation, load step, ticks and closing.
constexpr Refusal refusals[] = {
    {Call::TestPreviousInstance, 1, "testing for another instance"},
    {Call::ScreenDpi, 1, "reading the screen's resolution"},
    {Call::CreateWindow, 1, "creating the window"},
    {Call::ArmTimer, 5, "arming timer 5"},                // creating the timers
    {Call::CreatePicture, 7, "decoding picture 7"},       // creating the slots
    {Call::SetPictureVisibility, 1, "showing picture 1"}, // load step
    {Call::ArmTimer, 17, "arming timer 1"},               // load step starts the sequencer
    {Call::DisarmTimer, 3, "disarming timer 4"},          // load step
    {Call::SetWindowInput, 1, "enabling the window"},
    {Call::ShowWindow, 1, "showing the window"},
    {Call::RunEventLoop, 1, "running the event loop"},
    {Call::SetPictureVisibility, 16 + 16 * 3 + 2, "hiding picture 2"}, // 4th tick
    {Call::ArmTimer, 17 + 1, "arming timer 2"},                        // first tick
    {Call::DisarmTimer, 15 + 15, "disarming timer 16"},                // first tick
    {Call::CloseWindow, 1, "closing the window"},
};

TEST(Module1, RefusedPlatformCallEndsWithTheErrorReport) {
    for (Refusal const& refusal : refusals) {
        SCOPED_TRACE(refusal.step);
        FakeBackend fake;
        fake.refuse(refusal.call, refusal.nth);
        EXPECT_EQ(run_with_click(fake), 1);
        ASSERT_EQ(fake.reported_errors().size(), 1u);
        EXPECT_EQ(fake.reported_errors()[0].step, refusal.step);
        EXPECT_FALSE(fake.reported_errors()[0].reason.empty());
        EXPECT_LE(fake.now(), Milliseconds{30000}) << "the program went on after the failure";
    }
}

struct Thrown {
    char const* what;
    Call call;
    int nth;
    void (*raise)();
    char const* reason; // what the report must say went wrong
};

// Whatever a platform call throws, in creation, on a tick or in closing, std::exception or not.
constexpr Thrown thrown_values[] = {
    {"a failed allocation", Call::CreatePicture, 7, [] { throw std::bad_alloc(); },
     "out of memory"},
    {"a library's std::runtime_error", Call::ArmTimer, 17 + 1,
     [] { throw std::runtime_error("the timer queue is gone"); }, "the timer queue is gone"},
    {"a value that is no std::exception", Call::CloseWindow, 1, [] { throw 42; },
     "an unknown exception"},
};

TEST(Module1, ExceptionFromAPlatformCallEndsWithTheErrorReport) {
    for (Thrown const& thrown : thrown_values) {
        SCOPED_TRACE(thrown.what);
        FakeBackend fake;
        fake.throw_from(thrown.call, thrown.nth, thrown.raise);
        EXPECT_EQ(run_with_click(fake), 1);
        ASSERT_EQ(fake.reported_errors().size(), 1u);
        EXPECT_EQ(fake.reported_errors()[0].step, "running the slideshow");
        EXPECT_EQ(fake.reported_errors()[0].reason, thrown.reason);
    }
}

TEST(Module1, PictureOfTheWrongSizeIsARunTimeError) {
    FakeBackend fake;
    fake.set_decoded_size(5, {250, 512});
    EXPECT_EQ(run_with_click(fake), 1);
    ASSERT_EQ(fake.reported_errors().size(), 1u);
    EXPECT_EQ(fake.reported_errors()[0].step, "decoding picture 5");
    EXPECT_EQ(fake.reported_errors()[0].reason, "it is 250x512 pixels, not 249x512");
    EXPECT_FALSE(fake.window_shown());
}

} // namespace
