/*
 * Writes a failure to stderr, then shows it in a small modal window drawn with plain Xlib calls.
 * report_error prints first, finds or opens a connection, loads a font and hands the wrapped text
 * to a MessageWindow, whose run() creates the window and blocks until handle() reports a
 * dismissal. If the connection, the font or the window cannot be had, the stderr line stands as
 * the whole report. The connection and the font must outlive the MessageWindow, which only borrows
 * them.
 */
#include "platform/x11/error_report.h"

#include "platform/x11/window_properties.h"
#include "platform/x11/x_resources.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {

namespace {

constexpr std::size_t max_columns = 64;
constexpr int margin = 16;
constexpr int button_width = 80;
constexpr int button_height = 26;
constexpr int min_width = 240;
constexpr char const* button_label = "OK";

// Breaks `text` into lines of at most `columns` characters, at spaces where it can.
std::vector<std::string> wrap(std::string const& text, std::size_t columns) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t const space = text.find(' ', at);
        std::string word =
            text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        // A word too long for a line is cut hard: with 64 columns, 130 characters give two lines
        // of 64, and the last 2 start a line that later words can join. Text gathered before the
        // word is pushed first to keep the order.
        while (word.size() > columns) {
            if (!line.empty())
                lines.push_back(std::move(line));
            lines.push_back(word.substr(0, columns));
            word.erase(0, columns);
            line.clear();
        }
        // The 1 is the joining space: after 60 characters a 3-letter word makes exactly 64 and
        // still fits, while a 4-letter word starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > columns) {
            lines.push_back(std::move(line));
            line.clear();
        }
        line += line.empty() ? word : " " + word;
    }
    // Empty text still yields one empty line, so the window has a line to lay out.
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

struct FontTraits {
    using Handle = XFontStruct*;
    // XFreeFont needs the connection as well as the font, so it must still be open when the handle
    // closes.
    Display* display = nullptr;
    static Handle invalid() { return nullptr; }
    void close(Handle font) const { XFreeFont(display, font); }
};

int text_width(XFontStruct* font, std::string const& text) {
    return XTextWidth(font, text.data(), static_cast<int>(text.size()));
}

// The message window and its modal loop.
class MessageWindow {
public:
    MessageWindow(XDisplay& display, Window owner, std::vector<std::string> lines,
                  XFontStruct* font)
        : m_display(display), m_owner(owner), m_lines(std::move(lines)), m_font(font) {}

    void run();

private:
    void create();
    void draw() const;
    bool on_button(int x, int y) const {
        return x >= m_button.x && x < m_button.x + m_button.width && y >= m_button.y &&
               y < m_button.y + m_button.height;
    }
    // Handles one event; returns whether the user dismissed the message.
    bool handle(XEvent& event);

    XDisplay& m_display;
    Window m_owner;
    std::vector<std::string> m_lines;
    XFontStruct* m_font;
    // Declared before m_gc, so that the GC is released first when run() returns early.
    XWindow m_window;
    XGc m_gc;
    platform::PixelRect m_button;
    Atom m_delete_window = None;
    bool m_pressed = false;
    bool m_focused = false;
};

void MessageWindow::create() {
    Display* const x = m_display.get();
    int const screen = m_display.screen();
    int const line_height = m_font->ascent + m_font->descent;
    int text_width_max = 0;
    for (std::string const& line : m_lines)
        text_width_max = std::max(text_width_max, text_width(m_font, line));
    // A longest line of 100 pixels needs 132 with its margins and is widened to 240. Two lines of
    // 13 pixels make the height 16 + 26 + 16 + 26 + 16 = 100, and the button lands at (80, 58).
    int const width = std::max(min_width, text_width_max + 2 * margin);
    int const text_height = line_height * static_cast<int>(m_lines.size());
    int const height = margin + text_height + margin + button_height + margin;
    platform::PixelRect const placement{(XDisplayWidth(x, screen) - width) / 2,
                                        (XDisplayHeight(x, screen) - height) / 2, width, height};
    m_button = {(width - button_width) / 2, margin + text_height + margin, button_width,
                button_height};

    XSetWindowAttributes attributes{};
    attributes.background_pixel = XWhitePixel(x, screen);
    attributes.border_pixel = XBlackPixel(x, screen);
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
    m_window = XWindow(XCreateWindow(x, m_display.root(), placement.x, placement.y,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height), 1,
                                     CopyFromParent, InputOutput, nullptr,
                                     CWBackPixel | CWBorderPixel | CWEventMask, &attributes),
                       {x});
    describe_window(m_display, m_window.get(),
                    {"Slideshow", "slideshow-error", "Slideshow", placement, {}});
    Atom dialog = m_display.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(x, m_window.get(), m_display.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char const*>(&dialog), 1);
    if (m_owner != None) {
        XSetTransientForHint(x, m_window.get(), m_owner);
        Atom modal = m_display.atom("_NET_WM_STATE_MODAL");
        XChangeProperty(x, m_window.get(), m_display.atom("_NET_WM_STATE"), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char const*>(&modal), 1);
    }
    m_delete_window = m_display.atom("WM_DELETE_WINDOW");

    XGCValues values{};
    values.foreground = XBlackPixel(x, screen);
    values.background = XWhitePixel(x, screen);
    values.font = m_font->fid;
    m_gc = XGc(XCreateGC(x, m_window.get(), GCForeground | GCBackground | GCFont, &values), {x});
    // Mapped last, so the window manager finds the type, owner and modal state in place when it
    // first handles the window.
    XMapRaised(x, m_window.get());
}

