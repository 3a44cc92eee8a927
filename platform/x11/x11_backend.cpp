#include "platform/x11/x11_backend.h"

#include "platform/posix/trace.h"
#include "platform/x11/error_report.h"
#include "platform/x11/ico_reader.h"
#include "platform/x11/screen_dpi.h"
#include "platform/x11/window_properties.h"
#include "platform/x11/x11_platform.h"

#include <array>
#include <utility>
#include <vector>

namespace platform::x11 {

using platform::Error;
using platform::Outcome;
using platform::PixelPoint;
using platform::PixelSize;
using platform::Result;

namespace {

constexpr long window_event_mask =
    ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
constexpr int smallest_icon = 16;
constexpr int largest_icon = 32;
// The atoms the window's properties and protocols name (WM_LOCALE_NAME by XSetWMProperties),
// interned together to save a round trip to the server for each.
constexpr std::array<char const*, 7> window_atoms{
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_LOCALE_NAME", "_NET_WM_NAME",
    "UTF8_STRING",  "_NET_WM_PID",      "_NET_WM_ICON",
};

unsigned short colour_channel(std::uint8_t value) {
    return static_cast<unsigned short>(value * 257); // 8 bits to X's 16
}

} // namespace

std::unique_ptr<platform::Backend> make_backend() {
    return std::make_unique<X11Backend>();
}

X11Backend::~X11Backend() = default;

Result<platform::InstanceTest> X11Backend::test_previous_instance() {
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

Outcome X11Backend::open_display() {
    if (m_display)
        return Outcome::ok();
    auto display = XDisplay::open();
    if (!display)
        return display.error();
    m_display = std::move(display).value();
    SLIDESHOW_TRACE_MARK(display_opened);
    return Outcome::ok();
}

Result<int> X11Backend::screen_dpi() {
    if (auto status = open_display(); !status)
        return status.error();
    return platform::x11::screen_dpi(m_display->get());
}

Outcome X11Backend::create_window(platform::WindowSpec const& request,
                                  std::function<void()> destroyed, std::string const& step) {
    if (request.client.width <= 0 || request.client.height <= 0)
        return Error{step, "the client area " + std::to_string(request.client.width) + "x" +
                               std::to_string(request.client.height) + " is empty"};
    if (auto status = open_display(); !status)
        return status;

    std::vector<IconImage> icon_images;
    if (!request.icon.empty()) {
        auto icon = read_ico(request.icon);
        if (!icon)
            return icon.error();
        icon_images = std::move(icon).value();
    }

    Display* const x = m_display->get();
    XColor background{};
    background.red = colour_channel(request.background.red);
    background.green = colour_channel(request.background.green);
    background.blue = colour_channel(request.background.blue);
    background.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(x, XDefaultColormap(x, m_display->screen()), &background))
        return Error{step, "the X server has no colour for the window's background"};

    XSetWindowAttributes attributes{};
    attributes.background_pixel = background.pixel;
    attributes.border_pixel = background.pixel;
    attributes.event_mask = window_event_mask;
    // The server fills exposed parts with the background itself, so the window never shows
    // anything but black and the picture.
    m_window = XWindow(XCreateWindow(x, m_display->root(), request.client.x, request.client.y,
                                     static_cast<unsigned>(request.client.width),
                                     static_cast<unsigned>(request.client.height), 0,
                                     CopyFromParent, InputOutput, nullptr,
                                     CWBackPixel | CWBorderPixel | CWEventMask, &attributes),
                       {x});
    m_client = {request.client.width, request.client.height};

    m_display->intern_atoms(window_atoms);
    WindowDescription description{request.title, "slideshow", "Slideshow", request.client, {}};
    for (int size : {smallest_icon, largest_icon}) {
        if (IconImage const* image = pick_icon_image(icon_images, size))
            description.icons.push_back(image);
    }
    describe_window(*m_display, m_window.get(), description);
    m_wm_protocols = m_display->atom("WM_PROTOCOLS");
    m_wm_delete_window = m_display->atom("WM_DELETE_WINDOW");

    auto painter =
        WindowPainter::create(*m_display, m_window.get(), m_client, background.pixel, step);
    if (!painter)
        return painter.error();
    m_painter = std::move(painter).value();
    m_destroyed = std::move(destroyed);
    SLIDESHOW_TRACE_MARK(window_created);
    return Outcome::ok();
}

Result<PixelSize> X11Backend::create_picture(platform::PictureId id,
                                             std::span<const std::uint8_t> jpeg, PixelPoint origin,
                                             std::string const& step) {
    return m_painter->add_picture(id, jpeg, origin, step);
}

Outcome X11Backend::set_picture_visibility(platform::PictureId id, platform::Visibility visibility,
                                           std::string const&) {
    return m_painter->set_picture_visibility(id, visibility);
}

Outcome X11Backend::move_picture(platform::PictureId id, PixelPoint origin, std::string const&) {
    m_painter->move_picture(id, origin);
    return Outcome::ok();
}

// The resolution is read once, when the window is made, and the X server tells of no change:
// the window keeps the size it was made with.
Outcome X11Backend::resize_client_area(PixelSize size, std::string const& step) {
    if (size == m_client)
        return Outcome::ok();
    return Error{step, "the window keeps the size it was made with, " +
                           std::to_string(m_client.width) + "x" + std::to_string(m_client.height)};
}

// X has no disabled windows: the platform in front passes on no press while the window takes
// no input.
Outcome X11Backend::set_window_input(platform::InputState, std::string const&) {
    return Outcome::ok();
}

Outcome X11Backend::show_window(std::string const& step) {
    XMapWindow(m_display->get(), m_window.get());
    if (m_state == WindowState::Hidden)
        m_state = WindowState::Mapped;
    auto status = m_display->sync(step);
    SLIDESHOW_TRACE_MARK(window_shown);
    return status;
}

Outcome X11Backend::close_window(std::string const& step) {
    m_window.reset();
    forget_window();
    return m_display->sync(step);
}

void X11Backend::forget_window() {
    m_window.release();
    m_painter.reset(); // frees the pictures, their pixels and pixmaps
    m_loop.timers().disarm_all();
    m_state = WindowState::Hidden;
    if (auto destroyed = std::exchange(m_destroyed, nullptr))
        destroyed();
}

Outcome X11Backend::arm_timer(platform::TimerId id, std::chrono::milliseconds interval,
                              std::string const&) {
    m_loop.timers().arm(id, interval);
    return Outcome::ok();
}

Outcome X11Backend::disarm_timer(platform::TimerId id, std::string const&) {
    m_loop.timers().disarm(id);
    return Outcome::ok();
}

Outcome X11Backend::run_event_loop(platform::WindowEvents& events, std::string const&) {
    m_events = &events;
    auto status = m_loop.run(*m_display, *this);
    m_events = nullptr;
    return status;
}

Outcome X11Backend::dispatch(XEvent const& event) {
    if (event.xany.window != m_window.get())
        return Outcome::ok();
    switch (event.type) {
    case Expose:
        if (m_state != WindowState::Exposed)
            SLIDESHOW_TRACE_MARK(first_exposure);
        m_state = WindowState::Exposed;
        // The server has filled the exposed area with the window's black background.
        m_painter->mark_cleared(
            {event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height});
        return Outcome::ok();
    case UnmapNotify:
        if (m_state == WindowState::Exposed)
            m_state = WindowState::Mapped;
        return Outcome::ok();
    case ButtonPress:
        if (event.xbutton.button != Button1)
            return Outcome::ok();
        return m_events->on_press({event.xbutton.x, event.xbutton.y});
    case ButtonRelease:
        if (event.xbutton.button != Button1)
            return Outcome::ok();
        // The release may lie outside the window: the press grabbed the pointer, so it
        // still comes here, in this window's coordinates.
        return m_events->on_release({event.xbutton.x, event.xbutton.y});
    case DestroyNotify:
        // Another client destroyed the window: it is gone as after a close.
        forget_window();
        return Outcome::ok();
    case ClientMessage:
        if (event.xclient.message_type == m_wm_protocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == m_wm_delete_window)
            return m_events->on_close_request();
        return Outcome::ok();
    default:
        return Outcome::ok();
    }
}

// Errors from the last round's drawing, which is not synced. Checked after the events that
// came before them: drawing on a window another client has just destroyed fails, and its
// DestroyNotify, queued first, has then ended the loop.
Outcome X11Backend::after_events() {
    return m_painter->check_drawing();
}

Outcome X11Backend::tick(platform::TimerId id) {
    return m_events->on_timer(id);
}

void X11Backend::before_sleep() {
    // Nothing drawn before the server first shows the window: what is damaged then is
    // repainted in full on that first exposure.
    if (m_state == WindowState::Exposed)
        m_painter->paint();
}

void X11Backend::report_error(Error const& error) {
    // A message owned by a window that never came on screen could stay hidden with it.
    bool const shown = m_window && m_state != WindowState::Hidden;
    platform::x11::report_error(m_display.get(), shown ? m_window.get() : None, error);
}

} // namespace platform::x11
