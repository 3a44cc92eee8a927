/*
 * Prints a failure on stderr, then shows it in a small window and blocks in a modal loop until the
 * user dismisses it. report_error() finds a working connection, binds its globals and loads the
 * text library, then hands over to MessageWindow::run(), which measures the text, builds the
 * window, dispatches events and takes the window down in order. The listeners run inside that
 * dispatch, on the same thread, and set flags or redraw; m_dismissed is what ends the loop.
 * Drawing waits for the first configure. A step that fails after the line on stderr ends the
 * report quietly.
 */
#include "platform/wayland/error_report.h"

#include "platform/wayland/pointer_listener.h"
#include "platform/wayland/shm_buffer.h"
#include "platform/wayland/text_library.h"
#include "platform/wayland/toplevel.h"
#include "platform/wayland/wayland_display.h"

#include <algorithm>
#include <cstdio>
#include <linux/input-event-codes.h>
#include <string>
#include <unistd.h>
#include <wayland-client.h>

namespace platform::wayland {

namespace {

// In the output's units.
constexpr int margin = 16;
// The wrap width, not the window's: text that fills it makes a window of 480 + 2 * 16 = 512 units.
constexpr int text_width = 480;
constexpr int button_width = 80;
constexpr int button_height = 26;
constexpr int min_width = 240;
constexpr char const* font = "Sans 11";
constexpr char const* button_label = "OK";

// Pango's functions are found at run time, so the handle carries the library that releases it. Any
// layout it owns must come with that pointer set, as make_layout() does.
struct LayoutTraits {
    using Handle = PangoLayout*;
    TextLibrary const* library = nullptr;
    static Handle invalid() { return nullptr; }
    void close(Handle layout) const { library->object_unref(layout); }
};
using OwnedLayout = UniqueHandle<LayoutTraits>;

// The message window and its modal loop, on the compositor's connection.
class MessageWindow final : private ToplevelListener {
public:
    // Keeps references to the display and the text library, so both must outlive it.
    MessageWindow(WaylandDisplay& display, TextLibrary const& text, std::string message)
        : m_display(display), m_text(text), m_message(std::move(message)) {}

    // Shows the message until the user dismisses it or the connection fails.
    void run(Toplevel const* owner);

private:
    bool create(Toplevel const* owner);
    bool draw();
    // Half-open on both axes: a button at x 126, 80 wide, takes 126 up to but not including 206.
    // The coordinates are only meaningful while m_pointer_inside is set, which the caller checks.
    bool on_button(double x, double y) const {
        return x >= m_button.x && x < m_button.x + m_button.width && y >= m_button.y &&
               y < m_button.y + m_button.height;
    }

    // Called by the toplevel while events are dispatched. Like the two below, it must not destroy
    // the toplevel that is calling it, so closing only sets a flag for run() to see.
    void configured() override;
    void close_requested() override { m_dismissed = true; }
    void commit_requested() override { wl_surface_commit(m_surface.get()); }

    static void on_pointer_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                                  std::uint32_t button, std::uint32_t state);
    static void on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                       std::uint32_t state);

    WaylandDisplay& m_display;
    TextLibrary const& m_text;
    std::string m_message;
    // Buffer pixels per unit of the sizes below. Layout, button and pointer positions stay in
    // units; draw() alone multiplies.
    int m_scale = 1;
    platform::PixelSize m_size; // in the output's units
    platform::PixelRect m_button;
    platform::PixelSize m_text_size;
    // Declared before the toplevel built on it, so that an early return from run() still destroys
    // the toplevel first.
    Owned<wl_surface> m_surface;
    std::unique_ptr<Toplevel> m_toplevel;
    Owned<wl_pointer> m_pointer;
    wl_keyboard* m_keyboard = nullptr;
    std::unique_ptr<ShmBuffer> m_buffer;
    // Relative to whichever surface the pointer last entered, which need not be this window's:
    // m_pointer_inside tells.
    double m_pointer_x = -1;
    double m_pointer_y = -1;
    bool m_pointer_inside = false;
    // Set by a press on the button and kept until the release, wherever the pointer goes
    // meanwhile.
    bool m_pressed = false;
    bool m_configured = false;
    bool m_dismissed = false;
};

