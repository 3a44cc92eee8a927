/*
 * Finds windows on an X display, reads their properties and geometry, and asks them to close. The
 * searches start at the root and go down through children_of(), and window_class() and
 * cardinal_property() narrow them to the program and to one process. A window belongs to another
 * client and may vanish between two requests, so most readers turn a failed request into an empty
 * result and drop the recorded X error. An empty result therefore means a vanished window as well
 * as a missing property.
 */
#include "kit/window_properties.h"

#include <memory>

namespace kit {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr)
            XFree(data);
    }
};
// Owns a buffer that Xlib allocated, which has to go back through XFree rather than delete.
template <typename T>
using XPointer = std::unique_ptr<T, XFreeDeleter>;

constexpr char program_class[] = "slideshow";

// Another client's window may go between the listing and a question about it, which then
// fails with BadWindow: the failure is the answer. Its error is dropped here, so that it is
// not blamed on the connection's next request.
void forget_vanished_window() {
    static_cast<void>(XConnection::take_last_error());
}

// The raw value of a property, if it has the given type and format.
struct PropertyValue {
    XPointer<unsigned char> data;
    unsigned long items = 0;
};

// Reads at most 2^22 units of 32 bits, which is 16 MiB. A missing property is no X error: the
// request succeeds with the type None, and the comparison with `type` below turns it into nothing.
std::optional<PropertyValue> property(XConnection const& x, ::Window window, char const* name,
                                      Atom type, int format) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x.display(), window, x.atom(name), 0, 1L << 22, False, type,
                           &actual_type, &actual_format, &items, &bytes_after, &data) != Success) {
        forget_vanished_window();
        return std::nullopt;
    }
    // Owned before the type is checked, so a mismatch frees the buffer too.
    PropertyValue value{XPointer<unsigned char>{data}, items};
    if (actual_type != type || actual_format != format)
        return std::nullopt;
    return value;
}

} // namespace

namespace {

// `parent`'s children, bottom to top.
std::vector<::Window> children_of(XConnection const& x, ::Window parent) {
    ::Window root_return = 0;
    ::Window parent_return = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x.display(), parent, &root_return, &parent_return, &children, &count) == 0) {
        forget_vanished_window();
        return {};
    }
    // Frees the list after the vector has copied it. A window without children gives a null list
    // and a count of 0, hence an empty vector.
    XPointer<::Window> const owned{children};
    return {children, children + count};
}

// Adds the windows of this program among `parent`'s children to `found`, and looks inside
// the children that are not, down to `depth` levels: a window manager's frames.
void find_slideshow_windows(XConnection const& x, ::Window parent, int depth,
                            std::vector<::Window>& found) {
    for (::Window const window : children_of(x, parent)) {
        auto const hint = window_class(x, window);
        // Either half of WM_CLASS is enough. A window that matches is not searched further, so its
        // own subwindows are not reported.
        if (hint && (hint->instance == program_class || hint->class_name == program_class))
            found.push_back(window);
        else if (depth > 1)
            find_slideshow_windows(x, window, depth - 1, found);
    }
}

} // namespace

std::vector<::Window> top_level_windows(XConnection const& x) {
    return children_of(x, x.root());
}

std::vector<::Window> slideshow_windows(XConnection const& x) {
    // The program's window is a child of the root, or of a frame a window manager put around
    // it (one level, or two for managers that nest a frame in a decoration).
    std::vector<::Window> found;
    // Depth 3 covers the root's children and two levels below them: root, decoration, frame,
    // window is still found, one level deeper is not.
    find_slideshow_windows(x, x.root(), 3, found);
    return found;
}

std::vector<::Window> windows_of(XConnection const& x, pid_t pid) {
    std::vector<::Window> found;
    for (::Window const window : slideshow_windows(x)) {
        auto const owner = cardinal_property(x, window, "_NET_WM_PID");
        // A window without _NET_WM_PID gives an empty list and is left out, whatever process made
        // it.
        if (owner.size() == 1 && owner[0] == static_cast<std::uint32_t>(pid))
            found.push_back(window);
    }
    return found;
}

