/*
 * Publishes a window's title, class, geometry, process id and icons as X properties for the window
 * manager and other clients. describe_window builds the classic hints as local structures and
 * passes them to Xlib in one call, then writes the _NET_WM properties one by one, the numeric ones
 * through set_cardinals. The function returns no status, so a failed request does not show here.
 */
#include "platform/x11/window_properties.h"

#include <string>
#include <unistd.h>

namespace platform::x11 {

namespace {

void set_cardinals(XDisplay& display, Window window, char const* name,
                   std::vector<unsigned long> const& values) {
    // Xlib passes 32-bit property items as longs, whatever the size of a long.
    XChangeProperty(display.get(), window, display.atom(name), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(values.data()),
                    static_cast<int>(values.size()));
}

// _NET_WM_ICON: for each image its width, its height, then its ARGB pixels, rows from the top.
std::vector<unsigned long> net_wm_icon(std::vector<IconImage const*> const& icons) {
    std::vector<unsigned long> values;
    for (IconImage const* icon : icons) {
        values.push_back(static_cast<unsigned long>(icon->width));
        values.push_back(static_cast<unsigned long>(icon->height));
        // Images follow each other without a separator, so a reader finds the next one from width
        // times height: a 16x16 image with its 256 pixels takes 258 values, and the next width is
        // at index 258.
        values.insert(values.end(), icon->pixels.begin(), icon->pixels.end());
    }
    return values;
}

} // namespace

void describe_window(XDisplay& display, Window window, WindowDescription const& description) {
    Display* const x = display.get();

    // A string_view need not end in a null, and Xlib takes writable, null-terminated strings,
    // hence the copy.
    std::string title(description.title);
    char* title_list[] = {title.data()};
    XTextProperty title_property{};
    // Zero means that the conversion failed; WM_NAME and WM_ICON_NAME are then left unset, while
    // _NET_WM_NAME below is still written.
    bool const has_title = XStringListToTextProperty(title_list, 1, &title_property) != 0;

    XSizeHints size_hints{};
    size_hints.flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize | PWinGravity;
    size_hints.x = description.placement.x;
    size_hints.y = description.placement.y;
    // Equal minimum and maximum sizes tell the window manager that the window cannot be resized.
    size_hints.width = size_hints.min_width = size_hints.max_width = description.placement.width;
    size_hints.height = size_hints.min_height = size_hints.max_height =
        description.placement.height;
    size_hints.win_gravity = StaticGravity; // the position is the client area's, not the frame's

    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;

    std::string instance(description.instance_name);
    std::string program_class(description.class_name);
    // Points into the two strings above, which must stay alive and unchanged until
    // XSetWMProperties returns.
    XClassHint class_hint{instance.data(), program_class.data()};

    // Also sets WM_CLIENT_MACHINE to this host's name.
    XSetWMProperties(x, window, has_title ? &title_property : nullptr,
                     has_title ? &title_property : nullptr, nullptr, 0, &size_hints, &wm_hints,
                     &class_hint);
    if (has_title)
        XFree(title_property.value);

    XChangeProperty(x, window, display.atom("_NET_WM_NAME"), display.atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<unsigned char const*>(title.data()),
                    static_cast<int>(title.size()));
    set_cardinals(display, window, "_NET_WM_PID", {static_cast<unsigned long>(::getpid())});
    // With no icons the property is not touched at all, rather than written empty.
    if (!description.icons.empty())
        set_cardinals(display, window, "_NET_WM_ICON", net_wm_icon(description.icons));

    Atom delete_window = display.atom("WM_DELETE_WINDOW");
    XSetWMProtocols(x, window, &delete_window, 1);
}

} // namespace platform::x11
