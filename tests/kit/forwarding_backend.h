/*
 * Hands each call straight to a second backend and returns that backend's result unchanged, errors
 * included. A derived class can act before or after a call by overriding it and going on through
 * real(). The object adds no state of its own, so the order of calls that the wrapped backend
 * needs is the order its caller must keep.
 */
#pragma once

// A backend that passes every verb on to another: a test derives from it and overrides only
// the verbs it changes, and puts a platform::Platform in front, as a program does.

#include "platform/backend.h"

namespace kit {

class ForwardingBackend : public platform::Backend {
public:
    // The backend is borrowed: it must outlive this object, which does not delete it.
    explicit ForwardingBackend(platform::Backend& real) : m_real(real) {}

    platform::Result<platform::InstanceTest> test_previous_instance() override {
        return m_real.test_previous_instance();
    }
    platform::Result<int> screen_dpi() override { return m_real.screen_dpi(); }
    platform::Outcome create_window(platform::WindowSpec const& spec,
                                    std::function<void()> destroyed,
                                    std::string const& step) override {
        // The callback was taken by value and is moved on, so it must not be used here after this
        // call. An override that wants to act on the window's end wraps `destroyed` before it
        // forwards it.
        return m_real.create_window(spec, std::move(destroyed), step);
    }
    platform::Result<platform::PixelSize> create_picture(platform::PictureId id,
                                                         std::span<const std::uint8_t> jpeg,
                                                         platform::PixelPoint origin,
                                                         std::string const& step) override {
        return m_real.create_picture(id, jpeg, origin, step);
    }
    platform::Outcome set_picture_visibility(platform::PictureId id,
                                             platform::Visibility visibility,
                                             std::string const& step) override {
        return m_real.set_picture_visibility(id, visibility, step);
    }
    platform::Outcome move_picture(platform::PictureId id, platform::PixelPoint origin,
                                   std::string const& step) override {
        return m_real.move_picture(id, origin, step);
    }
    platform::Outcome resize_client_area(platform::PixelSize size,
                                         std::string const& step) override {
        return m_real.resize_client_area(size, step);
    }
    platform::Outcome set_window_input(platform::InputState state,
                                       std::string const& step) override {
        return m_real.set_window_input(state, step);
    }
    platform::Outcome show_window(std::string const& step) override {
        return m_real.show_window(step);
    }
    platform::Outcome close_window(std::string const& step) override {
        return m_real.close_window(step);
    }
    platform::Outcome arm_timer(platform::TimerId id, std::chrono::milliseconds interval,
                                std::string const& step) override {
        return m_real.arm_timer(id, interval, step);
    }
    platform::Outcome disarm_timer(platform::TimerId id, std::string const& step) override {
        return m_real.disarm_timer(id, step);
    }
    platform::Outcome run_event_loop(platform::WindowEvents& events,
                                     std::string const& step) override {
        // The events object goes through as it is, so the wrapped backend calls the caller's
        // handlers directly and this class does not see the events.
        return m_real.run_event_loop(events, step);
    }
    // Errors reported here go on to the wrapped backend; an override that leaves out the
    // forwarding keeps them from it.
    void report_error(platform::Error const& error) override { m_real.report_error(error); }

protected:
    // Gives derived classes the wrapped backend, to reach it without passing through their own
    // overrides.
    platform::Backend& real() { return m_real; }

private:
    platform::Backend& m_real;
};

} // namespace kit
