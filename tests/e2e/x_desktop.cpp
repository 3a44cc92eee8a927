/*
 * Implements TestDesktop on a private Xvfb. start_x_desktop starts the server, connects to it and
 * hands both to an XDesktop, whose window queries, captures and input all go through that one
 * connection. Window notices need watch_windows first, since it is what asks the server for the
 * events that take_window_notices drains. After stop there is no connection: x() then returns
 * null, and the methods that use the connection must not be called.
 */
#include "kit/screen_capture.h"
#include "kit/window_properties.h"
#include "kit/xtest_input.h"
#include "kit/xvfb_server.h"
#include "slideshow/form1.h"
#include "test_desktop.h"

#include <algorithm>
#include <strings.h>

namespace e2e {
namespace {

// A screen with as much room right of and below the client area as there is left of and
// above it, and never smaller than the usual 1280x800, whose size in millimetres gives
// `physical_dpi`.
kit::XvfbScreen screen_for(kit::ScreenGeometry const& geometry, int physical_dpi) {
    // A client of 900x500 at (300, 100) needs 2 * 300 + 900 = 1500 by 2 * 100 + 500 = 700, so the
    // screen becomes 1500x800.
    platform::PixelRect const client = geometry.client_on_screen();
    return {
        {std::max(1280, 2 * client.x + client.width), std::max(800, 2 * client.y + client.height)},
        physical_dpi};
}

class XDesktop final : public TestDesktop {
public:
    XDesktop(kit::XvfbServer server, kit::XConnection x)
        : m_server(std::move(server)), m_x(std::move(x)), m_name(m_server->display_name()) {}

    std::string const& name() const override { return m_name; }
    std::vector<std::string> environment() const override { return {"DISPLAY=" + m_name}; }
    kit::XConnection const* x() const override { return m_x ? &*m_x : nullptr; }

    std::vector<WindowId> program_windows(std::string const& wanted_class) const override {
        std::vector<WindowId> found;
        for (::Window const window : kit::top_level_windows(*m_x)) {
            auto const hint = kit::window_class(*m_x, window);
            // Either half of WM_CLASS may match, in any letter case; a window without the property
            // is passed over.
            if (!hint || (strcasecmp(hint->instance.c_str(), wanted_class.c_str()) != 0 &&
                          strcasecmp(hint->class_name.c_str(), wanted_class.c_str()) != 0))
                continue;
            // Wine gives the program's hidden helper windows the same class.
            if (kit::wm_name(*m_x, window) == std::optional<std::string>{slideshow::form_title})
                found.push_back(window);
        }
        return found;
    }

    std::optional<platform::PixelRect> client_area(WindowId window) const override {
        auto const place = kit::window_place(*m_x, window);
        if (!place || !place->viewable)
            return std::nullopt;
        return place->client;
    }

    platform::Result<kit::RgbImage> capture(platform::PixelRect area) const override {
        return kit::capture_screen(*m_x, area);
    }

    ::testing::AssertionResult move_pointer(platform::PixelPoint screen) override {
        return kit::move_pointer(*m_x, screen);
    }
    ::testing::AssertionResult button(unsigned int button, bool down) override {
        return down ? kit::button_down(*m_x, button) : kit::button_up(*m_x, button);
    }
    bool has_keyboard() const override { return true; }
    ::testing::AssertionResult press_key(unsigned long keysym) override {
        return kit::press_key(*m_x, keysym);
    }

    platform::Outcome ask_to_close(WindowId window) override {
        kit::send_delete_window(*m_x, window);
        if (std::string error = kit::XConnection::take_last_error(); !error.empty())
            return platform::Error{"sending WM_DELETE_WINDOW", error};
        return {};
    }

    void watch_windows() override {
        // On the root window this mask reports its direct children, which are the top-level
        // windows. The call after it discards what is already queued, and its XSync makes sure the
        // server has the selection before this returns.
        XSelectInput(m_x->display(), m_x->root(), SubstructureNotifyMask);
        take_window_notices();
    }

    WindowNotices take_window_notices() override {
        // The round trip brings in every event the server generated before it replied, so the
        // loop, which does not block, misses none of them. Other events under the mask, such as
        // ConfigureNotify, are removed and dropped.
        XSync(m_x->display(), False);
        WindowNotices notices;
        XEvent event;
        while (XCheckMaskEvent(m_x->display(), SubstructureNotifyMask, &event)) {
            if (event.type == CreateNotify)
                notices.created.push_back(event.xcreatewindow.window);
            else if (event.type == MapNotify)
                notices.mapped.push_back(event.xmap.window);
        }
        return notices;
    }

    void stop(int signal) override {
        // The connection closes while the server still runs: Xlib by default ends the whole
        // process when it finds its server gone. A second call finds both members empty and does
        // nothing.
        m_x.reset();
        if (m_server)
            m_server->stop(signal);
        m_server.reset();
    }

private:
    // Declaration order matters: m_name is read from m_server, and destruction in reverse closes
    // the connection before the server goes.
    std::optional<kit::XvfbServer> m_server;
    std::optional<kit::XConnection> m_x;
    std::string m_name;
};

} // namespace

platform::Result<std::unique_ptr<TestDesktop>> start_x_desktop(kit::ScreenGeometry const& geometry,
                                                               int physical_dpi) {
    auto server = kit::XvfbServer::start(screen_for(geometry, physical_dpi));
    if (!server)
        return server.error();
    auto connection = kit::XConnection::open(server->display_name());
    if (!connection)
        return connection.error();
    return std::unique_ptr<TestDesktop>(
        std::make_unique<XDesktop>(std::move(*server), std::move(*connection)));
}

} // namespace e2e