void send_delete_window(XConnection const& x, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(x.atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. XSync then waits for the server to process it, not for that client to act on it.
    XSendEvent(x.display(), window, False, NoEventMask, &event);
    XSync(x.display(), False);
}

int close_viewable_windows(XConnection const& x) {
    int asked = 0;
    for (::Window const window : top_level_windows(x)) {
        auto const place = window_place(x, window);
        // Passes over windows that are unmapped or already gone; the count is of messages sent,
        // not of windows closed.
        if (place && place->viewable) {
            send_delete_window(x, window);
            ++asked;
        }
    }
    return asked;
}

std::optional<unsigned long> client_pixmap_bytes(XConnection const& x, ::Window window) {
    int event_base = 0;
    int error_base = 0;
    if (!XResQueryExtension(x.display(), &event_base, &error_base))
        return std::nullopt;
    unsigned long bytes = 0;
    // Any XID of a client names that client.
    if (XResQueryClientPixmapBytes(x.display(), window, &bytes) == 0)
        return std::nullopt;
    return bytes;
}

std::optional<WindowPlace> window_place(XConnection const& x, ::Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x.display(), window, &attributes) == 0) {
        forget_vanished_window();
        return std::nullopt;
    }
    int screen_x = 0;
    int screen_y = 0;
    ::Window child = 0;
    // The attributes give a position relative to the parent, so the window's own origin is
    // translated to the root instead. Inside a borderless frame at (100, 50), a borderless window
    // at (4, 24) comes out at (104, 74).
    if (!XTranslateCoordinates(x.display(), window, x.root(), 0, 0, &screen_x, &screen_y, &child)) {
        forget_vanished_window();
        return std::nullopt;
    }
    return WindowPlace{{screen_x, screen_y, attributes.width, attributes.height},
                       attributes.border_width,
                       attributes.map_state == IsViewable};
}

std::optional<WindowClass> window_class(XConnection const& x, ::Window window) {
    XClassHint hint{};
    if (XGetClassHint(x.display(), window, &hint) == 0) {
        forget_vanished_window();
        return std::nullopt;
    }
    // Xlib allocates the two strings separately, so each needs its own owner.
    XPointer<char> const name{hint.res_name};
    XPointer<char> const class_name{hint.res_class};
    return WindowClass{name ? name.get() : "", class_name ? class_name.get() : ""};
}

std::optional<std::string> wm_name(XConnection const& x, ::Window window) {
    char* name = nullptr;
    if (XFetchName(x.display(), window, &name) == 0 || name == nullptr) {
        forget_vanished_window();
        return std::nullopt;
    }
    XPointer<char> const owned{name};
    return std::string{name};
}

std::optional<std::string> utf8_property(XConnection const& x, ::Window window, char const* name) {
    auto value = property(x, window, name, x.atom("UTF8_STRING"), 8);
    if (!value)
        return std::nullopt;
    // At format 8 an item is a byte, so the length comes from the count and a zero byte inside the
    // value is kept.
    return std::string(reinterpret_cast<char const*>(value->data.get()), value->items);
}

std::vector<std::uint32_t> cardinal_property(XConnection const& x, ::Window window,
                                             char const* name) {
    std::vector<std::uint32_t> numbers;
    auto value = property(x, window, name, XA_CARDINAL, 32);
    if (!value)
        return numbers;
    // Xlib hands format-32 data over as an array of long.
    auto const* longs = reinterpret_cast<unsigned long const*>(value->data.get());
    // Where long has 64 bits, the upper half is only padding, and the mask drops it.
    for (unsigned long i = 0; i < value->items; ++i)
        numbers.push_back(static_cast<std::uint32_t>(longs[i] & 0xffffffffUL));
    return numbers;
}

std::vector<std::string> wm_protocols(XConnection const& x, ::Window window) {
    std::vector<std::string> names;
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(x.display(), window, &protocols, &count) == 0) {
        forget_vanished_window();
        return names;
    }
    XPointer<Atom> const owned{protocols};
    for (int i = 0; i < count; ++i) {
        XPointer<char> const name{XGetAtomName(x.display(), protocols[i])};
        if (name)
            names.emplace_back(name.get());
    }
    return names;
}

std::optional<XSizeHints> normal_hints(XConnection const& x, ::Window window) {
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(x.display(), window, &hints, &supplied) == 0) {
        forget_vanished_window();
        return std::nullopt;
    }
    // The `flags` member tells which of the hints the window set; the other fields carry no
    // meaning.
    return hints;
}

// Walks from header to header. {2, 1, a, b, 1, 1, c} gives 2x1 at index 0, moves on by 2 + 2 to
// index 4, gives 1x1 and ends at 7. An image with a zero side or too few pixels left rejects the
// whole value, while an empty value gives an empty list.
std::optional<std::vector<platform::PixelSize>> icon_sizes(std::vector<std::uint32_t> const& icon) {
    std::vector<platform::PixelSize> sizes;
    std::size_t at = 0;
    while (at < icon.size()) {
        if (icon.size() - at < 2)
            return std::nullopt;
        std::size_t const pixels = std::size_t{icon[at]} * std::size_t{icon[at + 1]};
        // Subtracting from the size cannot wrap, as the check above left at least two numbers for
        // the header.
        if (pixels == 0 || icon.size() - at - 2 < pixels)
            return std::nullopt;
        sizes.push_back({static_cast<int>(icon[at]), static_cast<int>(icon[at + 1])});
        at += 2 + pixels;
    }
    return sizes;
}

} // namespace kit
