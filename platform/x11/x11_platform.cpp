#include "platform/x11/x11_platform.h"

#include "platform/x11/error_report.h"
#include "platform/x11/ico_reader.h"
#include "platform/x11/repaint_plan.h"
#include "platform/x11/screen_dpi.h"
#include "platform/x11/trace.h"
#include "platform/x11/window_properties.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace platform::x11 {

using platform::Error;
using platform::PixelPoint;
using platform::PixelRect;
using platform::PixelSize;
using platform::Result;
using platform::Status;

namespace {

constexpr long window_events =
    ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
// Past this many damaged rectangles, repainting the whole client area is simpler.
constexpr std::size_t max_dirty_rects = 64;
constexpr int smallest_icon = 16;
// The atoms the window's properties and protocols name (WM_LOCALE_NAME by XSetWMProperties),
// interned together to save a round trip to the server for each.
constexpr std::array<char const*, 7> window_atoms{
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_LOCALE_NAME", "_NET_WM_NAME",
    "UTF8_STRING",  "_NET_WM_PID",      "_NET_WM_ICON",
};
constexpr int largest_icon = 32;

std::string numbered(char const* what, int id) {
    return std::string(what) + " " + std::to_string(id);
}

bool valid_id(int id) {
    return id >= 1 && id <= frame_count;
}

unsigned short colour_channel(std::uint8_t value) {
    return static_cast<unsigned short>(value * 257); // 8 bits to X's 16
}

// Adds `rect`, clipped to the client area, to `areas`; too many become the whole area.
void add_area(std::vector<PixelRect>& areas, PixelRect rect, PixelSize client) {
    PixelRect const clipped = intersect(rect, {0, 0, client.width, client.height});
    if (clipped.width <= 0 || clipped.height <= 0)
        return;
    if (areas.size() >= max_dirty_rects)
        areas = {{0, 0, client.width, client.height}};
    else
        areas.push_back(clipped);
}

[[maybe_unused]] std::int64_t drawn_pixels(RepaintPlan const& plan) {
    std::int64_t pixels = 0;
    for (PixelRect const& rect : plan.black)
        pixels += std::int64_t{rect.width} * rect.height;
    for (PictureArea const& part : plan.pictures)
        pixels += std::int64_t{part.rect.width} * part.rect.height;
    return pixels;
}

} // namespace

X11Platform::~X11Platform() = default;

Result<platform::InstanceTest> X11Platform::test_previous_instance() {
    if (!m_lock) {
        auto lock = InstanceLock::take();
        if (!lock)
            return lock.error();
        m_lock.emplace(std::move(lock).value());
        SLIDESHOW_TRACE_MARK(lock_taken);
    }
    return m_lock->held() ? platform::InstanceTest::NoOtherInstance
                          : platform::InstanceTest::AnotherInstanceRunning;
}

Status X11Platform::open_display() {
    if (m_display)
        return Status::ok();
    auto display = XDisplay::open();
    if (!display)
        return display.error();
    m_display = std::move(display).value();
    SLIDESHOW_TRACE_MARK(display_opened);
    return Status::ok();
}

Result<int> X11Platform::screen_dpi() {
    if (auto status = open_display(); !status)
        return status.error();
    return platform::x11::screen_dpi(m_display->get());
}

Status X11Platform::create_window(platform::WindowSpec const& request) {
    std::string const step = "creating the window";
    if (m_window || m_closed)
        return Error{step, "the program has made its window already"};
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
    m_background_pixel = background.pixel;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = m_background_pixel;
    attributes.border_pixel = m_background_pixel;
    attributes.event_mask = window_events;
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

    XGCValues gc_values{};
    gc_values.foreground = m_background_pixel;
    gc_values.graphics_exposures = False;
    m_gc = XGc(XCreateGC(x, m_window.get(), GCForeground | GCGraphicsExposures, &gc_values), {x});
    if (auto status = m_display->sync(step); !status)
        return status;

    auto pictures = PictureStore::create(*m_display);
    if (!pictures)
        return pictures.error();
    m_pictures = std::move(pictures).value();
    SLIDESHOW_TRACE_MARK(window_created);
    return Status::ok();
}

