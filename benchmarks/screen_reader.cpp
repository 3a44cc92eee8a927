/*
 * Copies parts of the X server's screen into memory shared with it, and can ask the windows on the
 * screen to close. The connection is made and the server checked before a reader is handed out; a
 * capture then takes a shared image of the wanted size and has the server fill it. Images are kept
 * by width and height, so captures of one size reuse a single segment. They depend on the reader's
 * connection and must be released before it is closed.
 */
#include "screen_reader.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace bench {

// Undoes whatever part of the setup was reached, so image_for can return at any failure:
// `attached`, `image` and `info.shmaddr` each tell whether their step was done.
struct ScreenReader::SharedImage {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo info{};
    bool attached = false;

    ~SharedImage() {
        if (attached)
            XShmDetach(display, &info);
        if (image != nullptr)
            XDestroyImage(image);
        if (info.shmaddr != nullptr)
            ::shmdt(info.shmaddr);
    }
};

ScreenReader::ScreenReader(Display* display) : m_display(display) {}

std::unique_ptr<ScreenReader> ScreenReader::open() {
    Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "launcher: cannot open the display\n");
        return nullptr;
    }
    // The reader owns the connection from here on, so the failing returns below close it through
    // the destructor.
    std::unique_ptr<ScreenReader> reader(new ScreenReader(display));
    if (!XShmQueryExtension(display)) {
        std::fprintf(stderr, "launcher: the X server has no MIT-SHM\n");
        return nullptr;
    }
    if (XDefaultDepth(display, XDefaultScreen(display)) != 24) {
        std::fprintf(stderr, "launcher: the screen is not 24 bits deep\n");
        return nullptr;
    }
    return reader;
}

ScreenReader::~ScreenReader() {
    // An attached image's destructor calls XShmDetach on the display; left to the member
    // destructors, that would happen after the connection is closed.
    m_images.clear();
    XCloseDisplay(m_display);
}

ScreenReader::SharedImage* ScreenReader::image_for(int width, int height) {
    // operator[] leaves an empty slot that is filled only on full success, so after a failure the
    // next call for this size tries again.
    auto& slot = m_images[{width, height}];
    if (slot)
        return slot.get();
    auto shared = std::make_unique<SharedImage>();
    shared->display = m_display;
    int const screen = XDefaultScreen(m_display);
    shared->image =
        XShmCreateImage(m_display, XDefaultVisual(m_display, screen), 24, ZPixmap, nullptr,
                        &shared->info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (shared->image == nullptr || shared->image->bits_per_pixel != 32)
        return nullptr;
    auto const bytes =
        static_cast<std::size_t>(shared->image->bytes_per_line) * static_cast<std::size_t>(height);
    shared->info.shmid = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shared->info.shmid < 0)
        return nullptr;
    // The segment is marked for removal as soon as shmat has run: Linux keeps it until the last
    // detach and still lets the server attach by its id, and nothing stays behind if the process
    // dies.
    shared->info.shmaddr = static_cast<char*>(::shmat(shared->info.shmid, nullptr, 0));
    ::shmctl(shared->info.shmid, IPC_RMID, nullptr);
    // shmat reports failure as -1, not null; the destructor must not try to unmap that.
    if (shared->info.shmaddr == reinterpret_cast<char*>(-1)) {
        shared->info.shmaddr = nullptr;
        return nullptr;
    }
    shared->image->data = shared->info.shmaddr;
    shared->info.readOnly = False;
    if (!XShmAttach(m_display, &shared->info))
        return nullptr;
    shared->attached = true;
    slot = std::move(shared);
    return slot.get();
}

std::uint32_t const* ScreenReader::capture(ScreenRect area) {
    SharedImage* const shared = image_for(area.width, area.height);
    if (shared == nullptr)
        return nullptr;
    int const screen = XDefaultScreen(m_display);
    if (!XShmGetImage(m_display, XRootWindow(m_display, screen), shared->image, area.x, area.y,
                      AllPlanes))
        return nullptr;
    return reinterpret_cast<std::uint32_t const*>(shared->image->data);
}

int ScreenReader::close_top_level_windows() {
    int const screen = XDefaultScreen(m_display);
    Window const root = XRootWindow(m_display, screen);
    Atom const protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
    Atom const delete_window = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    Window root_return = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, root, &root_return, &parent, &children, &count))
        return 0;
    int asked = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(m_display, children[i], False, NoEventMask, &event);
        ++asked;
    }
    if (children != nullptr)
        XFree(children);
    // Waits until the server has handled the requests, not until the windows have closed.
    XSync(m_display, False);
    return asked;
}

} // namespace bench