// A `width` of 0 leaves the text unwrapped, as for the button's label. Otherwise `width` is in
// units, which Pango wants multiplied by PANGO_SCALE: 480 becomes 491520.
OwnedLayout make_layout(TextLibrary const& text, cairo_t* cairo, char const* words, int width) {
    OwnedLayout layout(text.create_layout(cairo), {&text});
    PangoFontDescription* const description = text.font_description_from_string(font);
    text.layout_set_font_description(layout.get(), description);
    // The layout made its own copy of the description, so this one can go at once.
    text.font_description_free(description);
    if (width > 0) {
        text.layout_set_width(layout.get(), width * PANGO_SCALE);
        // Breaks inside a word when it is too long for a line, as a file's path may be, so that
        // the text keeps to the width.
        text.layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    text.layout_set_text(layout.get(), words, -1);
    return layout;
}

// Measures, then makes the surface and its toplevel, then listens to the input devices, and maps
// last. Nothing is drawn here: the first buffer is attached from configured(), since xdg-shell
// allows none before the first configure.
bool MessageWindow::create(Toplevel const* owner) {
    m_scale = m_display.largest_output_scale();
    // The text's size, measured on a scratch surface.
    unsigned char scratch_pixel[4] = {};
    cairo_surface_t* const scratch =
        m_text.image_surface_create_for_data(scratch_pixel, CAIRO_FORMAT_RGB24, 1, 1, 4);
    cairo_t* const measure = m_text.create(scratch);
    {
        // Laid out with the same font and width as in draw(), so the size found here is the room
        // the text takes there. The block releases the layout before its cairo_t goes.
        OwnedLayout const layout = make_layout(m_text, measure, m_message.c_str(), text_width);
        m_text.layout_get_pixel_size(layout.get(), &m_text_size.width, &m_text_size.height);
    }
    m_text.destroy(measure);
    m_text.surface_destroy(scratch);
    // Text of 300 by 40 gives a window of 332 by 114 (16 + 40 + 16 + 26 + 16) with the button at
    // (126, 72). Text 100 wide would give 132, so the minimum of 240 applies and the button starts
    // at 80.
    m_size = {std::max(min_width, m_text_size.width + 2 * margin),
              margin + m_text_size.height + margin + button_height + margin};
    m_button = {(m_size.width - button_width) / 2, margin + m_text_size.height + margin,
                button_width, button_height};

    m_surface.reset(wl_compositor_create_surface(m_display.compositor()));
    auto toplevel = Toplevel::create(m_display, m_surface.get(), "Slideshow", *this,
                                     "showing the error message");
    if (!toplevel)
        return false;
    m_toplevel = std::move(toplevel).value();
    if (owner != nullptr)
        m_toplevel->set_owner(*owner);
    m_toplevel->set_fixed_size(m_size);
    // The buffers must then measure a multiple of the scale on each side, which draw() ensures by
    // multiplying both by it.
    wl_surface_set_buffer_scale(m_surface.get(), m_scale);

    if (m_display.seat_has_pointer()) {
        m_pointer.reset(wl_seat_get_pointer(m_display.seat()));
        static constexpr wl_pointer_listener listener = pointer_listener(
            [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x,
               wl_fixed_t y) {
                auto& self = *static_cast<MessageWindow*>(data);
                // The seat's pointer reports on all of this client's surfaces, the owner's window
                // among them, so the surface entered is compared with this one.
                self.m_pointer_inside = surface == self.m_surface.get();
                self.m_pointer_x = wl_fixed_to_double(x);
                self.m_pointer_y = wl_fixed_to_double(y);
            },
            [](void* data, wl_pointer*, std::uint32_t, wl_surface*) {
                static_cast<MessageWindow*>(data)->m_pointer_inside = false;
            },
            [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
                auto& self = *static_cast<MessageWindow*>(data);
                self.m_pointer_x = wl_fixed_to_double(x);
                self.m_pointer_y = wl_fixed_to_double(y);
            },
            &MessageWindow::on_pointer_button);
        // The listener is static because libwayland keeps the pointer to it, not a copy.
        wl_pointer_add_listener(m_pointer.get(), &listener, this);
    }
    if (m_display.seat() != nullptr &&
        (m_display.seat_capabilities() & WL_SEAT_CAPABILITY_KEYBOARD) != 0) {
        m_keyboard = wl_seat_get_keyboard(m_display.seat());
        static wl_keyboard_listener const keyboard_listener{
            // The keys that dismiss the message are told by their place on the keyboard,
            // which needs no keymap: the one sent is closed unread.
            .keymap = [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd,
                         std::uint32_t) { ::close(fd); },
            .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
            .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
            .key = &MessageWindow::on_key,
            .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t) {},
            .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
        };
        wl_keyboard_add_listener(m_keyboard, &keyboard_listener, this);
    }
    m_toplevel->map();
    return m_display.flush("showing the error message").operator bool();
}