// The pictures are normally all decoded once the last is added; a window that shows or
// changes pictures before that waits for them here, so that no decoding thread outlives the
// window's creation.
Status X11Platform::finish_pictures() {
    return m_pictures ? m_pictures->finish_decoding() : Status::ok();
}

Status X11Platform::require_window(std::string const& step) const {
    if (!m_window)
        return Error{step, m_closed ? "the window is closed" : "there is no window yet"};
    return Status::ok();
}

Result<PixelSize> X11Platform::create_picture(platform::PictureId id,
                                              std::span<const std::uint8_t> jpeg,
                                              PixelPoint origin) {
    std::string const step = numbered("decoding picture", id);
    if (!valid_id(id))
        return Error{step, "there is no picture " + std::to_string(id)};
    if (auto status = require_window(step); !status)
        return status.error();
    SLIDESHOW_TRACE_MARK(picture_begun, id);
    auto size = m_pictures->add(id, jpeg, step);
    if (!size)
        return size.error();
    SLIDESHOW_TRACE_MARK(picture_decoded, id);
    PictureState& state = m_picture_states[static_cast<std::size_t>(id - 1)];
    if (state.visible)
        mark_dirty(state.rect);
    state.rect = {origin.x, origin.y, size->width, size->height};
    if (state.visible)
        mark_dirty(state.rect);
    return size;
}

Status X11Platform::set_picture_visibility(platform::PictureId id,
                                           platform::Visibility visibility) {
    bool const visible = visibility == platform::Visibility::Shown;
    std::string const step = numbered(visible ? "showing picture" : "hiding picture", id);
    if (auto status = finish_pictures(); !status)
        return status;
    if (!valid_id(id) || !m_pictures || !m_pictures->has(id))
        return Error{step, "there is no picture " + std::to_string(id)};
    PictureState& state = m_picture_states[static_cast<std::size_t>(id - 1)];
    if (state.visible != visible) {
        state.visible = visible;
        mark_dirty(state.rect);
    }
    return Status::ok();
}

Status X11Platform::move_picture(platform::PictureId id, PixelPoint origin) {
    std::string const step = numbered("moving picture", id);
    if (!valid_id(id) || !m_pictures || !m_pictures->has(id))
        return Error{step, "there is no picture " + std::to_string(id)};
    PictureState& state = m_picture_states[static_cast<std::size_t>(id - 1)];
    if (state.visible)
        mark_dirty(state.rect);
    state.rect.x = origin.x;
    state.rect.y = origin.y;
    if (state.visible)
        mark_dirty(state.rect);
    return Status::ok();
}

// The resolution is read once, when the window is made, and the X server tells of no change:
// the window keeps the size it was made with.
Status X11Platform::resize_client_area(PixelSize size) {
    if (size == m_client)
        return Status::ok();
    return Error{"resizing the window", "the window keeps the size it was made with, " +
                                            std::to_string(m_client.width) + "x" +
                                            std::to_string(m_client.height)};
}

Status X11Platform::set_window_input(platform::InputState state) {
    m_input_enabled = state == platform::InputState::Enabled;
    if (!m_input_enabled)
        m_pressed = false;
    return Status::ok();
}

Status X11Platform::show_window() {
    std::string const step = "showing the window";
    if (auto status = require_window(step); !status)
        return status;
    if (auto status = finish_pictures(); !status)
        return status;
    XMapWindow(m_display->get(), m_window.get());
    m_shown = true;
    auto status = m_display->sync(step);
    SLIDESHOW_TRACE_MARK(window_shown);
    return status;
}

Status X11Platform::close_window() {
    if (m_closed)
        return Status::ok();
    std::string const step = "closing the window";
    if (auto status = require_window(step); !status)
        return status;
    m_window.reset();
    forget_window();
    return m_display->sync(step);
}