void MessageWindow::draw() const {
    Display* const x = m_display.get();
    int const screen = m_display.screen();
    GC const gc = m_gc.get();
    XClearWindow(x, m_window.get());
    int const line_height = m_font->ascent + m_font->descent;
    int baseline = margin + m_font->ascent;
    for (std::string const& line : m_lines) {
        XDrawString(x, m_window.get(), gc, margin, baseline, line.data(),
                    static_cast<int>(line.size()));
        baseline += line_height;
    }
    // The button: an outline, filled while the pointer holds it down.
    auto const ink = XBlackPixel(x, screen);
    auto const paper = XWhitePixel(x, screen);
    // The foreground is ink on entry, because draw() restores it at its end. XDrawRectangle covers
    // one pixel more than the width and height it is given, so the outline takes 1 off each to
    // match the filled area.
    if (m_pressed)
        XFillRectangle(x, m_window.get(), gc, m_button.x, m_button.y,
                       static_cast<unsigned>(m_button.width),
                       static_cast<unsigned>(m_button.height));
    else
        XDrawRectangle(x, m_window.get(), gc, m_button.x, m_button.y,
                       static_cast<unsigned>(m_button.width - 1),
                       static_cast<unsigned>(m_button.height - 1));
    std::string const label = button_label;
    int const label_x = m_button.x + (m_button.width - text_width(m_font, label)) / 2;
    // This is a baseline, not a top edge: an ascent of 11 and a descent of 2 give (26 + 11 - 2) /
    // 2 = 17 below the button's top, which centres the text.
    int const label_y = m_button.y + (m_button.height + m_font->ascent - m_font->descent) / 2;
    XSetForeground(x, gc, m_pressed ? paper : ink);
    XDrawString(x, m_window.get(), gc, label_x, label_y, label.data(),
                static_cast<int>(label.size()));
    XSetForeground(x, gc, ink);
}

bool MessageWindow::handle(XEvent& event) {
    if (event.xany.window != m_window.get())
        return false; // the owner waits: the message is modal
    switch (event.type) {
    case Expose:
        // The focus request waits for the first Expose because XSetInputFocus raises an error on a
        // window that is not yet viewable.
        if (!m_focused) {
            // Keys reach the message at once; a refusal (a window manager that keeps focus
            // to itself) only means the user clicks first.
            m_focused = true;
            XSetInputFocus(m_display.get(), m_window.get(), RevertToParent, CurrentTime);
            m_display.sync_and_forget_error();
        }
        // A count above zero announces more Expose events of the same series; drawing on the last
        // one repaints everything once.
        if (event.xexpose.count == 0)
            draw();
        return false;
    case ButtonPress:
        if (event.xbutton.button == Button1 && on_button(event.xbutton.x, event.xbutton.y)) {
            m_pressed = true;
            draw();
        }
        return false;
    case ButtonRelease:
        if (event.xbutton.button != Button1 || !m_pressed)
            return false;
        m_pressed = false;
        // The server keeps reporting the pointer to this window while the button is held, so a
        // release outside arrives too. It cancels the press and redraws the outline.
        if (on_button(event.xbutton.x, event.xbutton.y))
            return true;
        draw();
        return false;
    case KeyPress: {
        KeySym const key = XLookupKeysym(&event.xkey, 0);
        return key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
    }
    case ClientMessage:
        return event.xclient.format == 32 &&
               static_cast<Atom>(event.xclient.data.l[0]) == m_delete_window;
    case DestroyNotify:
        return true;
    default:
        return false;
    }
}

void MessageWindow::run() {
    create();
    // Creation errors must surface before the loop: without a window, no event would come to end
    // it.
    if (!m_display.sync("showing the error message"))
        return;
    // XNextEvent sleeps until the server sends something.
    for (;;) {
        XEvent event;
        XNextEvent(m_display.get(), &event);
        if (handle(event))
            break;
    }
    // Both go before the final sync, so that an error from destroying a window that is already
    // gone, as after DestroyNotify, is dropped here and not left for the caller.
    m_gc.reset();
    m_window.reset();
    m_display.sync_and_forget_error();
}

} // namespace

void report_error(XDisplay* display, Window owner, platform::Error const& error) {
    std::string const message = error.step + ": " + error.reason;
    std::fprintf(stderr, "slideshow: %s\n", message.c_str());
    std::fflush(stderr);

    // Declared before the font, so that the font is freed while a connection opened here is still
    // open.
    std::unique_ptr<XDisplay> own_display;
    if (display == nullptr) {
        auto opened = XDisplay::open();
        if (!opened)
            return; // no display to show the message on: the line above is the report
        own_display = std::move(opened).value();
        display = own_display.get();
    } else {
        display->sync_and_forget_error(); // the reported failure may have left one behind
    }
    UniqueHandle<FontTraits> const font(XLoadQueryFont(display->get(), "fixed"), {display->get()});
    if (!font)
        return;
    MessageWindow(*display, owner, wrap(message, max_columns), font.get()).run();
}

} // namespace platform::x11