// Paints the whole window anew and commits it. False means no buffer could be had, and the callers
// then dismiss the message. The commit is sent by the next wl_display_dispatch, which flushes
// before it sleeps.
bool MessageWindow::draw() {
    platform::PixelSize const pixels{m_size.width * m_scale, m_size.height * m_scale};
    // A buffer the compositor may still be reading must not be painted over, so a fresh one takes
    // its place. One already released is used again.
    if (!m_buffer || m_buffer->busy()) {
        auto buffer = ShmBuffer::create(m_display.shm(), pixels, "showing the error message");
        if (!buffer)
            return false;
        m_buffer = std::move(buffer).value();
    }
    // Cairo draws straight into the shared memory: CAIRO_FORMAT_RGB24 is four bytes a pixel with
    // one unused, as the buffer's XRGB8888 is. A window of 332 by 114 at scale 2 is 664 by 228
    // pixels here.
    cairo_surface_t* const surface = m_text.image_surface_create_for_data(
        m_buffer->row(0), CAIRO_FORMAT_RGB24, pixels.width, pixels.height, m_buffer->pitch());
    cairo_t* const cairo = m_text.create(surface);
    // From here on coordinates are in units, the same ones the pointer's events use.
    m_text.scale(cairo, m_scale, m_scale);
    m_text.set_source_rgb(cairo, 1, 1, 1);
    m_text.paint(cairo);
    m_text.set_source_rgb(cairo, 0, 0, 0);
    m_text.move_to(cairo, margin, margin);
    {
        OwnedLayout const layout = make_layout(m_text, cairo, m_message.c_str(), text_width);
        m_text.show_layout(cairo, layout.get());
    }
    // The button: an outline, filled while the pointer holds it down.
    m_text.rectangle(cairo, m_button.x + 0.5, m_button.y + 0.5, m_button.width - 1,
                     m_button.height - 1);
    // The path runs half a unit inside the button's edge, so a line one unit wide fills whole
    // units: at x 126 it is centred on 126.5 and covers 126 to 127, without blur.
    m_text.set_line_width(cairo, 1);
    if (m_pressed)
        m_text.fill(cairo);
    else
        m_text.stroke(cairo);
    {
        OwnedLayout const label = make_layout(m_text, cairo, button_label, 0);
        int label_width = 0;
        int label_height = 0;
        m_text.layout_get_pixel_size(label.get(), &label_width, &label_height);
        m_text.move_to(cairo, m_button.x + (m_button.width - label_width) / 2,
                       m_button.y + (m_button.height - label_height) / 2);
        // White on the black fill; an unpressed button keeps the black set for the message.
        if (m_pressed)
            m_text.set_source_rgb(cairo, 1, 1, 1);
        m_text.show_layout(cairo, label.get());
    }
    m_text.destroy(cairo);
    // Makes sure that all drawing has reached the shared memory before the compositor is told to
    // read it.
    m_text.surface_flush(surface);
    m_text.surface_destroy(surface);

    wl_surface_attach(m_surface.get(), m_buffer->get(), 0, 0);
    // Damage is given in buffer pixels here, hence the scaled size.
    wl_surface_damage_buffer(m_surface.get(), 0, 0, pixels.width, pixels.height);
    wl_surface_commit(m_surface.get());
    // Cleared by the buffer's release event, which is only heard in a later dispatch, so setting
    // it after the commit loses nothing.
    m_buffer->mark_busy();
    return true;
}