void X11Platform::forget_window() {
    m_window.release();
    m_gc.reset();
    m_pictures.reset(); // frees the images and their pixels
    m_picture_states = {};
    m_timers.disarm_all();
    m_dirty.clear();
    m_cleared.clear();
    m_pressed = false;
    m_closed = true;
}

Status X11Platform::arm_timer(platform::TimerId id, std::chrono::milliseconds interval) {
    if (!valid_id(id))
        return Error{numbered("arming timer", id), "there is no such timer"};
    if (interval < std::chrono::milliseconds{1})
        return Error{numbered("arming timer", id),
                     "the interval " + std::to_string(interval.count()) + " ms is too short"};
    if (!m_timers.armed(id))
        SLIDESHOW_TRACE_MARK(timer_started, id);
    m_timers.arm(id, interval, Clock::now());
    return Status::ok();
}

Status X11Platform::disarm_timer(platform::TimerId id) {
    if (!valid_id(id))
        return Error{numbered("disarming timer", id), "there is no such timer"};
    m_timers.disarm(id);
    return Status::ok();
}

void X11Platform::mark_dirty(PixelRect rect) {
    add_area(m_dirty, rect, m_client);
}

void X11Platform::mark_cleared(PixelRect rect) {
    add_area(m_cleared, rect, m_client);
}

Status X11Platform::run_event_loop(platform::WindowEvents& events) {
    if (!m_closed) {
        if (auto status = require_window("running the event loop"); !status)
            return status;
    }
    // poll and select stretch a timeout by up to 0.1 % of its length to merge wake-ups, which
    // would make each 4 s tick 4 ms late; a timerfd expires at its deadline.
    if (!m_wake_timer) {
        m_wake_timer = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (!m_wake_timer)
            return Error{"creating the timer", std::strerror(errno)};
    }
    Display* const x = m_display->get();
    while (!m_closed) {
        while (!m_closed && XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (auto status = dispatch(event, events); !status)
                return status;
        }
        if (m_closed)
            break;
        // Errors from the last round's drawing, which is not synced. Checked after the events
        // that came before them: drawing on a window another client has just destroyed fails,
        // and its DestroyNotify, queued first, has then ended the loop.
        if (auto status = m_display->check("drawing the window"); !status)
            return status;
        if (auto status = fire_due_timers(events); !status)
            return status;
        if (m_closed)
            break;
        paint();
        if (auto status = wait_for_events(); !status)
            return status;
    }
    return Status::ok();
}

Status X11Platform::dispatch(XEvent const& event, platform::WindowEvents& events) {
    if (event.xany.window != m_window.get())
        return Status::ok();
    switch (event.type) {
    case Expose:
        if (!m_exposed)
            SLIDESHOW_TRACE_MARK(first_exposure);
        m_exposed = true;
        // The server has filled the exposed area with the window's black background.
        mark_cleared({event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height});
        return Status::ok();
    case UnmapNotify:
        m_exposed = false;
        return Status::ok();
    case ButtonPress:
        if (event.xbutton.button != Button1 || !m_input_enabled)
            return Status::ok();
        m_pressed = true;
        return events.on_press({event.xbutton.x, event.xbutton.y});
    case ButtonRelease:
        if (event.xbutton.button != Button1 || !std::exchange(m_pressed, false) || !m_input_enabled)
            return Status::ok();
        // The release may lie outside the window: the press grabbed the pointer, so it
        // still comes here, in this window's coordinates.
        return events.on_release({event.xbutton.x, event.xbutton.y});
    case DestroyNotify:
        // Another client destroyed the window: it is gone as after a close.
        forget_window();
        return Status::ok();
    case ClientMessage:
        if (event.xclient.message_type == m_wm_protocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == m_wm_delete_window)
            return events.on_close_request();
        return Status::ok();
    default:
        return Status::ok();
    }
}

