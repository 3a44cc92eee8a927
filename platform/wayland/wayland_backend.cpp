#include "platform/wayland/wayland_backend.h"

#include "fractional-scale-v1-client-protocol.h"
#include "platform/posix/trace.h"
#include "platform/wayland/error_report.h"
#include "platform/wayland/pointer_listener.h"
#include "platform/wayland/surface_scale.h"
#include "platform/wayland/wayland_platform.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <cmath>
#include <linux/input-event-codes.h>
#include <string>
#include <utility>
#include <wayland-client.h>

namespace platform::wayland {

using platform::Error;
using platform::Outcome;
using platform::PixelPoint;
using platform::PixelSize;
using platform::Result;

namespace {

constexpr int usual_dpi = 96; // at scale 1
constexpr char const* drawing_step = "drawing the window";

int dpi_of_scale(int scale) {
    return (usual_dpi * scale + unit_scale / 2) / unit_scale;
}

} // namespace

std::unique_ptr<platform::Backend> make_backend() {
    auto display = WaylandDisplay::connect_if_named();
    if (!display)
        return nullptr;
    return std::make_unique<WaylandBackend>(std::move(display));
}

WaylandBackend::WaylandBackend(std::unique_ptr<WaylandDisplay> display)
    : m_display(std::move(display)) {
    m_display->set_listener(this);
}

WaylandBackend::~WaylandBackend() {
    m_destroyed = nullptr; // the platform is told of no window going in its destructor
    forget_window();
    m_display->set_listener(nullptr);
}

Result<platform::InstanceTest> WaylandBackend::test_previous_instance() {
    if (!m_lock) {
        auto lock = posix::InstanceLock::take();
        if (!lock)
            return lock.error();
        m_lock.emplace(std::move(lock).value());
        SLIDESHOW_TRACE_MARK(lock_taken);
    }
    return m_lock->held() ? platform::InstanceTest::NoOtherInstance
                          : platform::InstanceTest::AnotherInstanceRunning;
}

// Before the window is anywhere, its DPI is that of the outputs' largest scale; once on an
// output, it follows that output's (see after_events).
Result<int> WaylandBackend::screen_dpi() {
    if (auto status = m_display->bind("opening the display"); !status)
        return status.error();
    SLIDESHOW_TRACE_MARK(display_opened);
    if (m_state == WindowState::None)
        m_scale = unit_scale * m_display->largest_output_scale();
    return dpi_of_scale(m_scale);
}

Outcome WaylandBackend::create_window(platform::WindowSpec const& request,
                                      std::function<void()> destroyed, std::string const& step) {
    if (request.client.width <= 0 || request.client.height <= 0)
        return Error{step, "the client area " + std::to_string(request.client.width) + "x" +
                               std::to_string(request.client.height) + " is empty"};
    if (auto dpi = screen_dpi(); !dpi)
        return dpi.error();

    auto painter = WindowPainter::create(
        m_display->shm(), {request.client.width, request.client.height}, request.background);
    if (!painter)
        return painter.error();
    m_painter = std::move(painter).value();
    m_client = {request.client.width, request.client.height};

    // The window's place on the screen is the compositor's to choose: request.client's
    // corner goes unused.
    m_surface.reset(wl_compositor_create_surface(m_display->compositor()));
    // The events of later versions than the one bound never come; libwayland 1.22 and later
    // list them too.
    static wl_surface_listener const surface_listener = [] {
        wl_surface_listener events{};
        events.enter = &WaylandBackend::on_enter;
        events.leave = &WaylandBackend::on_leave;
        return events;
    }();
    wl_surface_add_listener(m_surface.get(), &surface_listener, this);
    if (auto* const viewporter = m_display->viewporter())
        m_viewport.reset(wp_viewporter_get_viewport(viewporter, m_surface.get()));
    if (auto* const manager = m_display->fractional_scale()) {
        m_fractional_scale.reset(
            wp_fractional_scale_manager_v1_get_fractional_scale(manager, m_surface.get()));
        static wp_fractional_scale_v1_listener const scale_listener{
            .preferred_scale = &WaylandBackend::on_preferred_scale};
        wp_fractional_scale_v1_add_listener(m_fractional_scale.get(), &scale_listener, this);
    }
    auto toplevel =
        Toplevel::create(*m_display, m_surface.get(), std::string(request.title), *this, step);
    if (!toplevel) {
        forget_window();
        return toplevel.error();
    }
    m_toplevel = std::move(toplevel).value();
    m_state = WindowState::Hidden;
    m_destroyed = std::move(destroyed);
    if (auto status = apply_scale(step); !status) {
        forget_window();
        return status;
    }
    connect_pointer();
    SLIDESHOW_TRACE_MARK(window_created);
    return m_display->check(step);
}

Outcome WaylandBackend::apply_scale(std::string const& step) {
    SurfaceSize const size = surface_size(m_client, m_scale);
    if (size.buffer_scale > 0) {
        wl_surface_set_buffer_scale(m_surface.get(), size.buffer_scale);
        if (m_viewport)
            wp_viewport_set_destination(m_viewport.get(), -1, -1);
    } else if (m_viewport) {
        // The buffer's pixels are the output's: the compositor maps them one to one.
        wl_surface_set_buffer_scale(m_surface.get(), 1);
        wp_viewport_set_destination(m_viewport.get(), size.units.width, size.units.height);
    } else {
        return Error{step, "a client area of " + std::to_string(m_client.width) + "x" +
                               std::to_string(m_client.height) +
                               " pixels fills no whole number of the output's units at scale " +
                               std::to_string(m_scale / unit_scale) +
                               ", and the compositor offers no viewport"};
    }
    if (size.pixels != m_painter->client())
        m_painter->resize(size.pixels);
    m_toplevel->set_fixed_size(size.units);
    m_commit_due = true;
    return Outcome::ok();
}

Result<PixelSize> WaylandBackend::create_picture(platform::PictureId id,
                                                 std::span<const std::uint8_t> jpeg,
                                                 PixelPoint origin, std::string const& step) {
    return m_painter->add_picture(id, jpeg, origin, step);
}

// The pictures are normally all decoded once the last is added; a window that shows or
// changes pictures before that waits for them here and in show_window, so that no decoding
// thread outlives the window's creation.
Outcome WaylandBackend::set_picture_visibility(platform::PictureId id,
                                               platform::Visibility visibility,
                                               std::string const&) {
    if (auto status = m_painter->finish_decoding(); !status)
        return status;
    m_painter->set_picture_visibility(id, visibility);
    return Outcome::ok();
}

Outcome WaylandBackend::move_picture(platform::PictureId id, PixelPoint origin,
                                     std::string const&) {
    m_painter->move_picture(id, origin);
    return Outcome::ok();
}

// The size is in buffer pixels at the window's present scale; the compositor shows it on
// that size in the output's units.
Outcome WaylandBackend::resize_client_area(PixelSize size, std::string const& step) {
    if (size.width <= 0 || size.height <= 0)
        return Error{step, "the client area " + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + " is empty"};
    m_client = size;
    return apply_scale(step);
}

// Wayland has no disabled windows: the platform in front passes on no press while the window
// takes no input.
Outcome WaylandBackend::set_window_input(platform::InputState, std::string const&) {
    return Outcome::ok();
}

// The first commit, with no buffer, asks the compositor to configure the window; the first
// frame follows in the event loop.
Outcome WaylandBackend::show_window(std::string const& step) {
    if (auto status = m_painter->finish_decoding(); !status)
        return status;
    if (m_state == WindowState::Hidden) {
        m_toplevel->map();
        m_commit_due = false;
        m_state = WindowState::Shown;
    }
    auto status = m_display->flush(step);
    SLIDESHOW_TRACE_MARK(window_shown);
    return status;
}

Outcome WaylandBackend::close_window(std::string const& step) {
    forget_window();
    return m_display->flush(step);
}

void WaylandBackend::forget_window() {
    m_toplevel.reset();
    m_fractional_scale.reset();
    m_viewport.reset();
    m_surface.reset();
    m_painter.reset(); // frees the pictures and the buffers
    m_loop.timers().disarm_all();
    m_outputs.clear();
    m_pointer_inside = false;
    m_state = WindowState::None;
    if (auto destroyed = std::exchange(m_destroyed, nullptr))
        destroyed();
}

Outcome WaylandBackend::arm_timer(platform::TimerId id, std::chrono::milliseconds interval,
                                  std::string const&) {
    m_loop.timers().arm(id, interval);
    return Outcome::ok();
}

Outcome WaylandBackend::disarm_timer(platform::TimerId id, std::string const&) {
    m_loop.timers().disarm(id);
    return Outcome::ok();
}

Outcome WaylandBackend::run_event_loop(platform::WindowEvents& events, std::string const&) {
    m_events = &events;
    auto status = m_loop.run(*m_display, *this);
    m_events = nullptr;
    return status;
}

void WaylandBackend::fail(Outcome status) {
    if (!status && !m_failure)
        m_failure = status.error();
}

int WaylandBackend::wanted_scale() const {
    if (m_fractional > 0)
        return m_fractional;
    if (m_outputs.empty())
        return m_scale;
    int largest = 1;
    for (wl_output const* output : m_outputs)
        largest = std::max(largest, m_display->output_scale(output));
    return largest * unit_scale;
}

PixelPoint WaylandBackend::to_client(double x, double y) const {
    return {static_cast<int>(std::floor(x * m_scale / unit_scale)),
            static_cast<int>(std::floor(y * m_scale / unit_scale))};
}

// The events of this round have all been handled: a failure among them ends the loop, and a
// change of scale is followed now, once, whatever number of events brought it.
Outcome WaylandBackend::after_events() {
    if (m_failure)
        return *std::exchange(m_failure, std::nullopt);
    if (auto status = m_display->check("waiting for events"); !status)
        return status;
    if (m_toplevel) {
        if (auto status = m_toplevel->dispatch("drawing the window's frame"); !status)
            return status;
    }
    if (m_state == WindowState::None || m_events == nullptr)
        return Outcome::ok();
    int const scale = wanted_scale();
    if (scale == m_scale)
        return Outcome::ok();
    m_scale = scale;
    return m_events->on_dpi_change(dpi_of_scale(scale));
}

Outcome WaylandBackend::tick(platform::TimerId id) {
    return m_events->on_timer(id);
}

// Nothing is attached before the compositor has configured the window; then each round's
// damage goes out in one frame.
Outcome WaylandBackend::before_sleep() {
    if (m_state != WindowState::Configured)
        return Outcome::ok();
    auto attached = m_painter->paint(m_surface.get(), drawing_step);
    if (!attached)
        return attached.error();
    if (*attached || m_commit_due) {
        wl_surface_commit(m_surface.get());
        m_commit_due = false;
    }
    return Outcome::ok();
}

void WaylandBackend::outputs_changed() {
    // Read in after_events.
}

void WaylandBackend::seat_changed() {
    if (!m_display->seat_has_pointer()) {
        m_pointer.reset();
        m_pointer_inside = false;
        return;
    }
    if (m_state != WindowState::None)
        connect_pointer();
}

void WaylandBackend::connect_pointer() {
    if (m_pointer || !m_display->seat_has_pointer())
        return;
    m_pointer.reset(wl_seat_get_pointer(m_display->seat()));
    static constexpr wl_pointer_listener listener =
        pointer_listener(&WaylandBackend::on_pointer_enter, &WaylandBackend::on_pointer_leave,
                         &WaylandBackend::on_pointer_motion, &WaylandBackend::on_pointer_button);
    wl_pointer_add_listener(m_pointer.get(), &listener, this);
}

void WaylandBackend::on_enter(void* data, wl_surface*, wl_output* output) {
    auto& self = *static_cast<WaylandBackend*>(data);
    if (std::ranges::find(self.m_outputs, output) == self.m_outputs.end())
        self.m_outputs.push_back(output);
}

void WaylandBackend::on_leave(void* data, wl_surface*, wl_output* output) {
    std::erase(static_cast<WaylandBackend*>(data)->m_outputs, output);
}

void WaylandBackend::configured() {
    if (m_state == WindowState::Shown) {
        SLIDESHOW_TRACE_MARK(first_exposure);
        m_state = WindowState::Configured;
    }
    // Each configure is answered with a commit, whether or not a new frame goes with it.
    m_commit_due = true;
}

void WaylandBackend::close_requested() {
    if (m_events != nullptr && !m_failure)
        fail(m_events->on_close_request());
}

// The frame's own parts are synchronised with the window's surface: its commit, due before the
// loop sleeps, shows them.
void WaylandBackend::commit_requested() {
    m_commit_due = true;
}

void WaylandBackend::on_preferred_scale(void* data, wp_fractional_scale_v1*,
                                        std::uint32_t scale_120) {
    if (scale_120 > 0)
        static_cast<WaylandBackend*>(data)->m_fractional = static_cast<int>(scale_120);
}

void WaylandBackend::on_pointer_enter(void* data, wl_pointer* pointer, std::uint32_t serial,
                                      wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    auto& self = *static_cast<WaylandBackend*>(data);
    if (surface == nullptr || surface != self.m_surface.get())
        return;
    self.m_pointer_inside = true;
    self.m_pointer_at = self.to_client(wl_fixed_to_double(x), wl_fixed_to_double(y));
    if (!self.m_cursor)
        self.m_cursor =
            std::make_unique<PointerCursor>(self.m_display->compositor(), self.m_display->shm());
    int const cursor_scale = (self.m_scale + unit_scale - 1) / unit_scale;
    self.fail(self.m_cursor->show(pointer, serial, cursor_scale, "showing the pointer"));
}

void WaylandBackend::on_pointer_leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
    static_cast<WaylandBackend*>(data)->m_pointer_inside = false;
}

void WaylandBackend::on_pointer_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x,
                                       wl_fixed_t y) {
    auto& self = *static_cast<WaylandBackend*>(data);
    self.m_pointer_at = self.to_client(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

// While the button is down the compositor sends the pointer's motion and the release to this
// window, wherever the pointer goes: a release outside it comes here too.
void WaylandBackend::on_pointer_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                                       std::uint32_t button, std::uint32_t state) {
    auto& self = *static_cast<WaylandBackend*>(data);
    if (button != BTN_LEFT || self.m_events == nullptr || self.m_failure ||
        self.m_state == WindowState::None)
        return;
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        if (self.m_pointer_inside)
            self.fail(self.m_events->on_press(self.m_pointer_at));
    } else {
        self.fail(self.m_events->on_release(self.m_pointer_at));
    }
}

void WaylandBackend::report_error(Error const& error) {
    if (m_painter)
        static_cast<void>(m_painter->finish_decoding()); // no thread goes on decoding behind it
    // A message owned by a window that never came on screen could stay hidden with it.
    bool const shown = m_state == WindowState::Shown || m_state == WindowState::Configured;
    platform::wayland::report_error(m_display.get(), shown ? m_toplevel.get() : nullptr, error);
}

} // namespace platform::wayland