void MessageWindow::configured() {
    m_configured = true;
    if (!draw())
        m_dismissed = true;
}

// Acts like an ordinary button: the message is dismissed by a release on the button after a press
// on it. Dragging off before letting go cancels, and the redraw shows the button unfilled again.
void MessageWindow::on_pointer_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                                      std::uint32_t button, std::uint32_t state) {
    auto& self = *static_cast<MessageWindow*>(data);
    // Before the first configure a redraw would attach a buffer too early.
    if (button != BTN_LEFT || !self.m_configured)
        return;
    bool const on_button =
        self.m_pointer_inside && self.on_button(self.m_pointer_x, self.m_pointer_y);
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        if (!on_button)
            return;
        self.m_pressed = true;
    } else {
        if (!self.m_pressed)
            return;
        self.m_pressed = false;
        if (on_button) {
            self.m_dismissed = true;
            return;
        }
    }
    if (!self.draw())
        self.m_dismissed = true;
}

void MessageWindow::on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t,
                           std::uint32_t key, std::uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED)
        return;
    if (key == KEY_ENTER || key == KEY_KPENTER || key == KEY_ESC || key == KEY_SPACE)
        static_cast<MessageWindow*>(data)->m_dismissed = true;
}

void MessageWindow::run(Toplevel const* owner) {
    if (!create(owner))
        return;
    // wl_display_dispatch sleeps until the compositor sends something.
    while (!m_dismissed) {
        if (wl_display_dispatch(m_display.get()) < 0 ||
            !m_toplevel->dispatch("showing the error message"))
            break;
    }
    if (m_keyboard != nullptr) {
        // The release request exists only from a certain version of wl_keyboard on. With an older
        // one, only the client's side of the object can be destroyed.
        if (wl_keyboard_get_version(m_keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(m_keyboard);
        else
            wl_keyboard_destroy(m_keyboard);
    }
    m_pointer.reset();
    // The toplevel goes before the surface it was made from: xdg-shell wants the role's objects
    // destroyed first.
    m_toplevel.reset();
    m_surface.reset();
    // No dispatch follows to send the destroy requests; without this flush the window could stay
    // on the screen while the connection lives on.
    static_cast<void>(m_display.flush("closing the error message"));
}

} // namespace

void report_error(WaylandDisplay* display, Toplevel const* owner, platform::Error const& error) {
    std::string const message = error.step + ": " + error.reason;
    std::fprintf(stderr, "slideshow: %s\n", message.c_str());
    // The line goes out before anything is tried on screen, so it stands whatever happens next.
    std::fflush(stderr);

    // Declared before the message window is made, so a connection opened here outlives it.
    std::unique_ptr<WaylandDisplay> own_display;
    if (display == nullptr || !display->check("showing the error message")) {
        own_display = WaylandDisplay::connect_if_named();
        if (!own_display)
            return; // no compositor to show the message on: the line above is the report
        display = own_display.get();
        // The owner belongs to the other connection, and Wayland objects cannot be named across
        // connections: the message then has no parent.
        owner = nullptr;
    }
    if (!display->bind("showing the error message"))
        return;
    auto const text = TextLibrary::load();
    if (!text)
        return;
    MessageWindow(*display, *text, message).run(owner);
}

} // namespace platform::wayland