Status X11Platform::fire_due_timers(platform::WindowEvents& events) {
    // Each timer due now ticks once, earliest deadline first; one that falls due while the
    // handlers run ticks on the next round, after the events that came meanwhile.
    TimePoint const now = Clock::now();
    while (auto id = m_timers.next_due(now)) {
        SLIDESHOW_TRACE_MARK(tick_due, *id, m_timers.deadline(*id));
        SLIDESHOW_TRACE_MARK(tick_run, *id);
        m_timers.record_tick(*id, Clock::now());
        if (auto status = events.on_timer(*id); !status)
            return status;
        if (m_closed)
            break;
    }
    return Status::ok();
}

void X11Platform::paint() {
    // Nothing drawn before the server first shows the window: what is damaged then is
    // repainted in full on that first exposure.
    if (!m_exposed || (m_dirty.empty() && m_cleared.empty()))
        return;
    std::vector<PictureArea> visible;
    for (int id = 1; id <= frame_count; ++id) {
        PictureState const& state = m_picture_states[static_cast<std::size_t>(id - 1)];
        if (state.visible)
            visible.push_back({id, state.rect});
    }
    RepaintPlan const plan = plan_repaint(m_dirty, m_client, visible, m_cleared);
    m_dirty.clear();
    m_cleared.clear();

    Display* const x = m_display->get();
    std::vector<XRectangle> black;
    black.reserve(plan.black.size());
    for (PixelRect const& rect : plan.black)
        black.push_back({static_cast<short>(rect.x), static_cast<short>(rect.y),
                         static_cast<unsigned short>(rect.width),
                         static_cast<unsigned short>(rect.height)});
    if (!black.empty())
        XFillRectangles(x, m_window.get(), m_gc.get(), black.data(),
                        static_cast<int>(black.size()));
    for (PictureArea const& part : plan.pictures) {
        PixelRect const& placed = m_picture_states[static_cast<std::size_t>(part.picture - 1)].rect;
        m_pictures->put(
            m_window.get(), m_gc.get(), part.picture,
            {part.rect.x - placed.x, part.rect.y - placed.y, part.rect.width, part.rect.height},
            {part.rect.x, part.rect.y});
    }
    XFlush(x);
    SLIDESHOW_TRACE_MARK(painted, drawn_pixels(plan));
    SLIDESHOW_TRACE_MARK(paint_rects,
                         static_cast<std::int64_t>(plan.black.size() + plan.pictures.size()));
    if (!m_pictures_on_server) {
        // Once the first picture is on the screen, so that it waits for none of this: from
        // now on a change of picture is a copy within the server, not one through the
        // connection.
        m_pictures->keep_on_server(m_window.get(), m_gc.get());
        m_pictures_on_server = true;
    }
}

Status X11Platform::wait_for_events() {
    Display* const x = m_display->get();
    // Events Xlib has already read would never wake the poll below.
    if (XEventsQueued(x, QueuedAfterFlush) > 0)
        return Status::ok();
    itimerspec wake{}; // all zero: disarmed, sleep until an event comes
    if (auto deadline = m_timers.earliest_deadline())
        wake.it_value = monotonic_time(*deadline);
    if (::timerfd_settime(m_wake_timer.get(), TFD_TIMER_ABSTIME, &wake, nullptr) != 0)
        return Error{"setting the timer", std::strerror(errno)};
    std::array<pollfd, 2> waits{
        {{XConnectionNumber(x), POLLIN, 0}, {m_wake_timer.get(), POLLIN, 0}}};
    if (::ppoll(waits.data(), waits.size(), nullptr, nullptr) < 0 && errno != EINTR)
        return Error{"waiting for events", std::strerror(errno)};
    if ((waits[1].revents & POLLIN) != 0) {
        std::uint64_t expirations = 0; // consumed so that the next poll does not see it
        if (::read(m_wake_timer.get(), &expirations, sizeof expirations) < 0 && errno != EAGAIN)
            return Error{"reading the timer", std::strerror(errno)};
    }
    return Status::ok();
}

void X11Platform::report_error(Error const& error) {
    static_cast<void>(finish_pictures()); // no thread goes on decoding behind the report
    // A message owned by a window that never came on screen could stay hidden with it.
    platform::x11::report_error(m_display.get(), m_shown ? m_window.get() : None, error);
}

} // namespace platform::x11
